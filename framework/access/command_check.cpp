// Command check against the compiled grants. Order: a service command ("plugin:"
// prefix) meets the denied table first, then the granted table; an entry counts
// only when its context fits the page (local entries serve local pages; no remote
// entry exists, and the caller carries no address to match one against) and one
// of its window or web view patterns matches the caller's label. An application
// command from a local page goes straight to the handler unless the grants ask
// for application commands to be checked too; from any other page it is checked
// like a service command, and since no key names it, it is refused.
#include "command_check.h"

#include <algorithm>

#include "grants.h"
#include "path_glob.h"

namespace fw {
namespace {

constexpr std::string_view kServicePrefix = "plugin:";

bool any_matches(std::span<const std::string_view> patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](std::string_view p) { return glob_matches_name(p, label); });
}

bool entry_matches(const GrantEntry& entry, const CommandCaller& caller) {
  if (!entry.local || !caller.page_is_local) return false;
  return any_matches(entry.webview_patterns, caller.webview_label) ||
         any_matches(entry.window_patterns, caller.window_label);
}

bool table_matches(std::span<const GrantRow> table, std::string_view key,
                   const CommandCaller& caller) {
  for (const GrantRow& row : table) {
    if (row.key != key) continue;
    for (const GrantEntry& entry : row.entries) {
      if (entry_matches(entry, caller)) return true;
    }
  }
  return false;
}

CommandDecision refuse(std::string_view key) {
  return {false, "Command " + std::string(key) + " not allowed by ACL"};
}

}  // namespace

CommandDecision check_command(std::string_view name, const CommandCaller& caller) {
  const GrantSet& grants = grant_set();
  bool is_service_command = name.starts_with(kServicePrefix);
  if (!is_service_command && caller.page_is_local && !grants.check_application_commands) {
    return {true, {}};
  }
  if (table_matches(grants.denied, name, caller)) return refuse(name);
  if (!table_matches(grants.granted, name, caller)) return refuse(name);
  return {true, {}};
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace fw
