// --watch-lock FILE: the service a window started ends once no window uses
// it. Each window holds a shared flock on FILE while it runs, and the kernel
// drops it however the window ends (closed, killed). A thread waits for an
// exclusive lock; once it gets one, no window is left: it keeps the lock (a
// window that starts now waits on its shared lock until this service is
// gone) and asks the main thread to stop.
#pragma once

#include <string>

namespace docsvc {

// Opens FILE (it must exist) and starts the thread; `stop` runs on that
// thread once. Answers the error text, or empty.
std::string watch_window_lock(const std::string& file, void (*stop)());

}  // namespace docsvc
