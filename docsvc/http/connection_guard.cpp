// Connection phases, deadlines and room for new clients; see connection_guard.h.
#include "http/connection_guard.h"

#include <sys/socket.h>

namespace docsvc {

namespace {
constexpr std::chrono::seconds kBetweenRequests{2};
}  // namespace

ConnectionGuard::Handle ConnectionGuard::opened(int fd, std::string address) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  connections_.push_back(Connection{fd, std::move(address), Phase::waiting, now, now, false, false});
  Handle connection = std::prev(connections_.end());
  ++live_;
  unsigned& from_address = live_by_address_[connection->address];
  ++from_address;
  if (from_address > rules_.per_address_limit && !push_out_oldest_waiting(&connection->address))
    cut(*connection);
  if (!connection->cut && live_ > rules_.total_limit && !push_out_oldest_waiting(nullptr))
    cut(*connection);
  return connection;
}

void ConnectionGuard::closed(Handle connection) {
  std::lock_guard lock(mutex_);
  if (!connection->cut) {
    --live_;
    auto count = live_by_address_.find(connection->address);
    if (count != live_by_address_.end() && --count->second == 0) live_by_address_.erase(count);
  }
  connections_.erase(connection);
}

void ConnectionGuard::enter(Handle connection, Phase phase, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  connection->phase = phase;
  connection->phase_started = now;
  if (phase == Phase::waiting) connection->request_started = now;
}

void ConnectionGuard::headers_complete(Handle c) { enter(c, Phase::receiving, Clock::now()); }
void ConnectionGuard::working(Handle c) { enter(c, Phase::working, Clock::now()); }
void ConnectionGuard::sending(Handle c) { enter(c, Phase::sending, Clock::now()); }
void ConnectionGuard::request_done(Handle c) {
  enter(c, Phase::waiting, Clock::now());
  std::lock_guard lock(mutex_);
  c->served = true;
}

bool ConnectionGuard::push_out_oldest_waiting(const std::string* address) {
  // The newest connection is the one asking for room. A kept-alive one
  // whose answer went out a moment ago is a client about to send its next
  // request, not an idle one.
  const Clock::time_point now = Clock::now();
  Connection* newest = &connections_.back();
  Connection* oldest = nullptr;
  for (Connection& c : connections_) {
    if (&c == newest || c.cut || c.phase != Phase::waiting) continue;
    if (c.served && now - c.phase_started < kBetweenRequests) continue;
    if (address && c.address != *address) continue;
    if (!oldest || (oldest->served && !c.served) ||
        (oldest->served == c.served && c.phase_started < oldest->phase_started))
      oldest = &c;
  }
  if (!oldest) return false;
  cut(*oldest);
  return true;
}

void ConnectionGuard::cut(Connection& connection) {
  if (connection.cut) return;
  connection.cut = true;
  --live_;
  auto count = live_by_address_.find(connection.address);
  if (count != live_by_address_.end() && --count->second == 0) live_by_address_.erase(count);
  // The socket stays open until libmicrohttpd closes it, which it does
  // only after telling closed() (under the same lock), so the descriptor
  // cannot belong to another connection here. The shutdown wakes its
  // thread, which reads the end of the stream and closes.
  shutdown(connection.fd, SHUT_RDWR);
}

void ConnectionGuard::enforce_deadlines(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (Connection& c : connections_) {
    if (c.cut) continue;
    bool late = false;
    switch (c.phase) {
      case Phase::waiting: late = now - c.phase_started > rules_.header_deadline; break;
      // The server answers a late body with 408 when its next bytes come;
      // a client that then sends nothing is cut here.
      case Phase::receiving:
        late = now - c.request_started > rules_.request_deadline + rules_.header_deadline;
        break;
      case Phase::sending: late = now - c.phase_started > rules_.request_deadline; break;
      case Phase::working: break;
    }
    if (late) cut(c);
  }
}

std::size_t ConnectionGuard::open_count() {
  std::lock_guard lock(mutex_);
  return live_;
}

}  // namespace docsvc
