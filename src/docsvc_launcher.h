// Starts the local document service with the application, when nothing
// answers on its address yet, and stops it when the last window that uses it
// ends.
//
// Every window that uses the service holds a shared lock on a file named for
// the address in the per-user state folder. The window that started the
// service writes its process id next to it. A window that ends and can turn
// its lock into an exclusive one is the last user: it stops the service that a
// window started (never one that somebody else runs there). A window that
// starts meanwhile waits on its shared lock until that stop is over, then
// finds the address free and starts a service of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

#include "framework/result.h"
#include "src/docsvc_address.h"

namespace selvaro {

struct DocsvcLaunch {
  DocsvcAddress address;
  std::filesystem::path program;       // selvaro-docsvc
  std::filesystem::path state_folder;  // the lock and process-id files
  std::chrono::milliseconds answer_within{15000};
};

class DocsvcLauncher {
 public:
  DocsvcLauncher() = default;
  DocsvcLauncher(const DocsvcLauncher&) = delete;
  DocsvcLauncher& operator=(const DocsvcLauncher&) = delete;
  ~DocsvcLauncher();

  // Uses the service that answers at the address, or starts one and waits
  // (bounded) until it answers. The error is the one text the user sees.
  fw::Status ensure(const DocsvcLaunch& launch);

  // Ends this window's use; stops the service when this was the last user.
  // Idempotent.
  void release();

 private:
  fw::Status start_and_wait(const DocsvcLaunch& launch);

  int lock_fd_ = -1;
  std::filesystem::path pid_file_;
  std::string listen_;
  pid_t child_ = -1;  // the service this process started, if any
};

// The message shown when the service cannot start: says what failed and that
// the page still opens.
std::string docsvc_unavailable_text(const std::string& reason);

}  // namespace selvaro
