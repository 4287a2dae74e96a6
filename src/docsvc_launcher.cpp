// Starting and stopping the local document service; see docsvc_launcher.h.
#include "src/docsvc_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "src/docsvc_probe.h"

extern char** environ;

namespace selvaro {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollEvery = 100ms;
constexpr auto kStopWithin = 5s;
constexpr auto kRivalAnswersWithin = 2s;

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

// True when `pid` holds the socket listening on `port`. Two windows that
// start at once both start a service; the one whose child lost the port
// sees the other's answer and must not take that service for its own.
bool holds_listening_socket(pid_t pid, std::uint16_t port) {
  std::vector<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const std::size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;
      if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) inodes.push_back("socket:[" + inode + "]");
    }
  }
  if (inodes.empty()) return false;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
    if (!unreadable && std::find(inodes.begin(), inodes.end(), target) != inodes.end()) return true;
  }
  return false;
}

bool alive(pid_t pid, bool is_child) {
  if (is_child) return waitpid(pid, nullptr, WNOHANG) == 0;
  return kill(pid, 0) == 0;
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

fw::Result<pid_t> spawn_service(const DocsvcLaunch& launch) {
  std::string program = launch.program.string();
  std::string listen_flag = "--listen";
  std::string listen = launch.address.listen_text();
  char* argv[] = {program.data(), listen_flag.data(), listen.data(), nullptr};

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

}  // namespace

std::string docsvc_unavailable_text(const std::string& reason) {
  return "Không khởi động được dịch vụ tài liệu: " + reason +
         ". Ứng dụng vẫn mở, nhưng chưa xuất được văn bản và chưa quản lý được mẫu.";
}

DocsvcLauncher::~DocsvcLauncher() { release(); }

fw::Status DocsvcLauncher::ensure(const DocsvcLaunch& launch) {
  std::error_code error;
  std::filesystem::create_directories(launch.state_folder, error);
  const std::filesystem::path lock_file = launch.state_folder / (file_stem(launch.address) + ".lock");
  lock_fd_ = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) {
    return fw::Error{docsvc_unavailable_text("không mở được " + lock_file.string() + " (" +
                                             std::strerror(errno) + ")")};
  }
  // Blocks only while a last window stops the service (bounded by kStopWithin).
  while (flock(lock_fd_, LOCK_SH) != 0 && errno == EINTR) {
  }
  pid_file_ = launch.state_folder / (file_stem(launch.address) + ".pid");
  listen_ = launch.address.listen_text();

  switch (probe_docsvc(launch.address)) {
    case ProbeAnswer::our_service:
      return fw::ok_status();
    case ProbeAnswer::other_program:
      return fw::Error{docsvc_unavailable_text("địa chỉ " + launch.address.listen_text() +
                                               " đang bị một chương trình khác chiếm")};
    case ProbeAnswer::nothing:
      break;
  }
  return start_and_wait(launch);
}

fw::Status DocsvcLauncher::start_and_wait(const DocsvcLaunch& launch) {
  fw::Result<pid_t> pid = spawn_service(launch);
  if (!pid) return fw::Error{docsvc_unavailable_text(pid.error())};
  const auto deadline = std::chrono::steady_clock::now() + launch.answer_within;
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
    const ProbeAnswer answer = probe_docsvc(launch.address);
    if (answer == ProbeAnswer::our_service) {
      if (ended_status) return fw::ok_status();
      if (holds_listening_socket(*pid, launch.address.port)) {
        child_ = *pid;
        std::ofstream(pid_file_) << *pid << "\n";
        return fw::ok_status();
      }
      // Another window's service answers; ours is about to find the port
      // taken and end: wait for that, and leave the pid file to the winner.
    }
    if (ended_status && answer == ProbeAnswer::other_program) {
      return fw::Error{docsvc_unavailable_text("địa chỉ " + launch.address.listen_text() +
                                               " đang bị một chương trình khác chiếm")};
    }
    if (std::chrono::steady_clock::now() > give_up) {
      if (ended_status) {
        const int code = *ended_status;
        const std::string how = WIFEXITED(code) ? "mã " + std::to_string(WEXITSTATUS(code))
                                                : "tín hiệu " + std::to_string(WTERMSIG(code));
        return fw::Error{docsvc_unavailable_text(launch.program.string() + " dừng ngay khi chạy (" + how + ")")};
      }
      stop_process(*pid, true);
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(launch.answer_within).count();
      return fw::Error{docsvc_unavailable_text("dịch vụ không trả lời sau " + std::to_string(seconds) + " giây")};
    }
    std::this_thread::sleep_for(kPollEvery);
  }
}

void DocsvcLauncher::release() {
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
