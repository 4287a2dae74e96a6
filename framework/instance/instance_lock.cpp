// The instance lock; see instance_lock.h.
#include "framework/instance/instance_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "framework/assets/siphash.h"
#include "framework/instance/runtime_folder.h"
#include "framework/storage/store_files.h"

namespace fw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kRequest[] = "show\n";
constexpr char kAnswer[] = "ok\n";

// Fixed keys: the name only has to be the same for every start of every
// version, and differ between data folders.
constexpr std::uint64_t kKey0 = 0x73656c7661726f2dULL;
constexpr std::uint64_t kKey1 = 0x696e7374616e6365ULL;

// Where versions before the runtime folder held their lock and socket: inside
// the data folder, which the page's file commands may write.
constexpr char kOldLockName[] = "instance.lock";
constexpr char kOldSocketName[] = "instance.sock";

bool socket_address(const fs::path& file, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = file.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool peer_is_own_account(int fd) {
  ucred who{};
  socklen_t size = sizeof who;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &size) == 0 && who.uid == ::geteuid();
}

// An exclusive flock on `fd`, tried again until `give_up`. False when another
// process still holds it then, or flock fails (errno says why).
bool lock_until(int fd, Clock::time_point give_up) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// The lock file, opened or created without following a link (O_NONBLOCK: a
// FIFO put there must not hang the start). Only a plain file of this account
// with no other name is used.
Result<int> open_lock_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  const std::string refused = "không dùng được tệp khóa \"" + file.string() + "\": ";
  const std::string remedy = "; hãy xóa nó rồi mở lại ứng dụng";
  if (fd < 0) {
    if (errno == ELOOP) return Error{refused + "đó là một liên kết" + remedy};
    return Error{refused + std::strerror(errno)};
  }
  struct stat info {};
  std::string why;
  if (::fstat(fd, &info) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = "đó không phải là tệp thường";
  } else if (info.st_uid != ::geteuid()) {
    why = "tệp thuộc về một tài khoản khác";
  } else if (info.st_nlink != 1) {
    why = "tệp còn có tên khác (một liên kết cứng)";
  }
  if (!why.empty()) {
    ::close(fd);
    return Error{refused + why + remedy};
  }
  return fd;
}

}  // namespace

struct InstanceLock::State {
  int lock_fd = -1;
  int listen_fd = -1;
  int stop_pipe[2] = {-1, -1};
  fs::path socket_file;
  std::thread server;

  ~State() {
    if (server.joinable()) {
      (void)!::write(stop_pipe[1], "x", 1);
      server.join();
    }
    for (int fd : {listen_fd, stop_pipe[0], stop_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    if (listen_fd >= 0) ::unlink(socket_file.c_str());
    if (lock_fd >= 0) ::close(lock_fd);  // releases the lock
  }
};

InstanceLock::InstanceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() = default;

Result<InstanceFiles> InstanceLock::files_for(const fs::path& data_folder) {
  Result<fs::path> folder = runtime_folder();
  if (!folder) return Error{folder.error()};
  std::error_code error;
  fs::path canonical = fs::canonical(data_folder, error);
  if (error) canonical = fs::weakly_canonical(data_folder, error);
  if (error) canonical = data_folder.lexically_normal();
  const std::string text = canonical.string();
  char key[17];
  std::snprintf(key, sizeof key, "%016" PRIx64, siphash64<2, 4>(kKey0, kKey1, text.data(), text.size()));
  const std::string stem = std::string("instance-") + key;
  return InstanceFiles{*folder / (stem + ".lock"), *folder / (stem + ".sock")};
}

Result<InstanceLock> InstanceLock::claim(const fs::path& data_folder, std::chrono::milliseconds patience) {
  Status made = prepare_private_folder(data_folder);
  if (!made) return Error{made.error()};
  Result<InstanceFiles> files = files_for(data_folder);
  if (!files) return Error{files.error()};
  auto state = std::make_unique<State>();
  state->socket_file = files->socket;
  Result<int> lock_fd = open_lock_file(files->lock);
  if (!lock_fd) return Error{lock_fd.error()};
  state->lock_fd = *lock_fd;
  const auto give_up = Clock::now() + patience;
  if (!lock_until(state->lock_fd, give_up)) {
    if (errno != EWOULDBLOCK) {
      return Error{"không khóa được \"" + files->lock.string() + "\": " + std::strerror(errno)};
    }
    ::close(state->lock_fd);
    state->lock_fd = -1;
    return InstanceLock(std::move(state));
  }

  // A process of an older version may still hold its lock in the data folder
  // (a restart into an update, a window opened before the update): it is the
  // holder until it ends. A page that writes there holds no lock, so what it
  // writes changes nothing here.
  const fs::path old_lock = data_folder / kOldLockName;
  const int old_fd = ::open(old_lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (old_fd < 0) return InstanceLock(std::move(state));
  struct stat info {};
  const bool regular = ::fstat(old_fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular && !lock_until(old_fd, give_up) && errno == EWOULDBLOCK) {
    ::close(old_fd);
    ::close(state->lock_fd);
    state->lock_fd = -1;
    state->socket_file = data_folder / kOldSocketName;
    return InstanceLock(std::move(state));
  }
  if (regular) {
    ::unlink(old_lock.c_str());
    ::unlink((data_folder / kOldSocketName).c_str());
  }
  ::close(old_fd);
  return InstanceLock(std::move(state));
}

bool InstanceLock::held() const { return state_ && state_->lock_fd >= 0; }

void InstanceLock::serve(std::function<void()> show) {
  if (!held() || state_->server.joinable()) return;
  sockaddr_un address;
  if (!socket_address(state_->socket_file, address)) return;
  ::unlink(state_->socket_file.c_str());  // left by a holder that ended; the lock is ours now
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const mode_t before = ::umask(0077);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(before);
  if (!bound || ::listen(fd, 4) != 0 || ::pipe2(state_->stop_pipe, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  state_->listen_fd = fd;
  State* state = state_.get();
  state->server = std::thread([state, show = std::move(show)] {
    for (;;) {
      pollfd waits[2] = {{state->listen_fd, POLLIN, 0}, {state->stop_pipe[0], POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (waits[1].revents) return;
      const int peer = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      // Only our own account may ask (the folder is 0700 too).
      char request[8] = {};
      pollfd readable{peer, POLLIN, 0};
      if (peer_is_own_account(peer) && ::poll(&readable, 1, 2000) == 1 &&
          ::read(peer, request, sizeof request - 1) > 0 && std::strcmp(request, kRequest) == 0) {
        show();
        (void)!::write(peer, kAnswer, sizeof kAnswer - 1);
      }
      ::close(peer);
    }
  });
}

bool InstanceLock::ask_holder_to_show() const {
  if (!state_) return false;
  sockaddr_un address;
  if (!socket_address(state_->socket_file, address)) return false;
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      char answer[8] = {};
      pollfd readable{fd, POLLIN, 0};
      // Asked only of our own account's process.
      const bool answered = peer_is_own_account(fd) && ::write(fd, kRequest, sizeof kRequest - 1) > 0 &&
                            ::poll(&readable, 1, 3000) == 1 && ::read(fd, answer, sizeof answer - 1) > 0 &&
                            std::strcmp(answer, kAnswer) == 0;
      ::close(fd);
      return answered;
    }
    ::close(fd);
    std::this_thread::sleep_for(100ms);  // the holder may not listen yet
  }
  return false;
}

}  // namespace fw
