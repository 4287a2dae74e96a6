// The HTTP layer in-process, with small limits: a late body is refused with
// JSON, per-route body limits hold, URI-encoded keys arrive decoded, slow
// clients are cut at their deadline, and no client address holds more than
// its share of the connections.
#include "http/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/tcp.h>
#include <poll.h>

#include <atomic>
#include <optional>
#include <chrono>
#include <thread>

namespace {

using docsvc::Request;
using docsvc::Response;
using docsvc::RouteParams;

// Sends raw bytes in pieces with pauses, and reads the whole answer; tells
// through all_sent whether the server took every byte.
std::string exchange(int port, const std::vector<std::string>& pieces, std::chrono::milliseconds pause,
                     bool* all_sent = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "connect failed";
  bool sent = true;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) std::this_thread::sleep_for(pause);
    sent = send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL) == static_cast<ssize_t>(pieces[i].size()) &&
           sent;
  }
  if (all_sent) *all_sent = sent;
  shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return answer;
}

class SmallServer : public ::testing::Test {
 protected:
  void SetUp() override {
    router.add("POST", "/echo/{key}", [](const Request& r, const RouteParams& p) {
      return Response::json(200, {{"key", p.get("key")}, {"size", r.body.size()}});
    });
    router.add("POST", "/small", [](const Request& r, const RouteParams&) {
      return Response::json(200, {{"size", r.body.size()}});
    }, docsvc::RouteOptions{16});
    docsvc::ServerConfig config;
    config.port = 0;
    config.log_requests = false;
    config.limits.request_deadline_seconds = 1;
    config.limits.threads = 2;
    server = std::make_unique<docsvc::HttpServer>(config, router);
    ASSERT_TRUE(server->start().ok());
  }
  docsvc::Router router;
  std::unique_ptr<docsvc::HttpServer> server;
};

TEST_F(SmallServer, ABodyThatArrivesAfterTheDeadlineIsRefusedWithJson) {
  std::string head = "POST /echo/a HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\n";
  std::string answer = exchange(server->port(), {head + "ab", "cd"}, std::chrono::milliseconds(1500));
  EXPECT_NE(answer.find("HTTP/1.1 408"), std::string::npos) << answer;
  EXPECT_NE(answer.find("{\"error\":"), std::string::npos) << answer;
  // Meanwhile and afterwards the server answers others.
  std::string quick = exchange(server->port(), {"POST /echo/b HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\nok"},
                               std::chrono::milliseconds(0));
  EXPECT_NE(quick.find("HTTP/1.1 200"), std::string::npos) << quick;
}

