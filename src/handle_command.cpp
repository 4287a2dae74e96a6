// Command handler; see handle_command.h. Arguments the page adds are ignored.
#include "src/handle_command.h"

#include <string_view>

#include "src/docsvc/page_guard.h"
#include "src/docsvc/start.h"
#include "src/get_app_version.h"

namespace selvaro {

bool handle_command(fw::Command& command, const fw::Responder& responder) {
  constexpr std::string_view kGetAppVersion = "get_app_version";
  const std::string_view name = command.name;
  if (name == kDocsvcReadyCommand) {
    answer_docsvc_ready(responder);
    return true;
  }
  if (name == kDocsvcBackCommand) {
    answer_docsvc_back(responder);
    return true;
  }
  if (name.size() != kGetAppVersion.size() || name != kGetAppVersion) return false;

  fw::Result<std::string> version = get_app_version(command.app);
  if (!version) {
    responder.reject(version.error());
  } else {
    responder.resolve(*version);
  }
  return true;
}

bool handle_command_once(fw::Command& command, const fw::Responder& responder) {
  return handle_command(command, responder);
}

}  // namespace selvaro
