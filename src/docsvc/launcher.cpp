// Starting, watching and stopping the local document service; see
// launcher.h.
#include "src/docsvc/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "framework/semver.h"
#include "framework/services/updater/update_version.h"
#include "src/docsvc/probe.h"

extern char** environ;

namespace selvaro {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollEvery = 100ms;
constexpr auto kStopWithin = 5s;
constexpr auto kRivalAnswersWithin = 2s;
constexpr auto kWatchEvery = 500ms;
// A service that ends is started again this many times, with this pause
// before each further try.
constexpr int kRestartTries = 3;
constexpr auto kRestartPause = 2s;

std::string file_stem(const DocsvcAddress& address) {
  std::string stem = "docsvc-" + address.host + "-" + std::to_string(address.port);
  for (char& c : stem) {
    if (c == ':' || c == '/') c = '_';
  }
  return stem;
}

// The process id in the file may be stale: only a selvaro-docsvc listening
// on this address is the one a window started.
bool process_is_service(pid_t pid, const std::string& listen) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink(proc + "/exe", error);
  // A program replaced by an update reads "selvaro-docsvc (deleted)".
  if (error || !exe.filename().string().starts_with("selvaro-docsvc")) return false;
  std::ifstream in(proc + "/cmdline", std::ios::binary);
  const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string nul(1, '\0');
  return cmdline.find(nul + listen + nul) != std::string::npos;
}

// An ended process that its parent has not reaped yet still takes signals.
bool is_zombie(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.size() > name_end + 2 && stat[name_end + 2] == 'Z';
}

bool alive(pid_t pid, bool is_child) {
  if (is_child) return waitpid(pid, nullptr, WNOHANG) == 0;
  return kill(pid, 0) == 0 && !is_zombie(pid);
}

