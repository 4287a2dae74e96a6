// The listening sockets on a port, from the kernel (inet_diag); see listeners.h.
#include "src/docsvc/listeners.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "common/socket_owner.h"

namespace selvaro {
namespace {

// Parses a numeric address literal of `family` into a zeroed 16-byte array, IPv4 using the first 4
// bytes, the same layout as ListeningSocket::address.
std::array<std::uint8_t, 16> bytes_of(int family, const char* text) {
  std::array<std::uint8_t, 16> bytes{};
  inet_pton(family, text, bytes.data());
  return bytes;
}

bool is_zero(const std::array<std::uint8_t, 16>& bytes, std::size_t count) {
  return std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), [](auto b) { return b == 0; });
}

}  // namespace

// The inode is kept as text so that it can be compared directly with the socket:[inode] link
// targets in /proc.
fw::Result<std::vector<ListeningSocket>> listening_sockets_on(std::uint16_t port) {
  BasicResult<std::vector<TcpSocketEntry>, std::string> entries = listening_tcp_sockets(port);
  if (!entries) return fw::Error{"không hỏi được hệ thống ai giữ cổng " + std::to_string(port) + " (" + entries.error() + ")"};
  std::vector<ListeningSocket> found;
  for (const TcpSocketEntry& entry : *entries) {
    ListeningSocket socket;
    socket.ipv6 = entry.local.ss_family == AF_INET6;
    if (socket.ipv6) {
      std::memcpy(socket.address.data(), &reinterpret_cast<const sockaddr_in6&>(entry.local).sin6_addr, 16);
    } else {
      std::memcpy(socket.address.data(), &reinterpret_cast<const sockaddr_in&>(entry.local).sin_addr, 4);
    }
    socket.port = port;
    socket.uid = entry.uid;
    socket.inode = std::to_string(entry.inode);
    found.push_back(socket);
  }
  return found;
}

std::vector<ListeningSocket> sockets_serving(const std::vector<ListeningSocket>& all, const DocsvcAddress& address) {
  std::vector<std::array<std::uint8_t, 16>> v4, v6;
  if (address.host == "localhost") {
    v4.push_back(bytes_of(AF_INET, "127.0.0.1"));
    v6.push_back(bytes_of(AF_INET6, "::1"));
  } else if (address.host.find(':') != std::string::npos) {
    v6.push_back(bytes_of(AF_INET6, address.host.c_str()));
  } else {
    v4.push_back(bytes_of(AF_INET, address.host.c_str()));
  }
  std::vector<ListeningSocket> serving;
  for (const ListeningSocket& socket : all) {
    bool takes = false;
    if (!socket.ipv6) {
      takes = !v4.empty() && is_zero(socket.address, 4);
      for (const auto& target : v4) takes = takes || std::equal(target.begin(), target.begin() + 4, socket.address.begin());
    } else {
      takes = is_zero(socket.address, 16);  // [::] takes IPv4 too unless IPV6_V6ONLY, which the table does not say
      for (const auto& target : v6) takes = takes || target == socket.address;
      const bool mapped = is_zero(socket.address, 10) && socket.address[10] == 0xff && socket.address[11] == 0xff;
      for (const auto& target : v4) {
        takes = takes || (mapped && std::equal(target.begin(), target.begin() + 4, socket.address.begin() + 12));
      }
    }
    if (takes) serving.push_back(socket);
  }
  return serving;
}

// Each socket descriptor in /proc/<pid>/fd links to socket:[inode], which is compared with the
// inodes of `sockets`.
bool process_holds_socket(pid_t pid, const std::vector<ListeningSocket>& sockets) {
  if (sockets.empty()) return false;
  std::error_code error;
  // When the folder cannot be opened, the error_code form gives an empty range and the result is
  // false.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
    // A descriptor closed between listing and reading is skipped without ending the search.
    if (unreadable) continue;
    for (const ListeningSocket& socket : sockets) {
      if (target == "socket:[" + socket.inode + "]") return true;
    }
  }
  return false;
}

}  // namespace selvaro
