// The owner of a TCP socket as the kernel tells it over inet_diag, for
// connections this test opens itself (so the owner is this process's uid),
// and the rules both programs share: the loopback test and percent-decoding.
#include "common/socket_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/loopback.h"
#include "common/percent_decode.h"

namespace {

sockaddr_storage loopback(int family) {
  sockaddr_storage address{};
  if (family == AF_INET) {
    auto& a = reinterpret_cast<sockaddr_in&>(address);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else {
    auto& a = reinterpret_cast<sockaddr_in6&>(address);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
  }
  return address;
}

socklen_t size_of(const sockaddr_storage& a) {
  return a.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

std::uint16_t port_of(const sockaddr_storage& a) {
  return ntohs(a.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(a).sin_port
                                      : reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
}

sockaddr_storage local_end(int fd) {
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return a;
}

// A listening socket, a client connected to it and, unless told not to, the accepted end.
struct Connection {
  int listener = -1, client = -1, accepted = -1;
  sockaddr_storage server{};
  Connection(int family, bool accept_now = true) {
    server = loopback(family);
    socklen_t size = size_of(server);
    listener = socket(family, SOCK_STREAM, 0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&server), size) != 0 || listen(listener, 4) != 0) return;
    server = local_end(listener);
    client = socket(family, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&server), size) != 0) return;
    if (accept_now) accepted = accept(listener, nullptr, nullptr);
  }
  ~Connection() {
    for (int fd : {accepted, client, listener})
      if (fd >= 0) close(fd);
  }
};

TEST(SocketOwner, AClientIsFoundByItsExactEndsWithItsOwnUidOverIPv4AndIPv6) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    Connection connection(family);
    if (family == AF_INET6 && connection.accepted < 0) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_GE(connection.accepted, 0) << std::strerror(errno);
    selvaro::TcpSocketAnswer answer = selvaro::find_tcp_socket(local_end(connection.client), connection.server);
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->uid, geteuid());
    EXPECT_EQ((*answer)->state, TCP_ESTABLISHED);
    EXPECT_NE((*answer)->inode, 0u);
    EXPECT_TRUE(selvaro::has_live_owner(**answer));
    EXPECT_EQ(selvaro::live_peer_uid(connection.accepted, selvaro::find_tcp_socket), geteuid());
  }
}

// The kernel answers an exact question about a pair it does not know with
// the listener on the asked local end, when there is one: that listener
// is not the socket asked for.
TEST(SocketOwner, APairNoSocketHasIsNotFoundEvenWhereAListenerHoldsItsLocalEnd) {
  Connection connection(AF_INET);
  ASSERT_GE(connection.accepted, 0);
  sockaddr_storage nobody = loopback(AF_INET);
  reinterpret_cast<sockaddr_in&>(nobody).sin_port = htons(9);
  selvaro::TcpSocketAnswer answer = selvaro::find_tcp_socket(connection.server, nobody);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_FALSE(answer->has_value());
}

