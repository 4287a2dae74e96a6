// inet_diag questions to the kernel; see socket_owner.h.
#include "common/socket_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace selvaro {
namespace {

constexpr std::uint32_t kAllStates = ~0u;

// One netlink socket per thread, opened on first use: the service asks
// once per connection from each of its threads.
class DiagSocket {
 public:
  ~DiagSocket() {
    if (fd_ >= 0) close(fd_);
  }
  int get() {
    if (fd_ < 0) fd_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    return fd_;
  }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  std::uint32_t next_sequence() { return ++sequence_; }

 private:
  int fd_ = -1;
  std::uint32_t sequence_ = 0;
};

DiagSocket& diag_socket() {
  thread_local DiagSocket socket;
  return socket;
}

struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The socket id's address words and port, in network order as the kernel keeps them.
void set_end(const sockaddr_storage& address, __be32* words, __be16* port) {
  if (address.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    std::memcpy(words, &a.sin_addr, 4);
    *port = a.sin_port;
  } else {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    std::memcpy(words, &a.sin6_addr, 16);
    *port = a.sin6_port;
  }
}

sockaddr_storage end_of(int family, const __be32* words, __be16 port) {
  sockaddr_storage out{};
  if (family == AF_INET) {
    auto& a = reinterpret_cast<sockaddr_in&>(out);
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr, words, 4);
    a.sin_port = port;
  } else {
    auto& a = reinterpret_cast<sockaddr_in6&>(out);
    a.sin6_family = AF_INET6;
    std::memcpy(&a.sin6_addr, words, 16);
    a.sin6_port = port;
  }
  return out;
}

TcpSocketEntry entry_of(const inet_diag_msg& message) {
  TcpSocketEntry entry;
  entry.state = message.idiag_state;
  entry.uid = message.idiag_uid;
  entry.inode = message.idiag_inode;
  entry.local = end_of(message.idiag_family, message.id.idiag_src, message.id.idiag_sport);
  entry.remote = end_of(message.idiag_family, message.id.idiag_dst, message.id.idiag_dport);
  return entry;
}

bool same_end(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
  const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
  return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, 16) == 0;
}

// Sends `request` and hands each inet_diag_msg of the answer to `take`,
// until the answer ends. Nothing found is an empty answer, not an error.
template <typename Take>
BasicResult<bool, std::string> ask(DiagRequest request, Take take) {
  DiagSocket& diag = diag_socket();
  const int fd = diag.get();
  if (fd < 0) return errno_text("socket(NETLINK_SOCK_DIAG)");
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_seq = diag.next_sequence();
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof request)) {
    const std::string problem = errno_text("sendto(NETLINK_SOCK_DIAG)");
    diag.reset();
    return problem;
  }
  const bool dump = request.header.nlmsg_flags & NLM_F_DUMP;
  alignas(nlmsghdr) char buffer[16384];
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      const std::string problem = errno_text("recv(NETLINK_SOCK_DIAG)");
      diag.reset();
      return problem;
    }
    std::size_t left = static_cast<std::size_t>(got);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_seq != request.header.nlmsg_seq) continue;  // a late answer to an abandoned question
      if (message->nlmsg_type == NLMSG_DONE) return true;
      if (message->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        if (error->error == 0 || error->error == -ENOENT) return true;
        return std::string("inet_diag: ") + std::strerror(-error->error);
      }
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        continue;
      take(*static_cast<const inet_diag_msg*>(NLMSG_DATA(message)));
      if (!dump) return true;  // an exact question has one answer and no end marker
    }
  }
}

}  // namespace

sockaddr_storage unmapped_address(const sockaddr_storage& address) {
  if (address.ss_family != AF_INET6) return address;
  const auto& a6 = reinterpret_cast<const sockaddr_in6&>(address);
  if (!IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr)) return address;
  sockaddr_storage out{};
  auto& a4 = reinterpret_cast<sockaddr_in&>(out);
  a4.sin_family = AF_INET;
  a4.sin_port = a6.sin6_port;
  std::memcpy(&a4.sin_addr, a6.sin6_addr.s6_addr + 12, 4);
  return out;
}

TcpSocketAnswer find_tcp_socket(const sockaddr_storage& local_end, const sockaddr_storage& remote_end) {
  const sockaddr_storage local = unmapped_address(local_end), remote = unmapped_address(remote_end);
  if (local.ss_family != remote.ss_family || (local.ss_family != AF_INET && local.ss_family != AF_INET6))
    return std::string("inet_diag: not a TCP/IP address pair");
  DiagRequest request{};
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.body.sdiag_family = static_cast<std::uint8_t>(local.ss_family);
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = kAllStates;
  set_end(local, request.body.id.idiag_src, &request.body.id.idiag_sport);
  set_end(remote, request.body.id.idiag_dst, &request.body.id.idiag_dport);
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  std::optional<TcpSocketEntry> found;
  BasicResult<bool, std::string> asked = ask(request, [&](const inet_diag_msg& message) {
    TcpSocketEntry entry = entry_of(message);
    // The kernel falls back to a listener on the local end when no
    // connection matches: only the exact pair is the socket asked for.
    if (same_end(entry.local, local) && same_end(entry.remote, remote)) found = entry;
  });
  if (!asked) return asked.error();
  return found;
}

bool has_live_owner(const TcpSocketEntry& entry) {
  return entry.inode != 0 && entry.state != TCP_TIME_WAIT && entry.state != TCP_CLOSE &&
         entry.state != TCP_LISTEN;
}

std::optional<uid_t> live_peer_uid(int fd, const TcpSocketLookup& lookup) {
  sockaddr_storage peer{}, local{};
  socklen_t peer_size = sizeof peer, local_size = sizeof local;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0)
    return std::nullopt;
  // The client's socket, seen from the client: its own end is our peer.
  TcpSocketAnswer answer = lookup(peer, local);
  if (!answer || !*answer || !has_live_owner(**answer)) return std::nullopt;
  return (*answer)->uid;
}

BasicResult<std::vector<TcpSocketEntry>, std::string> listening_tcp_sockets(std::uint16_t port) {
  std::vector<TcpSocketEntry> found;
  for (int family : {AF_INET, AF_INET6}) {
    DiagRequest request{};
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.sdiag_family = static_cast<std::uint8_t>(family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = 1u << TCP_LISTEN;  // the kernel then walks its listeners only
    BasicResult<bool, std::string> asked = ask(request, [&](const inet_diag_msg& message) {
      if (ntohs(message.id.idiag_sport) == port) found.push_back(entry_of(message));
    });
    if (!asked) return asked.error();
  }
  return found;
}

}  // namespace selvaro
