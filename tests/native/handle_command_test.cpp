// The application's command handler and get_app_version.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "framework/bridge/command.h"
#include "framework/manifest.h"
#include "src/get_app_version.h"
#include "src/handle_command.h"

namespace {

// ok stays empty when the responder is never called. That tells a declined command apart from one
// answered with false.
struct Answer {
  std::optional<bool> ok;
  std::string payload;
};

struct Outcome {
  bool handled;
  Answer answer;
};

// Runs handle_command once with a responder that records its answer. handled is the handler's
// return value, and answer holds whatever reached the responder.
Outcome send(const std::string& name, const fw::AppContext* app, nlohmann::json args = nlohmann::json::object()) {
  Answer answer;
  fw::Responder responder([&answer](bool ok, std::string payload) {
    answer.ok = ok;
    answer.payload = std::move(payload);
  });
  fw::Command command;
  command.name = name;
  command.args = std::move(args);
  command.app = app;
  const bool handled = selvaro::handle_command(command, responder);
  return {handled, answer};
}

// Only the identity version is set. nullopt gives a manifest without a version.
fw::Manifest manifest_with_version(std::optional<std::string> version) {
  fw::Manifest manifest;
  manifest.config.identity.version = std::move(version);
  return manifest;
}

// The name must match byte for byte. Changed case, whitespace around the name, a shorter or longer
// name, an empty name and a plugin-style name all fall through unanswered.
TEST(HandleCommand, AnswersOnlyTheExactName) {
  const fw::Manifest manifest = manifest_with_version("0.1.2");
  const fw::AppContext app{&manifest};
  EXPECT_EQ(send("get_app_version", &app).answer.payload, "\"0.1.2\"");
  for (const char* name : {"GET_APP_VERSION", "Get_app_version", "get_app_version ", " get_app_version",
                           "get_app_versio", "get_app_versionx", "get_app_version\n", "", "plugin:app|version"}) {
    const Outcome outcome = send(name, &app);
    EXPECT_FALSE(outcome.handled) << name;
    EXPECT_FALSE(outcome.answer.ok.has_value()) << name;  // the framework answers, not the handler
  }
  // The explicit length 16 keeps the trailing NUL in the string, so a comparison that stopped at
  // the first NUL would accept it.
  const std::string with_nul("get_app_version\0", 16);
  EXPECT_FALSE(send(with_nul, &app).handled);
}

TEST(HandleCommand, VersionIsTheManifestTextUnchangedEveryTime) {
  const struct {
    std::optional<std::string> version;
    const char* json;
  } cases[] = {{"0.1.2", "\"0.1.2\""}, {std::nullopt, "\"\""}, {"1.0.0-rc.1+b7", "\"1.0.0-rc.1+b7\""}};
  for (const auto& c : cases) {
    const fw::Manifest manifest = manifest_with_version(c.version);
    const fw::AppContext app{&manifest};
    for (int i = 0; i < 3; ++i) {
      // The arguments, including an app key, must not change the answer. Three rounds show the
      // answer is the same on every call.
      const Outcome outcome = send("get_app_version", &app, {{"app", "ignored"}, {"extra", 1}});
      EXPECT_TRUE(outcome.handled);
      EXPECT_EQ(outcome.answer.ok, true);
      EXPECT_EQ(outcome.answer.payload, c.json);
    }
  }
}

// A null app is still handled: the handler answers false with a fixed text rather than declining
// the command.
TEST(HandleCommand, WithoutAnApplicationContextTheCallIsRejected) {
  const Outcome outcome = send("get_app_version", nullptr);
  EXPECT_TRUE(outcome.handled);
  EXPECT_EQ(outcome.answer.ok, false);
  EXPECT_EQ(outcome.answer.payload, "the application context is not available");
  EXPECT_FALSE(selvaro::get_app_version(nullptr).ok());
}

}  // namespace
