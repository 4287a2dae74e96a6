// The HTTP server of the document service, on libmicrohttpd.
//
// libmicrohttpd runs its own thread pool and takes care of the protocol; this
// layer bounds what a client can make it hold (connection count, inactivity
// timeout, a deadline per request, body size per route), collects the body,
// parses multipart bodies, applies the CORS rules for the allowed origins,
// hands the parsed Request to the Router and logs one line per request on
// stderr. Oversized and slow requests get a JSON error and the server goes
// on serving the others.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "result.h"
#include "http/router.h"

struct MHD_Daemon;

namespace docsvc {

struct ServerLimits {
  // Open connections at once. libmicrohttpd shares this among its threads
  // (each takes limit / threads), so it is set with room for an uneven
  // spread of the clients over the threads.
  unsigned connection_limit = 512;
  unsigned per_ip_connection_limit = 0;  // 0: no limit per address (loopback is one address)
  unsigned idle_timeout_seconds = 30;    // a connection silent this long is closed
  unsigned request_deadline_seconds = 120;  // a body still arriving after this is refused
  std::size_t default_max_body = 8u << 20;  // routes may raise or lower it
  unsigned threads = 0;                  // 0: one per core
};

struct ServerConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port (see HttpServer::port)
  std::vector<std::string> allowed_origins;
  ServerLimits limits;
  // PEM texts; both set turns on HTTPS.
  std::string tls_cert_pem;
  std::string tls_key_pem;
  bool log_requests = true;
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
  ServerConfig config_;
  const Router& router_;
  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t bound_port_ = 0;
};

}  // namespace docsvc
