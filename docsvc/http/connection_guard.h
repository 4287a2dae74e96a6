// What one client may hold of the service, connection by connection.
//
// libmicrohttpd's own timeout is an idle timeout that every received byte
// resets, so a client that sends its request a byte at a time holds a
// connection for as long as it likes, and a few hundred such clients hold
// them all. The guard follows every open connection through its phases and
// closes (shuts down its socket) one that stays too long in a phase the
// client controls:
//   - waiting: the request line and headers are not complete (a fresh
//     connection, or a kept-alive one between requests);
//   - receiving: the body is arriving;
//   - sending: the answer is going out to a client that reads slowly.
// A connection whose request the service is working on is never cut.
//
// It also keeps room for new clients: past the total limit, or past the
// limit for one client address, a new connection pushes out the oldest
// connection of that scope that is still waiting for a request (one that
// never sent a whole request before one kept alive and idle for a few
// seconds after its answer); only when none is waiting is the new one
// closed at once. A flood of idle
// connections from one address thus pushes out its own, and a client that
// sends a request at once is served.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace docsvc {

struct ConnectionRules {
  unsigned total_limit = 1024;
  unsigned per_address_limit = 256;
  std::chrono::seconds header_deadline{30};
  std::chrono::seconds request_deadline{120};
};

class ConnectionGuard {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Phase { waiting, receiving, working, sending };

  struct Connection {
    int fd = -1;
    std::string address;
    Phase phase = Phase::waiting;
    Clock::time_point request_started;  // the current request's first moment
    Clock::time_point phase_started;
    bool cut = false;
    bool served = false;  // has had an answer: a client, not just a socket
  };
  using Handle = std::list<Connection>::iterator;

  explicit ConnectionGuard(ConnectionRules rules) : rules_(rules) {}

  // A new connection; answers its handle (the caller keeps it until closed).
  Handle opened(int fd, std::string address);
  void closed(Handle connection);
  // The request's headers are complete: the body (if any) follows.
  void headers_complete(Handle connection);
  void working(Handle connection);
  void sending(Handle connection);
  // The answer is out; the connection waits for its next request.
  void request_done(Handle connection);

  // Cuts the connections past their phase's deadline; call about once a second.
  void enforce_deadlines(Clock::time_point now);

  std::size_t open_count();

 private:
  void enter(Handle connection, Phase phase, Clock::time_point now);
  // Cuts the oldest waiting connection of `address` (every address when
  // empty); false when none waits.
  bool push_out_oldest_waiting(const std::string* address);
  void cut(Connection& connection);

  ConnectionRules rules_;
  std::mutex mutex_;
  std::list<Connection> connections_;
  std::map<std::string, unsigned> live_by_address_;  // not yet cut
  unsigned live_ = 0;
};

}  // namespace docsvc
