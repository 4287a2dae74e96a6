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
#include <cstring>
#include <thread>

#include "framework/storage/store_files.h"

namespace fw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kRequest[] = "show\n";
constexpr char kAnswer[] = "ok\n";

bool socket_address(const fs::path& file, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = file.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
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

Result<InstanceLock> InstanceLock::claim(const fs::path& data_folder, std::chrono::milliseconds patience) {
  Status folder = prepare_private_folder(data_folder);
  if (!folder) return Error{folder.error()};
  auto state = std::make_unique<State>();
  state->socket_file = data_folder / "instance.sock";
  const fs::path lock_file = data_folder / "instance.lock";
  state->lock_fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (state->lock_fd < 0) {
    return Error{"không mở được \"" + lock_file.string() + "\": " + std::strerror(errno)};
  }
  const auto give_up = std::chrono::steady_clock::now() + patience;
  int rc;
  while ((rc = ::flock(state->lock_fd, LOCK_EX | LOCK_NB)) != 0 &&
         (errno == EINTR || (errno == EWOULDBLOCK && std::chrono::steady_clock::now() < give_up))) {
    if (errno == EWOULDBLOCK) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (rc != 0) {
    if (errno != EWOULDBLOCK) return Error{"không khóa được \"" + lock_file.string() + "\": " + std::strerror(errno)};
    ::close(state->lock_fd);
    state->lock_fd = -1;
  }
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
      ucred who {};
      socklen_t size = sizeof who;
      char request[8] = {};
      pollfd readable{peer, POLLIN, 0};
      if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &who, &size) == 0 && who.uid == ::geteuid() &&
          ::poll(&readable, 1, 2000) == 1 && ::read(peer, request, sizeof request - 1) > 0 &&
          std::strcmp(request, kRequest) == 0) {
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
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      char answer[8] = {};
      pollfd readable{fd, POLLIN, 0};
      const bool answered = ::write(fd, kRequest, sizeof kRequest - 1) > 0 && ::poll(&readable, 1, 3000) == 1 &&
                            ::read(fd, answer, sizeof answer - 1) > 0 && std::strcmp(answer, kAnswer) == 0;
      ::close(fd);
      return answered;
    }
    ::close(fd);
    std::this_thread::sleep_for(100ms);  // the holder may not listen yet
  }
  return false;
}

}  // namespace fw