void stop_process(pid_t pid, bool is_child) {
  if (kill(pid, SIGTERM) != 0) return;
  const auto deadline = std::chrono::steady_clock::now() + kStopWithin;
  while (alive(pid, is_child)) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      if (is_child) waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

pid_t read_pid(const std::filesystem::path& file) {
  std::ifstream in(file);
  long pid = 0;
  if (!(in >> pid) || pid <= 1) return -1;
  return static_cast<pid_t>(pid);
}

fw::Result<pid_t> spawn_service(const DocsvcLaunch& launch, const std::filesystem::path& lock_file) {
  std::string program = launch.program.string();
  std::string listen_flag = "--listen";
  std::string listen = launch.address.listen_text();
  std::string watch_flag = "--watch-lock";
  std::string lock = lock_file.string();
  char* argv[] = {program.data(), listen_flag.data(), listen.data(), watch_flag.data(), lock.data(), nullptr};

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  // A group of its own: a Ctrl-C in the terminal that started this window
  // must not end the service that other windows may use.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return fw::Error{"không chạy được " + program + " (" + std::strerror(rc) + ")"};
  return pid;
}

std::vector<std::string> inodes_of(const std::vector<ListeningSocket>& sockets) {
  std::vector<std::string> inodes;
  for (const ListeningSocket& socket : sockets) inodes.push_back(socket.inode);
  std::sort(inodes.begin(), inodes.end());
  return inodes;
}

// True when `reported` is older than `own` (a service too old to say its
// version is older than every one that does).
bool older_than(const std::optional<std::string>& reported, const std::string& own) {
  if (!reported) return true;
  fw::Result<fw::SemanticVersion> theirs = fw::parse_semantic_version(*reported);
  fw::Result<fw::SemanticVersion> ours = fw::parse_semantic_version(own);
  return theirs && ours && fw::compare_precedence(*theirs, *ours) < 0;
}

std::string other_account_text(const std::string& listen) {
  return "địa chỉ " + listen + " đang bị chương trình của một tài khoản khác trên máy này giữ, nên ứng dụng "
         "không gửi dữ liệu nào tới đó";
}

std::string free_the_port_text(std::uint16_t port) {
  const std::string number = std::to_string(port);
  return "Hãy đóng chương trình đang chiếm cổng " + number + " hoặc khởi động lại máy";
}

int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

std::string docsvc_unavailable_text(const std::string& reason) {
  return "Không khởi động được dịch vụ tài liệu: " + reason +
         ". Ứng dụng vẫn mở, nhưng chưa xuất được văn bản và chưa quản lý được mẫu.";
}

std::string docsvc_held_text(const DocsvcTrouble& trouble) {
  return "Không khởi động được dịch vụ tài liệu: " + trouble.reason + ". " + trouble.what_to_do +
         "; Selvaro vẫn chờ và tự chạy dịch vụ tài liệu khi địa chỉ được trả lại. Ứng dụng vẫn mở, hồ sơ vẫn "
         "được lưu, nhưng chưa xuất được văn bản và chưa quản lý được mẫu.";
}

std::string docsvc_back_text() {
  return "Dịch vụ tài liệu đã chạy: đã xem trước, xuất được văn bản và quản lý được mẫu như thường.";
}

std::string docsvc_lost_text(const std::string& reason) {
  return "Dịch vụ tài liệu đã dừng và không chạy lại được: " + reason +
         ". Chưa xem trước và xuất được văn bản; hồ sơ vẫn được lưu. Hãy đóng Selvaro rồi mở lại; nếu vẫn "
         "không được, hãy báo cho người quản trị máy.";
}

DocsvcLauncher::~DocsvcLauncher() {
  release();
  if (wake_fd_ >= 0) close(wake_fd_);
  if (service_fd_ >= 0) close(service_fd_);
}

fw::Status DocsvcLauncher::ensure(const DocsvcLaunch& launch) {
  launch_ = launch;
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::error_code error;
  std::filesystem::create_directories(launch.state_folder, error);
  lock_file_ = launch.state_folder / (file_stem(launch.address) + ".lock");
  lock_fd_ = open(lock_file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) {
    const std::string text = docsvc_unavailable_text("không mở được " + lock_file_.string() + " (" +
                                                     std::strerror(errno) + ")");
    refusal_ = text;
    return fw::Error{text};
  }
  // Blocks only while a last window or the service itself stops the service
  // (bounded by kStopWithin).
  while (flock(lock_fd_, LOCK_SH) != 0 && errno == EINTR) {
  }
  pid_file_ = launch.state_folder / (file_stem(launch.address) + ".pid");
  listen_ = launch.address.listen_text();
  const std::optional<DocsvcTrouble> trouble = bring_up();
  if (!trouble) return fw::ok_status();
  std::lock_guard lock(mutex_);
  if (trouble->lasting) {
    held_ = true;
    held_inodes_ = inodes_of(listener_of(launch_.address).sockets);
    refusal_ = docsvc_held_text(*trouble);
  } else {
    refusal_ = docsvc_unavailable_text(trouble->reason);
  }
  last_told_ = *refusal_;  // the caller shows this one
  return fw::Error{*refusal_};
}

// Makes the address serve this window: uses the service there, replaces an
// older one a window started, or starts one. Answers why not otherwise.
std::optional<DocsvcTrouble> DocsvcLauncher::bring_up() {
  const std::string free_the_port = free_the_port_text(launch_.address.port);
  for (int round = 0; round < 3; ++round) {
    const Probe probe = probe_docsvc(launch_.address);
    switch (probe.answer) {
      case ProbeAnswer::unknown_owner:
        return DocsvcTrouble{"không biết chương trình nào giữ địa chỉ " + listen_ + " (" + probe.problem +
                                 "), nên ứng dụng không gửi dữ liệu nào tới đó",
                             true, "Hãy báo cho người quản trị máy"};
      case ProbeAnswer::other_account:
        return DocsvcTrouble{other_account_text(listen_), true, free_the_port};
      case ProbeAnswer::other_program:
        return DocsvcTrouble{"địa chỉ " + listen_ + " đang bị một chương trình khác chiếm", true, free_the_port};
      case ProbeAnswer::our_service: {
        if (probe.version == launch_.version) {
          std::lock_guard lock(mutex_);
          inodes_ = inodes_of(probe.sockets);
          return std::nullopt;
        }
        const pid_t pid = read_pid(pid_file_);
        const bool window_started = pid > 0 && process_is_service(pid, listen_) &&
                                    process_holds_socket(pid, probe.sockets);
        if (!window_started || !older_than(probe.version, launch_.version)) {
          return DocsvcTrouble{"ở địa chỉ " + listen_ + " đang chạy dịch vụ tài liệu phiên bản " +
                                   probe.version.value_or("cũ không rõ số") + ", khác phiên bản " +
                                   launch_.version + " của ứng dụng",
                               true, "Hãy đóng mọi cửa sổ Selvaro rồi mở lại"};
        }
        // An older service that a window started (before an update): ours replaces it.
        pid_t child;
        {
          std::lock_guard lock(mutex_);
          child = child_;
        }
        stop_process(pid, pid == child);
        std::error_code ignored;
        std::filesystem::remove(pid_file_, ignored);
        continue;
      }
      case ProbeAnswer::nothing:
        if (fw::Status started = start_and_wait(); !started) return DocsvcTrouble{started.error(), false, ""};
        continue;  // the next round checks what answers now
    }
  }
  return DocsvcTrouble{"dịch vụ ở địa chỉ " + listen_ + " thay đổi liên tục trong khi khởi động", false, ""};
}

fw::Status DocsvcLauncher::start_and_wait() {
  fw::Result<pid_t> pid = spawn_service(launch_, lock_file_);
  if (!pid) return fw::Error{pid.error()};
  const auto deadline = std::chrono::steady_clock::now() + launch_.answer_within;
  std::optional<int> ended_status;
  std::chrono::steady_clock::time_point give_up = deadline;
  for (;;) {
    int status = 0;
    if (!ended_status && waitpid(*pid, &status, WNOHANG) == *pid) {
      ended_status = status;
      // Another window may have started its service at the same moment and
      // won the port: that one serves this window too, once it answers.
      give_up = std::min(deadline, std::chrono::steady_clock::now() + kRivalAnswersWithin);
    }
    const Probe probe = probe_docsvc(launch_.address);
    if (probe.answer == ProbeAnswer::our_service) {
      if (ended_status) return fw::ok_status();
      if (process_holds_socket(*pid, probe.sockets)) {
        std::lock_guard lock(mutex_);
        child_ = *pid;
        std::ofstream(pid_file_) << *pid << "\n";
        return fw::ok_status();
      }
      // Another window's service listens; ours is about to find the port
      // taken and end: wait for that, and leave the pid file to the winner.
    }
    if (ended_status && probe.answer != ProbeAnswer::nothing) {
      return fw::ok_status();  // the caller's probe says who holds the port
    }
    bool stopping;
    {
      std::lock_guard lock(mutex_);
      stopping = stopping_;
    }
    if (stopping || std::chrono::steady_clock::now() > give_up) {
      if (ended_status) {
        const int code = *ended_status;
        const std::string how = WIFEXITED(code) ? "mã " + std::to_string(WEXITSTATUS(code))
                                                : "tín hiệu " + std::to_string(WTERMSIG(code));
        return fw::Error{launch_.program.string() + " dừng ngay khi chạy (" + how + ")"};
      }
      stop_process(*pid, true);
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(launch_.answer_within).count();
      return fw::Error{"dịch vụ không trả lời sau " + std::to_string(seconds) + " giây"};
    }
    std::this_thread::sleep_for(kPollEvery);
  }
}


void DocsvcLauncher::watch(std::function<void(const std::string&, DocsvcNews)> tell_user) {
  std::lock_guard lock(mutex_);
  // A start that failed for good (no lock file, a service that cannot run)
  // has nothing to watch; an address another program holds is watched.
  if (watcher_.joinable() || lock_fd_ < 0 || (refusal_ && !held_)) return;
  tell_user_ = std::move(tell_user);
  watcher_ = std::thread([this] { watch_loop(); });
}

void DocsvcLauncher::tell(const std::string& text, DocsvcNews news) {
  std::function<void(const std::string&, DocsvcNews)> tell_user;
  {
    std::lock_guard lock(mutex_);
    if (text == last_told_) return;
    last_told_ = text;
    tell_user = tell_user_;
  }
  if (tell_user) tell_user(text, news);
}

void DocsvcLauncher::answer_waiting() {
  std::vector<std::function<void(std::optional<std::string>)>> waiting;
  std::optional<std::string> refusal;
  {
    std::lock_guard lock(mutex_);
    if (restarting_) return;
    waiting.swap(waiting_);
    refusal = refusal_;
  }
  for (auto& done : waiting) done(refusal);
}

void DocsvcLauncher::answer_back() {
  std::vector<std::function<void(std::optional<std::string>)>> waiting;
  {
    std::lock_guard lock(mutex_);
    if (refusal_ || restarting_) return;
    waiting.swap(back_waiting_);
  }
  for (auto& done : waiting) done(std::nullopt);
}

bool DocsvcLauncher::pause(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, POLLIN, 0}};
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    fds[1].fd = service_fd_;
  }
  poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
  std::uint64_t count;
  if (fds[0].revents & POLLIN) (void)!read(wake_fd_, &count, sizeof count);
  std::lock_guard lock(mutex_);
  if (fds[1].revents & POLLIN) {
    // The service process ended: until it is looked at, the page waits.
    restarting_ = true;
    if (service_pid_ == child_ && waitpid(child_, nullptr, WNOHANG) == child_) child_ = -1;
    close(service_fd_);
    service_fd_ = -1;
    service_pid_ = -1;
  }
  return !stopping_;
}

