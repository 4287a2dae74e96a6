// The HTTP server of the document service, on libmicrohttpd.
//
// libmicrohttpd runs its own thread pool and takes care of the protocol; this
// layer bounds what a client can make it hold (connections in all and per
// address, deadlines for the headers and the whole request, the URL and
// header sizes, body size per route, the memory of every request against
// one budget), refuses requests whose framing is ambiguous (two lengths, a
// length and a transfer coding, control bytes in a header) and, on
// loopback, the programs of other accounts, checks the Host header,
// collects the body, parses multipart bodies, applies the CORS rules for
// the allowed origins, hands the parsed
// Request to the Router and logs one line per request on stderr. Every
// request it refuses gets a JSON error with the CORS grant, and the server
// goes on serving the others.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/socket_owner.h"
#include "http/connection_guard.h"
#include "http/host_check.h"
#include "http/memory_budget.h"
#include "http/router.h"
#include "result.h"

struct MHD_Daemon;

namespace docsvc {

struct ServerLimits {
  // Open connections at once, and from one client address. Past either, a
  // new connection pushes out the oldest one still waiting for a request
  // (connection_guard.h).
  unsigned connection_limit = 1024;
  unsigned per_address_limit = 256;
  unsigned idle_timeout_seconds = 30;       // a connection silent this long is closed
  unsigned header_deadline_seconds = 30;    // the request line and headers, complete
  unsigned request_deadline_seconds = 120;  // the whole request, body included
  std::size_t max_url_bytes = 8u << 10;     // path and query: 414 past it
  std::size_t max_header_bytes = 64u << 10; // all header lines: 431 past it...
  std::size_t max_header_count = 100;       // ...or past this many
  std::size_t default_max_body = 8u << 20;  // routes may raise or lower it
  std::size_t memory_budget = 1024u << 20;  // what requests may hold at once (memory_budget.h)
  unsigned threads = 0;                     // 0: one per core
};

struct ServerConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port (see HttpServer::port)
  std::vector<std::string> allowed_origins;
  std::vector<std::string> allowed_hosts;  // names besides the listening address (host_check.h)
  ServerLimits limits;
  // PEM texts; both set turns on HTTPS.
  std::string tls_cert_pem;
  std::string tls_key_pem;
  bool log_requests = true;
  // On a loopback address, answer only the programs of the account the
  // service runs as: the client's socket is looked up once per connection
  // by its exact ends (common/socket_owner.h), and a client of another
  // uid, or one whose socket is not found or has no live owner any more,
  // gets a 403 before its body is read. A service on another address
  // serves a network and has no account to compare with.
  bool own_account_only = true;
  // Where that lookup asks; the kernel, unless a test stands in for it.
  selvaro::TcpSocketLookup socket_lookup = selvaro::find_tcp_socket;
};

class HttpServer {
 public:
  HttpServer(ServerConfig config, const Router& router);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts serving on libmicrohttpd's threads.
  Status start();
  // Stops accepting, ends the open connections and joins the threads.
  void stop();
  // The bound port (the chosen one when the config asked for 0).
  std::uint16_t port() const { return bound_port_; }

  struct Impl;  // per-request state and callbacks, in http_server.cpp

 private:
  // Deadlines and memory trimming, about twice a second.
  void housekeeping();

  ServerConfig config_;
  const Router& router_;
  ConnectionGuard guard_;
  MemoryBudget budget_;
  HostCheck hosts_;
  bool check_peer_account_ = false;
  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t bound_port_ = 0;
  std::thread housekeeper_;
  std::mutex housekeeping_mutex_;
  std::condition_variable housekeeping_wake_;
  bool stopping_ = false;
};

}  // namespace docsvc
