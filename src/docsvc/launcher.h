// Starts the local document service with the application, when nothing
// answers on its address yet, keeps it up while the window runs, and stops it
// when the last window that uses it ends.
//
// Every window that uses the service holds a shared lock on a file named for
// the address in the per-user runtime folder. The window that started the
// service writes its process id next to it, and gives the service that lock
// file (--watch-lock): the service ends by itself once no window holds the
// lock, however the windows ended. A window that ends and can turn its lock
// into an exclusive one is the last user: it stops the service that a window
// started (never one that somebody else runs there). A window that starts
// meanwhile waits on its shared lock until that stop is over, then finds the
// address free and starts a service of its own.
//
// Only a service of this user's, of the window's own version, is used. An
// older one that a window started is replaced; anything else is refused with
// one message, and the page is told on each call (see `when_usable`).
//
// While the window runs, a watcher thread looks at the address twice a
// second: when the service has ended it is started again (a few tries with a
// pause); when it cannot come back, the user is told once what to do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <sys/types.h>

#include "framework/result.h"
#include "src/docsvc/address.h"

namespace selvaro {

struct DocsvcLaunch {
  DocsvcAddress address;
  std::filesystem::path program;       // selvaro-docsvc
  std::filesystem::path state_folder;  // the lock and process-id files
  std::string version;                 // the application's own version
  std::chrono::milliseconds answer_within{15000};
};

// Why the address cannot serve the window. `lasting`: a program that must
// not be used holds it, so trying again cannot help.
struct DocsvcTrouble {
  std::string reason;
  bool lasting = false;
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

  // After a successful `ensure`: keeps the service up from a thread of its
  // own. `tell_user` gets the one text shown when it cannot come back (or
  // when another account's program takes the address); any thread may call it.
  void watch(std::function<void(const std::string&)> tell_user);

  // Whether the page may send the service a request now: `done` gets nothing,
  // or the text that says why not. While the service is being started again
  // the answer waits for the outcome.
  void when_usable(std::function<void(std::optional<std::string>)> done);

  // Ends this window's use; stops the service when this was the last user.
  // Idempotent.
  void release();

 private:
  std::optional<DocsvcTrouble> bring_up();
  fw::Status start_and_wait();
  void watch_loop();
  void refuse(const std::string& text);
  void answer_waiting();

  DocsvcLaunch launch_;
  std::filesystem::path lock_file_;
  int lock_fd_ = -1;
  std::filesystem::path pid_file_;
  std::string listen_;

  std::mutex mutex_;
  std::condition_variable changed_;
  pid_t child_ = -1;                      // the service this process started, if any
  std::vector<std::string> inodes_;       // the listening sockets of the service in use
  std::optional<std::string> refusal_;    // set: the page may not call the service
  bool restarting_ = false;
  bool look_now_ = false;
  bool stopping_ = false;
  bool told_ = false;
  std::vector<std::function<void(std::optional<std::string>)>> waiting_;
  std::function<void(const std::string&)> tell_user_;
  std::thread watcher_;
};

// The message shown when the service cannot start: says what failed and that
// the page still opens.
std::string docsvc_unavailable_text(const std::string& reason);

// The message shown once when the service the window used ended and could
// not be started again.
std::string docsvc_lost_text(const std::string& reason);

}  // namespace selvaro
