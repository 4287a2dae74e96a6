// Who listens on a local TCP port: the kernel (one inet_diag question per
// address family, which walks its listeners only) gives each listening
// socket's address, owner uid and inode. The launcher asks which process holds the service's
// socket; the probe asks whether its owner is this user before it sends
// anything there.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/result.h"
#include "src/docsvc/address.h"

namespace selvaro {

struct ListeningSocket {
  bool ipv6 = false;
  std::array<std::uint8_t, 16> address{};  // network order; IPv4 in the first 4 bytes
  std::uint16_t port = 0;
  uid_t uid = 0;
  std::string inode;
};

// Every listening socket on `port`; an error when the kernel cannot be asked.
fw::Result<std::vector<ListeningSocket>> listening_sockets_on(std::uint16_t port);

// The sockets of `all` that take connections made to `address` (its own
// address, the wildcard of a family, an IPv4-mapped IPv6 address; both
// loopback addresses for "localhost").
std::vector<ListeningSocket> sockets_serving(const std::vector<ListeningSocket>& all, const DocsvcAddress& address);

// True when process `pid` holds one of `sockets`.
bool process_holds_socket(pid_t pid, const std::vector<ListeningSocket>& sockets);

}  // namespace selvaro