TEST_F(SmallServer, ARouteOwnLimitRefusesLargerBodies) {
  std::string ok = exchange(server->port(), {"POST /small HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16\r\n\r\n" +
                                             std::string(16, 'a')}, std::chrono::milliseconds(0));
  EXPECT_NE(ok.find("HTTP/1.1 200"), std::string::npos) << ok;
  std::string chunked = exchange(server->port(),
                                 {"POST /small HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                  "10\r\naaaaaaaaaaaaaaaa\r\n1\r\nb\r\n0\r\n\r\n"},
                                 std::chrono::milliseconds(0));
  EXPECT_NE(chunked.find("HTTP/1.1 413"), std::string::npos) << chunked;
  EXPECT_NE(chunked.find("{\"error\":"), std::string::npos);
}

// A declared length over the limit: a browser sends its body regardless,
// and one that stops at a failed send (as curl does) would never read the
// 413, so the body must be taken in whole; a client that waits for
// "100 Continue" gets the 413 without sending.
TEST_F(SmallServer, AnOversizedDeclaredBodyIsAnsweredWhetherOrNotItIsSent) {
  const std::string body(4u << 20, 'a');
  const std::string head = "POST /small HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n";
  bool all_sent = false;
  std::string sent = exchange(server->port(), {head + "\r\n", body}, std::chrono::milliseconds(200), &all_sent);
  EXPECT_TRUE(all_sent);
  EXPECT_NE(sent.find("HTTP/1.1 413"), std::string::npos) << sent;
  EXPECT_NE(sent.find("{\"error\":"), std::string::npos) << sent;

  std::string waiting = exchange(server->port(), {head + "Expect: 100-continue\r\n\r\n"},
                                 std::chrono::milliseconds(0));
  EXPECT_EQ(waiting.find("100 Continue"), std::string::npos) << waiting;
  EXPECT_NE(waiting.find("HTTP/1.1 413"), std::string::npos) << waiting;
}

TEST_F(SmallServer, EncodedKeysArriveDecodedAndWhole) {
  std::string answer = exchange(server->port(),
                                {"POST /echo/m%E1%BA%ABu%2F1%20a+b HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"},
                                std::chrono::milliseconds(0));
  EXPECT_NE(answer.find("{\"key\":\"mẫu/1 a+b\""), std::string::npos) << answer;
}

// A TCP connection to the server from a loopback address of our choice
// (every 127.x.y.z is this machine), or -1.
int connect_from(const char* source, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True once the server has closed (or reset) the connection.
bool closed_by_server(int fd, int wait_ms = 0) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return false;
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

// A whole request on its own connection from `source`; the answer's status line or "".
std::string status_from(const char* source, int port) {
  int fd = connect_from(source, port);
  if (fd < 0) return "";
  const std::string request = "POST /echo/a HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string answer;
  char buffer[1024];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

class GuardedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    router.add("POST", "/echo/{key}", [](const Request& r, const RouteParams&) {
      return Response::json(200, {{"size", r.body.size()}});
    });
    docsvc::ServerConfig config;
    config.port = 0;
    config.log_requests = false;
    config.limits.header_deadline_seconds = 1;
    config.limits.connection_limit = 16;
    config.limits.per_address_limit = 4;
    config.limits.threads = 2;
    server = std::make_unique<docsvc::HttpServer>(config, router);
    ASSERT_TRUE(server->start().ok());
  }
  void TearDown() override {
    for (int fd : held) close(fd);
  }
  docsvc::Router router;
  std::unique_ptr<docsvc::HttpServer> server;
  std::vector<int> held;
};

// Each byte resets libmicrohttpd's idle timeout; the header deadline does not move.
TEST_F(GuardedServer, AClientSendingItsHeadersAByteAtATimeIsCutAtTheHeaderDeadline) {
  int fd = connect_from("127.0.0.1", server->port());
  ASSERT_GE(fd, 0);
  held.push_back(fd);
  const std::string head = "POST /echo/a HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(60, 'a');
  bool cut = false;
  for (char c : head) {
    if (send(fd, &c, 1, MSG_NOSIGNAL) != 1 || closed_by_server(fd, 200)) {
      cut = true;
      break;
    }
  }
  EXPECT_TRUE(cut) << "the connection was held for the whole " << head.size() * 200 / 1000 << " s";
  EXPECT_EQ(status_from("127.0.0.1", server->port()), "HTTP/1.1 200 OK");
}

TEST_F(GuardedServer, OneAddressHoldsNoMoreThanItsShareAndOthersAreServed) {
  // Four requests from 127.0.0.2 whose bodies never come: the address's share.
  for (int i = 0; i < 4; ++i) {
    int fd = connect_from("127.0.0.2", server->port());
    ASSERT_GE(fd, 0);
    held.push_back(fd);
    const std::string head = "POST /echo/a HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n";
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(status_from("127.0.0.2", server->port()), "") << "a fifth connection from one address was served";
  EXPECT_EQ(status_from("127.0.0.3", server->port()), "HTTP/1.1 200 OK");
  for (int fd : held) EXPECT_FALSE(closed_by_server(fd)) << "a request in progress was pushed out";
}

// Idle connections are what a flood holds; a new client pushes out the oldest.
TEST_F(GuardedServer, AFloodOfIdleConnectionsLeavesRoomForClientsThatSendARequest) {
  for (int i = 0; i < 200; ++i) {
    int fd = connect_from(i % 2 ? "127.0.0.4" : "127.0.0.5", server->port());
    if (fd >= 0) held.push_back(fd);
  }
  int served = 0;
  for (int i = 0; i < 10; ++i) served += status_from(i % 2 ? "127.0.0.4" : "127.0.0.6", server->port()) ==
                                        "HTTP/1.1 200 OK";
  EXPECT_EQ(served, 10);
}

// Bodies are admitted against the memory budget: one that does not fit
// is refused with a text while smaller ones go on.
TEST(MemoryBudget, ABodyPastTheBudgetIsRefusedWith503AndSmallerOnesServed) {
  docsvc::Router router;
  router.add("POST", "/load", [](const Request& r, const RouteParams&) {
    return Response::json(200, {{"size", r.body.size()}});
  }, docsvc::RouteOptions{.memory_per_body_byte = 4});
  docsvc::ServerConfig config;
  config.port = 0;
  config.log_requests = false;
  config.limits.memory_budget = 1u << 20;
  config.limits.threads = 2;
  docsvc::HttpServer server(config, router);
  ASSERT_TRUE(server.start().ok());
  auto post = [&](std::size_t size) {
    return exchange(server.port(), {"POST /load HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                        std::to_string(size) + "\r\n\r\n" + std::string(size, 'a')},
                    std::chrono::milliseconds(0));
  };
  std::string refused = post(300u << 10);  // 1.2 MB of the 1 MB budget
  EXPECT_NE(refused.find("HTTP/1.1 503"), std::string::npos) << refused;
  EXPECT_NE(refused.find(docsvc::kBusyMessage), std::string::npos) << refused;
  std::string served = post(200u << 10);
  EXPECT_NE(served.find("HTTP/1.1 200"), std::string::npos) << served.substr(0, 200);
}

// The account check asks its lookup once per connection; whatever stands
// in for the kernel, only a live socket of the service's own uid is served.
// A check that let a failed lookup through would pass every other test.
TEST(AccountCheck, OnlyALiveClientSocketOfTheOwnUidIsServed) {
  selvaro::TcpSocketEntry live;
  live.state = TCP_ESTABLISHED;
  live.uid = geteuid();
  live.inode = 4711;
  selvaro::TcpSocketEntry other = live;
  other.uid = geteuid() + 1;
  selvaro::TcpSocketEntry time_wait;  // as the kernel lists one: uid 0, no inode
  time_wait.state = TCP_TIME_WAIT;
  selvaro::TcpSocketEntry orphan = live;  // its program closed it: no inode
  orphan.state = TCP_FIN_WAIT1;
  orphan.inode = 0;
  using Found = std::optional<selvaro::TcpSocketEntry>;
  struct Case {
    const char* name;
    selvaro::TcpSocketAnswer answer;
    const char* status;
  } cases[] = {
      {"the lookup fails", std::string("inet_diag: Operation not permitted"), "HTTP/1.1 403"},
      {"no socket is found", Found(), "HTTP/1.1 403"},
      {"a time-wait entry under uid 0", Found(time_wait), "HTTP/1.1 403"},
      {"an orphan of the own uid", Found(orphan), "HTTP/1.1 403"},
      {"a live socket of another uid", Found(other), "HTTP/1.1 403"},
      {"a live socket of the own uid", Found(live), "HTTP/1.1 200"},
  };
  docsvc::Router router;
  router.add("POST", "/echo/{key}", [](const Request& r, const RouteParams& p) {
    return Response::json(200, {{"key", p.get("key")}, {"size", r.body.size()}});
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> asked{0};
    docsvc::ServerConfig config;
    config.port = 0;
    config.log_requests = false;
    config.limits.threads = 2;
    config.socket_lookup = [&](const sockaddr_storage&, const sockaddr_storage&) {
      ++asked;
      return c.answer;
    };
    docsvc::HttpServer server(config, router);
    ASSERT_TRUE(server.start().ok());
    std::string answer = exchange(
        server.port(), {"POST /echo/a HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\nok"},
        std::chrono::milliseconds(0));
    EXPECT_EQ(answer.substr(0, 12), c.status) << answer;
    EXPECT_EQ(asked.load(), 1);
  }
}

}  // namespace
