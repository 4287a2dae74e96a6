// The application's own command: the manifest's version text, unchanged.
#pragma once

#include <string>

#include "framework/bridge/command.h"
#include "framework/result.h"

namespace selvaro {

// The manifest's `version`, or "" when it has none. Fails only when the
// framework cannot supply the application context (`app`).
fw::Result<std::string> get_app_version(const fw::AppContext* app);

}  // namespace selvaro
