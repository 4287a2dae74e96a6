// Reading the kernel's TCP socket tables; see listeners.h.
#include "src/docsvc/listeners.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace selvaro {
namespace {

constexpr const char* kListenState = "0A";

// The kernel prints each 32-bit word of the address as the hex of its value
// in memory order; copying the value back gives the bytes in network order.
bool parse_address(const std::string& hex, ListeningSocket& socket) {
  const std::size_t words = hex.size() / 8;
  if ((words != 1 && words != 4) || hex.size() % 8 != 0) return false;
  socket.ipv6 = words == 4;
  for (std::size_t i = 0; i < words; ++i) {
    char* end = nullptr;
    const std::string word = hex.substr(i * 8, 8);
    const std::uint32_t value = static_cast<std::uint32_t>(std::strtoul(word.c_str(), &end, 16));
    if (*end) return false;
    std::memcpy(socket.address.data() + i * 4, &value, 4);
  }
  return true;
}

std::array<std::uint8_t, 16> bytes_of(int family, const char* text) {
  std::array<std::uint8_t, 16> bytes{};
  inet_pton(family, text, bytes.data());
  return bytes;
}

bool is_zero(const std::array<std::uint8_t, 16>& bytes, std::size_t count) {
  return std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), [](auto b) { return b == 0; });
}

}  // namespace

fw::Result<std::vector<ListeningSocket>> listening_sockets_on(std::uint16_t port) {
  std::vector<ListeningSocket> found;
  int tables_read = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    if (!in) continue;
    ++tables_read;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const std::size_t colon = local.rfind(':');
      if (state != kListenState || colon == std::string::npos) continue;
      ListeningSocket socket;
      socket.port = static_cast<std::uint16_t>(std::strtoul(local.c_str() + colon + 1, nullptr, 16));
      if (socket.port != port || !parse_address(local.substr(0, colon), socket)) continue;
      socket.uid = static_cast<uid_t>(std::strtoul(uid.c_str(), nullptr, 10));
      socket.inode = inode;
      found.push_back(socket);
    }
  }
  if (tables_read == 0) return fw::Error{"không đọc được bảng kết nối /proc/net/tcp của hệ thống"};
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

bool process_holds_socket(pid_t pid, const std::vector<ListeningSocket>& sockets) {
  if (sockets.empty()) return false;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
    if (unreadable) continue;
    for (const ListeningSocket& socket : sockets) {
      if (target == "socket:[" + socket.inode + "]") return true;
    }
  }
  return false;
}

}  // namespace selvaro
