// The process entry: names the main thread "main" and calls run_application.
// Returns 101 when a fatal error stops the main thread; a normal end never
// comes back here, because the event loop ends the process itself.
#pragma once

#include "src/shell_settings.h"

namespace selvaro {

int process_entry(const ShellSettings& settings);

}  // namespace selvaro
