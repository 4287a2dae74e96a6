// The socket tables as the launcher and the probe read them: which listening
// sockets take the service address's connections, and who holds them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "src/docsvc/listeners.h"

namespace {

// Builds a listening-socket row on port 47821 for the given family and text address. inet_pton
// writes 4 bytes for AF_INET and 16 for AF_INET6 into address. The inode text is only a label that
// the tests read back.
selvaro::ListeningSocket socket_at(int family, const char* address, const char* inode) {
  selvaro::ListeningSocket socket;
  socket.ipv6 = family == AF_INET6;
  inet_pton(family, address, socket.address.data());
  socket.port = 47821;
  socket.inode = inode;
  return socket;
}

TEST(ListeningSockets, TheSocketsThatTakeTheAddressConnections) {
  const std::vector<selvaro::ListeningSocket> all = {
      socket_at(AF_INET, "127.0.0.1", "v4-loopback"),
      socket_at(AF_INET, "127.0.0.2", "v4-other-loopback"),
      socket_at(AF_INET, "0.0.0.0", "v4-any"),
      socket_at(AF_INET6, "::1", "v6-loopback"),
      socket_at(AF_INET6, "::", "v6-any"),
      socket_at(AF_INET6, "::ffff:127.0.0.1", "v4-mapped"),
      socket_at(AF_INET6, "fe80::1", "v6-link"),
  };
  struct Row {
    const char* host;
    std::vector<std::string> taken_by;
  };
  const Row rows[] = {
      {"127.0.0.1", {"v4-loopback", "v4-any", "v6-any", "v4-mapped"}},
      {"127.0.0.2", {"v4-other-loopback", "v4-any", "v6-any"}},
      {"::1", {"v6-loopback", "v6-any"}},
      {"localhost", {"v4-loopback", "v4-any", "v6-loopback", "v6-any", "v4-mapped"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    std::vector<std::string> taken;
    // EXPECT_EQ compares vectors, so sockets_serving must keep the input order as well as the
    // right set.
    for (const auto& socket : selvaro::sockets_serving(all, {"http", row.host, 47821})) taken.push_back(socket.inode);
    EXPECT_EQ(taken, row.taken_by);
  }
}

// The socket is bound with port zero, so the kernel picks a free port, which getsockname then
// reads back. The table is read once before listen, because a socket that is only bound must not
// count as serving.
TEST(ListeningSockets, AListeningSocketOfThisProcessIsFoundWithItsOwner) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t port = ntohs(address.sin_port);
  const selvaro::DocsvcAddress service{"http", "127.0.0.1", port};

  auto before = selvaro::listening_sockets_on(port);
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_TRUE(selvaro::sockets_serving(*before, service).empty()) << "bound, not yet listening";

  ASSERT_EQ(listen(fd, 4), 0);
  auto listening = selvaro::listening_sockets_on(port);
  ASSERT_TRUE(listening.ok()) << listening.error();
  const auto serving = selvaro::sockets_serving(*listening, service);
  // After listen exactly one row serves the address. Its uid is this process's effective uid. It
  // is found for getpid but not for the parent, which never had the descriptor.
  ASSERT_EQ(serving.size(), 1u);
  EXPECT_EQ(serving[0].uid, geteuid());
  EXPECT_EQ(serving[0].port, port);
  EXPECT_TRUE(selvaro::process_holds_socket(getpid(), serving));
  EXPECT_FALSE(selvaro::process_holds_socket(getppid(), serving));
  close(fd);
}

}  // namespace
