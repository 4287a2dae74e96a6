// Ending with the last window; see window_lock.h.
#include "window_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace docsvc {

std::string watch_window_lock(const std::string& file, void (*stop)()) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "cannot open the window lock " + file + ": " + std::strerror(errno);
  std::thread([fd, file, stop] {
    // Granted the moment the last shared lock goes; a window that asks
    // for a shared lock meanwhile gets it, as flock does not queue.
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        std::fprintf(stderr, "selvaro-docsvc: cannot watch the window lock %s: %s\n", file.c_str(),
                     std::strerror(errno));
        return;
      }
    }
    stop();  // the lock stays held until the process ends
  }).detach();
  return {};
}

}  // namespace docsvc
