// The application's command handler: it knows get_app_version, and
// docsvc_ready and docsvc_back (the page's guard before a request to the
// document service, and after a refusal), compared by exact bytes. Every other name is left to the framework, which
// answers "Command <name> not found".
#pragma once

#include "framework/bridge/command.h"

namespace selvaro {

bool handle_command(fw::Command& command, const fw::Responder& responder);

// The same, for callers that hand over one command at a time.
bool handle_command_once(fw::Command& command, const fw::Responder& responder);

}  // namespace selvaro
