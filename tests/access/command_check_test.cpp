// The command check against the compiled grants: which names pass, from which
// pages and windows, and the exact refusal texts the page receives.
#include "command_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "grants.h"

namespace {

std::set<std::string> reviewed_keys() {
  std::ifstream in(std::string(SELVARO_GRANTS_DIR) + "/granted_keys.txt");
  std::set<std::string> keys;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') keys.insert(line);
  }
  return keys;
}

constexpr fw::CommandCaller kMainPage{"main", "main", true};

struct CommandCase {
  const char* what;
  const char* name;
  fw::CommandCaller caller;
  const char* refusal;  // nullptr: allowed
};

const CommandCase kCommandCases[] = {
    {"save dialog from the main window", "plugin:dialog|save", kMainPage, nullptr},
    {"file write", "plugin:fs|write_file", kMainPage, nullptr},
    {"OK/Cancel question", "plugin:dialog|message", kMainPage, nullptr},
    {"update check", "plugin:updater|check", kMainPage, nullptr},
    {"update install", "plugin:updater|download_and_install", kMainPage, nullptr},
    {"restart", "plugin:process|restart", kMainPage, nullptr},
    {"ungranted fs stat", "plugin:fs|stat", kMainPage,
     "Command plugin:fs|stat not allowed by ACL"},
    {"ungranted fs read", "plugin:fs|read", kMainPage,
     "Command plugin:fs|read not allowed by ACL"},
    {"key compared exactly: case", "plugin:FS|write_file", kMainPage,
     "Command plugin:FS|write_file not allowed by ACL"},
    {"key compared exactly: trailing blank", "plugin:fs|write_file ", kMainPage,
     "Command plugin:fs|write_file  not allowed by ACL"},
    {"key compared exactly: a shorter name", "plugin:fs|write_fil", kMainPage,
     "Command plugin:fs|write_fil not allowed by ACL"},
    {"unknown service", "plugin:shell|execute", kMainPage,
     "Command plugin:shell|execute not allowed by ACL"},
    {"window main2", "plugin:dialog|save", {"main2", "main", true},
     "Command plugin:dialog|save not allowed by ACL"},
    {"window Main", "plugin:dialog|save", {"Main", "main", true},
     "Command plugin:dialog|save not allowed by ACL"},
    {"window without label", "plugin:dialog|save", {"", "main", true},
     "Command plugin:dialog|save not allowed by ACL"},
    {"web view label does not stand in for the window", "plugin:dialog|save",
     {"other", "main", true}, "Command plugin:dialog|save not allowed by ACL"},
    {"web view label is not consulted", "plugin:dialog|save", {"main", "other", true}, nullptr},
    {"save dialog from another origin", "plugin:dialog|save", {"main", "main", false},
     "Command plugin:dialog|save not allowed by ACL"},
    {"file write from another origin", "plugin:fs|write_file", {"main", "main", false},
     "Command plugin:fs|write_file not allowed by ACL"},
    {"application command from the own page", "get_app_version", kMainPage, nullptr},
    {"application command from another origin", "get_app_version", {"main", "main", false},
     "Command get_app_version not allowed by ACL"},
    // Application commands from the own page reach the handler without a table
    // lookup; the handler itself answers "not found" for a name it lacks.
    {"unknown application command from the own page", "get_app_version ", kMainPage, nullptr},
    {"unknown application command from another origin", "whoami", {"main", "main", false},
     "Command whoami not allowed by ACL"},
};

TEST(CommandCheck, DecidesEachCaseOfTheTable) {
  for (const CommandCase& c : kCommandCases) {
    SCOPED_TRACE(c.what);
    fw::CommandDecision decision = fw::check_command(c.name, c.caller);
    if (c.refusal) {
      EXPECT_FALSE(decision.allowed);
      EXPECT_EQ(decision.error, c.refusal);
    } else {
      EXPECT_TRUE(decision.allowed) << decision.error;
      EXPECT_EQ(decision.error, "");
    }
  }
}

TEST(CommandCheck, CompiledTableHoldsExactlyTheReviewedKeys) {
  std::set<std::string> compiled;
  for (const fw::GrantRow& row : fw::grant_set().granted) compiled.insert(std::string(row.key));
  std::set<std::string> reviewed = reviewed_keys();
  EXPECT_EQ(compiled.size(), 117u);
  EXPECT_EQ(compiled, reviewed);
  EXPECT_TRUE(fw::grant_set().denied.empty());
  EXPECT_FALSE(fw::grant_set().check_application_commands);
}

TEST(CommandCheck, EveryGrantedKeyServesOnlyTheMainWindowOfTheOwnPage) {
  for (const std::string& key : reviewed_keys()) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(fw::check_command(key, kMainPage).allowed);
    fw::CommandDecision remote = fw::check_command(key, {"main", "main", false});
    EXPECT_FALSE(remote.allowed);
    EXPECT_EQ(remote.error, "Command " + key + " not allowed by ACL");
    EXPECT_FALSE(fw::check_command(key, {"main2", "main2", true}).allowed);
  }
}

TEST(CommandCheck, NotFoundTextNamesTheCommand) {
  EXPECT_EQ(fw::command_not_found_text("stat"), "Command stat not found");
  EXPECT_EQ(fw::command_not_found_text("GET_APP_VERSION"), "Command GET_APP_VERSION not found");
}

}  // namespace
