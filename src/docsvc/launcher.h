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
// older one that a window started is replaced. Anything else on the address
// (a program of another account or another program, a service of another
// version) holds it: the user is told what to do, the page is answered with
// that text (see `when_usable`), and the window keeps watching the address;
// once it is free, the window starts its own service and says that
// documents are back.
//
// While the window runs, a watcher thread looks at the address twice a
// second, and at once when the service process it knows of ends: when the
// service has ended it is started again (a few tries with a pause); when it
// cannot come back, the user is told once what to do. The page's question
// before each request is answered from what the watcher last learnt, at no
// cost: nothing is asked of the kernel or the service per request.
#pragma once

#include <chrono>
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
// not be used holds it, so trying again cannot help until it lets go;
// `what_to_do` then says how the user makes it let go.
struct DocsvcTrouble {
  std::string reason;
  bool lasting = false;
  std::string what_to_do;
};

// What the window tells the user about the service, beside the page.
enum class DocsvcNews { trouble, back };

class DocsvcLauncher {
 public:
  DocsvcLauncher() = default;
  DocsvcLauncher(const DocsvcLauncher&) = delete;
  DocsvcLauncher& operator=(const DocsvcLauncher&) = delete;
  ~DocsvcLauncher();

  // Uses the service that answers at the address, or starts one and waits
  // (bounded) until it answers. The error is the one text the user sees.
  fw::Status ensure(const DocsvcLaunch& launch);

  // After `ensure`: keeps the service up, or watches the address another
  // program holds, from a thread of its own. `tell_user` gets each text to
  // show (a trouble once, and that documents are back); any thread may call it.
  void watch(std::function<void(const std::string&, DocsvcNews)> tell_user);

  // Whether the page may send the service a request now: `done` gets nothing,
  // or the text that says why not. While the service is being started again
  // the answer waits for the outcome.
  void when_usable(std::function<void(std::optional<std::string>)> done);

  // `done` runs once the service is usable again after the page was refused
  // (with nothing), or with the text when the window closes first.
  void when_back(std::function<void(std::optional<std::string>)> done);

  // Ends this window's use; stops the service when this was the last user.
  // Idempotent.
  void release();

 private:
  std::optional<DocsvcTrouble> bring_up();
  fw::Status start_and_wait();
  void watch_loop();
  // Waits `timeout`, or less when woken or the watched service process ends;
  // false once the launcher is stopping.
  bool pause(std::chrono::milliseconds timeout);
  void watch_service_process();
  void look_at_service();
  void look_while_held();
  void hold(const DocsvcTrouble& trouble);
  void tell(const std::string& text, DocsvcNews news);
  void answer_waiting();
  void answer_back();

  DocsvcLaunch launch_;
  std::filesystem::path lock_file_;
  int lock_fd_ = -1;
  std::filesystem::path pid_file_;
  std::string listen_;

  std::mutex mutex_;
  pid_t child_ = -1;                      // the service this process started, if any
  std::vector<std::string> inodes_;       // the listening sockets of the service in use
  std::optional<std::string> refusal_;    // set: the page may not call the service
  bool held_ = false;                     // refusal_ says another program holds the address
  std::vector<std::string> held_inodes_;  // its listening sockets, when last looked at
  bool restarting_ = false;
  bool stopping_ = false;
  std::string last_told_;
  std::vector<std::function<void(std::optional<std::string>)>> waiting_;
  std::vector<std::function<void(std::optional<std::string>)>> back_waiting_;
  std::function<void(const std::string&, DocsvcNews)> tell_user_;
  std::thread watcher_;
  int wake_fd_ = -1;     // eventfd: a stop, or a look asked for
  int service_fd_ = -1;  // pidfd of the service process in use, when known
  pid_t service_pid_ = -1;
};

// The message shown when the service cannot start: says what failed and that
// the page still opens.
std::string docsvc_unavailable_text(const std::string& reason);

// The message shown while another program holds the address: what holds
// it, what to do, and that the window starts its service once it is free.
std::string docsvc_held_text(const DocsvcTrouble& trouble);

// The message shown once the window's service serves after it was held or lost.
std::string docsvc_back_text();

// The message shown once when the service the window used ended and could
// not be started again.
std::string docsvc_lost_text(const std::string& reason);

}  // namespace selvaro