// Keeps a pidfd on the process serving the address, when this user's window
// started it, so that its end wakes the watcher at once.
void DocsvcLauncher::watch_service_process() {
  pid_t pid;
  {
    std::lock_guard lock(mutex_);
    if (child_ > 0 && waitpid(child_, nullptr, WNOHANG) == child_) child_ = -1;
    pid = child_;
  }
  if (pid <= 0) {
    pid = read_pid(pid_file_);
    if (pid > 0 && !process_is_service(pid, listen_)) pid = -1;
  }
  std::lock_guard lock(mutex_);
  if (pid == service_pid_ || held_ || refusal_) return;
  if (service_fd_ >= 0) close(service_fd_);
  service_fd_ = pid > 0 ? open_pidfd(pid) : -1;
  service_pid_ = service_fd_ >= 0 ? pid : -1;
}

void DocsvcLauncher::watch_loop() {
  while (pause(kWatchEvery)) {
    bool held, lost;
    {
      std::lock_guard lock(mutex_);
      held = held_;
      lost = refusal_ && !held_;
    }
    if (lost) {
      answer_waiting();
      continue;
    }
    if (held) {
      look_while_held();
    } else {
      look_at_service();
    }
    watch_service_process();
  }
}

void DocsvcLauncher::hold(const DocsvcTrouble& trouble) {
  const std::string text = docsvc_held_text(trouble);
  {
    std::lock_guard lock(mutex_);
    held_ = true;
    held_inodes_ = inodes_of(listener_of(launch_.address).sockets);
    refusal_ = text;
    restarting_ = false;
  }
  tell(text, DocsvcNews::trouble);
  answer_waiting();
}

