// Who owns a TCP socket on this machine, as `ss` finds it: one
// NETLINK_SOCK_DIAG (inet_diag) question to the kernel, by the socket's
// exact ends, instead of reading the whole /proc/net/tcp table.
//
// Any program of any account can connect to a loopback port, and nothing in
// a request says who sent it; the kernel knows the uid that created each
// socket. A socket whose program has let go of it (an orphan still closing,
// a time-wait entry) has no live owner: the kernel lists a time-wait entry
// under uid 0 whoever made it, so such an entry proves nothing about anyone.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/basic_result.h"

namespace selvaro {

// One socket as the kernel lists it.
struct TcpSocketEntry {
  int state = 0;            // TCP_ESTABLISHED, TCP_LISTEN, TCP_TIME_WAIT... (netinet/tcp.h)
  uid_t uid = 0;
  std::uint32_t inode = 0;  // 0: no open file holds the socket
  sockaddr_storage local{};
  sockaddr_storage remote{};
};

// The kernel's answer: the socket, nothing (no such socket), or why the
// kernel could not be asked.
using TcpSocketAnswer = BasicResult<std::optional<TcpSocketEntry>, std::string>;

// The socket whose own end is `local` and whose other end is `remote`
// (IPv4 or IPv6; an IPv4-mapped IPv6 pair is asked as IPv4).
TcpSocketAnswer find_tcp_socket(const sockaddr_storage& local, const sockaddr_storage& remote);

// The same question with another source of answers: the service takes one
// of these, so a test can stand in for the kernel.
using TcpSocketLookup = std::function<TcpSocketAnswer(const sockaddr_storage& local, const sockaddr_storage& remote)>;

// True when a program still holds the socket open: it is found, has an
// inode, and is neither a time-wait nor a closed entry, nor a listener.
bool has_live_owner(const TcpSocketEntry& entry);

// The uid of the live client socket at the other end of connection `fd`
// (accepted by this process), or nothing when it is not found, has no
// live owner, or the kernel could not be asked.
std::optional<uid_t> live_peer_uid(int fd, const TcpSocketLookup& lookup);

// Every listening TCP socket on `port`, IPv4 and IPv6.
BasicResult<std::vector<TcpSocketEntry>, std::string> listening_tcp_sockets(std::uint16_t port);

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address it is;
// any other address as it is.
sockaddr_storage unmapped_address(const sockaddr_storage& address);

}  // namespace selvaro
