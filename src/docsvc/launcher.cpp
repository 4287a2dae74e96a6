// Starting, watching and stopping the local document service; see
// launcher.h.
#include "src/docsvc/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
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

}  // namespace

std::string docsvc_unavailable_text(const std::string& reason) {
  return "Không khởi động được dịch vụ tài liệu: " + reason +
         ". Ứng dụng vẫn mở, nhưng chưa xuất được văn bản và chưa quản lý được mẫu.";
}

std::string docsvc_lost_text(const std::string& reason) {
  return "Dịch vụ tài liệu đã dừng và không chạy lại được: " + reason +
         ". Chưa xem trước và xuất được văn bản; hồ sơ vẫn được lưu. Hãy đóng Selvaro rồi mở lại; nếu vẫn "
         "không được, hãy báo cho người quản trị máy.";
}

DocsvcLauncher::~DocsvcLauncher() { release(); }

fw::Status DocsvcLauncher::ensure(const DocsvcLaunch& launch) {
  launch_ = launch;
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
  refusal_ = docsvc_unavailable_text(trouble->reason);
  told_ = true;  // the caller shows this one
  return fw::Error{*refusal_};
}

// Makes the address serve this window: uses the service there, replaces an
// older one a window started, or starts one. Answers why not otherwise.
std::optional<DocsvcTrouble> DocsvcLauncher::bring_up() {
  for (int round = 0; round < 3; ++round) {
    const Probe probe = probe_docsvc(launch_.address);
    switch (probe.answer) {
      case ProbeAnswer::unknown_owner:
        return DocsvcTrouble{"không biết chương trình nào giữ địa chỉ " + listen_ + " (" + probe.problem +
                             "), nên ứng dụng không gửi dữ liệu nào tới đó", true};
      case ProbeAnswer::other_account:
        return DocsvcTrouble{other_account_text(listen_), true};
      case ProbeAnswer::other_program:
        return DocsvcTrouble{"địa chỉ " + listen_ + " đang bị một chương trình khác chiếm", true};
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
                                   launch_.version + " của ứng dụng; hãy đóng mọi cửa sổ Selvaro rồi mở lại",
                               true};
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
        if (fw::Status started = start_and_wait(); !started) return DocsvcTrouble{started.error(), false};
        continue;  // the next round checks what answers now
    }
  }
  return DocsvcTrouble{"dịch vụ ở địa chỉ " + listen_ + " thay đổi liên tục trong khi khởi động", false};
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

void DocsvcLauncher::watch(std::function<void(const std::string&)> tell_user) {
  std::lock_guard lock(mutex_);
  if (watcher_.joinable() || refusal_ || lock_fd_ < 0) return;
  tell_user_ = std::move(tell_user);
  watcher_ = std::thread([this] { watch_loop(); });
}

void DocsvcLauncher::refuse(const std::string& text) {
  std::function<void(const std::string&)> tell;
  {
    std::lock_guard lock(mutex_);
    refusal_ = text;
    if (!told_) {
      told_ = true;
      tell = tell_user_;
    }
  }
  if (tell) tell(text);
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

void DocsvcLauncher::watch_loop() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, kWatchEvery, [this] { return stopping_ || look_now_; });
      look_now_ = false;
      if (stopping_) return;
      if (refusal_) {
        lock.unlock();
        answer_waiting();
        continue;
      }
      if (child_ > 0 && waitpid(child_, nullptr, WNOHANG) == child_) child_ = -1;
    }
    const Probe listener = listener_of(launch_.address);
    std::vector<std::string> now = inodes_of(listener.sockets);
    bool same;
    {
      std::lock_guard lock(mutex_);
      same = listener.answer == ProbeAnswer::our_service && now == inodes_;
      if (!same) restarting_ = true;
    }
    if (same) {
      answer_waiting();
      continue;
    }
    if (listener.answer == ProbeAnswer::other_account) {
      {
        std::lock_guard lock(mutex_);
        restarting_ = false;
      }
      refuse(docsvc_lost_text(other_account_text(listen_)));
      answer_waiting();
      continue;
    }
    // Gone, or another socket took its place: bring it (back) up.
    std::optional<DocsvcTrouble> trouble;
    for (int attempt = 1; attempt <= kRestartTries; ++attempt) {
      trouble = bring_up();
      if (!trouble || trouble->lasting) break;
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, kRestartPause, [this] { return stopping_; })) return;
    }
    {
      std::lock_guard lock(mutex_);
      restarting_ = false;
      if (stopping_) return;
    }
    if (trouble) {
      refuse(docsvc_lost_text(trouble->reason));
    } else {
      std::cerr << "selvaro: the document service at " << listen_ << " ended and was started again\n";
    }
    answer_waiting();
  }
}

void DocsvcLauncher::when_usable(std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> refusal;
  {
    std::lock_guard lock(mutex_);
    refusal = refusal_;
  }
  if (refusal) {
    done(refusal);
    return;
  }
  // Who holds the socket right now: a program of another account that took
  // the address since the last look gets nothing.
  const Probe listener = listener_of(launch_.address);
  if (listener.answer == ProbeAnswer::other_account) {
    refuse(docsvc_lost_text(other_account_text(listen_)));
    done(docsvc_lost_text(other_account_text(listen_)));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    const bool same = listener.answer == ProbeAnswer::our_service && inodes_of(listener.sockets) == inodes_;
    if (same && !restarting_) {
      refusal = refusal_;
    } else if (watcher_.joinable() && !stopping_) {
      waiting_.push_back(std::move(done));
      look_now_ = true;
      changed_.notify_all();
      return;
    }
  }
  done(refusal);
}

void DocsvcLauncher::release() {
  std::vector<std::function<void(std::optional<std::string>)>> waiting;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting.swap(waiting_);
  }
  changed_.notify_all();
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