// The service in use: still there, or gone (started again), or its
// address taken (held).
void DocsvcLauncher::look_at_service() {
  const Probe listener = listener_of(launch_.address);
  const bool same = listener.answer == ProbeAnswer::our_service && inodes_of(listener.sockets) == inodes_;
  {
    std::lock_guard lock(mutex_);
    restarting_ = !same;
  }
  if (same) {
    answer_waiting();
    return;
  }
  if (listener.answer == ProbeAnswer::other_account) {
    hold(DocsvcTrouble{other_account_text(listen_), true, free_the_port_text(launch_.address.port)});
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (child_ > 0 && waitpid(child_, nullptr, WNOHANG) == child_) child_ = -1;
  }
  // Gone, or another socket took its place: bring it (back) up.
  std::optional<DocsvcTrouble> trouble;
  for (int attempt = 1; attempt <= kRestartTries; ++attempt) {
    trouble = bring_up();
    if (!trouble || trouble->lasting) break;
    if (!pause(kRestartPause)) return;
  }
  if (trouble && trouble->lasting) {
    hold(*trouble);
    return;
  }
  std::string text;
  {
    std::lock_guard lock(mutex_);
    restarting_ = false;
    if (stopping_) return;
    if (trouble) refusal_ = text = docsvc_lost_text(trouble->reason);
  }
  if (trouble) {
    tell(text, DocsvcNews::trouble);
  } else {
    std::cerr << "selvaro: the document service at " << listen_ << " ended and was started again\n";
  }
  answer_waiting();
}

// Another program holds the address: once it lets go (or another socket
// takes its place), the window starts or takes up its own service.
void DocsvcLauncher::look_while_held() {
  const Probe listener = listener_of(launch_.address);
  {
    std::lock_guard lock(mutex_);
    if (listener.answer != ProbeAnswer::nothing && inodes_of(listener.sockets) == held_inodes_) return;
  }
  const std::optional<DocsvcTrouble> trouble = bring_up();
  if (trouble && trouble->lasting) {
    hold(*trouble);
    return;
  }
  std::string text;
  DocsvcNews news = DocsvcNews::back;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    held_ = false;
    held_inodes_.clear();
    if (trouble) {
      refusal_ = text = docsvc_lost_text(trouble->reason);
      news = DocsvcNews::trouble;
    } else {
      refusal_.reset();
      text = docsvc_back_text();
    }
  }
  std::cerr << "selvaro: " << (trouble ? text : "the document service at " + listen_ + " serves this window now")
            << "\n";
  tell(text, news);
  answer_waiting();
  answer_back();
}

void DocsvcLauncher::when_usable(std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> refusal;
  {
    std::lock_guard lock(mutex_);
    if (restarting_ && !stopping_ && watcher_.joinable()) {
      waiting_.push_back(std::move(done));
      return;
    }
    refusal = refusal_;
  }
  done(refusal);
}

void DocsvcLauncher::when_back(std::function<void(std::optional<std::string>)> done) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      done(std::string("Ứng dụng đang đóng."));
      return;
    }
    if (refusal_ || restarting_) {
      back_waiting_.push_back(std::move(done));
      return;
    }
  }
  done(std::nullopt);
}

void DocsvcLauncher::release() {
  std::vector<std::function<void(std::optional<std::string>)>> waiting;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting.swap(waiting_);
    for (auto& done : back_waiting_) waiting.push_back(std::move(done));
    back_waiting_.clear();
  }
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
  }
  if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id()) watcher_.join();
  for (auto& done : waiting) done(std::string("Ứng dụng đang đóng."));
  if (lock_fd_ < 0) return;
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    const pid_t pid = read_pid(pid_file_);
    if (pid > 0 && process_is_service(pid, listen_)) stop_process(pid, pid == child_);
    std::error_code ignored;
    std::filesystem::remove(pid_file_, ignored);
  }
  close(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace selvaro
