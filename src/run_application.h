// The application's main function: registers the four native services
// (updater, process, dialog, fs), installs the command handler, builds the
// manifest on its own thread and hands it to the framework, which opens the
// window and runs the event loop. Never returns.
#pragma once

#include <functional>

#include "framework/assets/asset_table.h"
#include "framework/manifest.h"
#include "framework/result.h"
#include "src/shell_settings.h"

namespace selvaro {

using ManifestThreadBody = std::function<fw::Result<fw::Manifest>(fw::AssetTable)>;

[[noreturn]] void run_application(const ShellSettings& settings = {});

// The same with another manifest-thread body and stack size (the tests' seam).
[[noreturn]] void run_application_with(ManifestThreadBody body, std::size_t stack_bytes,
                                      const ShellSettings& settings = {});

}  // namespace selvaro
