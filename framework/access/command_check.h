// The grant check that the command bridge runs for every request from a page,
// after it has verified the per-run key and before any command runs.
#pragma once

#include <string>
#include <string_view>

namespace fw {

struct CommandCaller {
  std::string_view window_label;   // label of the window holding the page ("main")
  std::string_view webview_label;  // label of the web view ("main")
  bool page_is_local;              // the page's real origin is the app's own (decided natively)
};

struct CommandDecision {
  bool allowed = false;
  std::string error;  // rejection text when !allowed ("Command X not allowed by ACL")
};

// Decides whether the page may run `name` ("plugin:svc|cmd" or an application
// command name, exactly as sent) against the compiled grants.
CommandDecision check_command(std::string_view name, const CommandCaller& caller);

// "Command " + name + " not found"
std::string command_not_found_text(std::string_view name);

}  // namespace fw