// The orders in which a client can be gone when the service looks: it
// closed before the connection was accepted, or reset it. Neither has a
// live owner, whatever uid the kernel still shows (uid 0 for a time-wait
// entry, root's).
TEST(SocketOwner, AClientThatClosedOrResetHasNoLiveOwner) {
  struct Case {
    const char* name;
    bool reset;
  } cases[] = {{"closed before accept", false}, {"reset before accept", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection(AF_INET, /*accept_now=*/false);
    ASSERT_GE(connection.client, 0);
    if (c.reset) {
      linger hard{1, 0};
      setsockopt(connection.client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    const sockaddr_storage client_end = local_end(connection.client);
    close(connection.client);
    connection.client = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    connection.accepted = accept(connection.listener, nullptr, nullptr);
    ASSERT_GE(connection.accepted, 0);
    EXPECT_EQ(selvaro::live_peer_uid(connection.accepted, selvaro::find_tcp_socket), std::nullopt);
    selvaro::TcpSocketAnswer answer = selvaro::find_tcp_socket(client_end, connection.server);
    ASSERT_TRUE(answer.ok()) << answer.error();
    if (answer->has_value()) {
      EXPECT_FALSE(selvaro::has_live_owner(**answer)) << "state " << (*answer)->state;
    }
  }
}

TEST(SocketOwner, OnlyAnOpenConnectionHasALiveOwner) {
  struct Case {
    int state;
    std::uint32_t inode;
    bool live;
  } cases[] = {
      {TCP_ESTABLISHED, 4711, true}, {TCP_CLOSE_WAIT, 4711, true}, {TCP_FIN_WAIT1, 4711, true},
      {TCP_FIN_WAIT1, 0, false},     {TCP_TIME_WAIT, 0, false},    {TCP_TIME_WAIT, 4711, false},
      {TCP_CLOSE, 4711, false},      {TCP_LISTEN, 4711, false},    {TCP_ESTABLISHED, 0, false},
  };
  for (const Case& c : cases) {
    selvaro::TcpSocketEntry entry;
    entry.state = c.state;
    entry.inode = c.inode;
    EXPECT_EQ(selvaro::has_live_owner(entry), c.live) << "state " << c.state << " inode " << c.inode;
  }
}

// What the service does with each answer of the lookup it is given.
TEST(SocketOwner, ALookupThatFailsOrFindsNoLiveOwnerGivesNoUid) {
  Connection connection(AF_INET);
  ASSERT_GE(connection.accepted, 0);
  selvaro::TcpSocketEntry live;
  live.state = TCP_ESTABLISHED;
  live.uid = 1000;
  live.inode = 4711;
  selvaro::TcpSocketEntry time_wait;
  time_wait.state = TCP_TIME_WAIT;
  struct Case {
    const char* name;
    selvaro::TcpSocketAnswer answer;
    std::optional<uid_t> uid;
  } cases[] = {
      {"the kernel could not be asked", std::string("inet_diag: Operation not permitted"), std::nullopt},
      {"no such socket", std::optional<selvaro::TcpSocketEntry>(), std::nullopt},
      {"a time-wait entry under uid 0", std::optional<selvaro::TcpSocketEntry>(time_wait), std::nullopt},
      {"a live socket of uid 1000", std::optional<selvaro::TcpSocketEntry>(live), 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    auto lookup = [&](const sockaddr_storage& local, const sockaddr_storage& remote) {
      ++asked;
      EXPECT_EQ(port_of(local), port_of(local_end(connection.client)));
      EXPECT_EQ(port_of(remote), port_of(connection.server));
      return c.answer;
    };
    EXPECT_EQ(selvaro::live_peer_uid(connection.accepted, lookup), c.uid);
    EXPECT_EQ(asked, 1);
  }
}

TEST(SocketOwner, ListenersOnAPortAreListedWithTheirOwner) {
  Connection connection(AF_INET);
  ASSERT_GE(connection.accepted, 0);
  auto listeners = selvaro::listening_tcp_sockets(port_of(connection.server));
  ASSERT_TRUE(listeners.ok()) << listeners.error();
  ASSERT_EQ(listeners->size(), 1u) << "only the listener, not its connections";
  EXPECT_EQ((*listeners)[0].uid, geteuid());
  EXPECT_EQ((*listeners)[0].state, TCP_LISTEN);
  EXPECT_EQ(port_of((*listeners)[0].local), port_of(connection.server));
  EXPECT_NE((*listeners)[0].inode, 0u);
}

TEST(SharedRules, LoopbackAddressesAreTold) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost", "0:0:0:0:0:0:0:1"})
    EXPECT_TRUE(selvaro::is_loopback_host(host)) << host;
  for (const char* host : {"0.0.0.0", "::", "192.168.1.10", "10.0.0.1", "::ffff:127.0.0.1x", "127.0.0",
                           "127.0.0.1.5", "127.0.0.256", "localhost.evil", "", "127.0.0.1 "})
    EXPECT_FALSE(selvaro::is_loopback_host(host)) << host;
}

TEST(SharedRules, PercentDecodingRefusesOrKeepsABrokenEscape) {
  struct Case {
    const char* text;
    std::optional<std::string> refused, kept;
  } cases[] = {
      {"m%E1%BA%ABu%2F1%20a+b", "mẫu/1 a+b", "mẫu/1 a+b"},
      {"%41%61", "Aa", "Aa"},
      {"100%", std::nullopt, "100%"},
      {"%4", std::nullopt, "%4"},
      {"%zz%41", std::nullopt, "%zzA"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selvaro::percent_decode(c.text, selvaro::BrokenEscape::refuse), c.refused) << c.text;
    EXPECT_EQ(selvaro::percent_decode(c.text, selvaro::BrokenEscape::keep), c.kept) << c.text;
  }
}

}  // namespace
