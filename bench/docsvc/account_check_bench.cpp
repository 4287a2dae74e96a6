// What the account check costs the service on a machine with many sockets:
// two services in this process, the service's own HTTP layer and routes,
// one with the check and one with it skipped, after opening
// --other-sockets TCP sockets (connected pairs on loopback) that the kernel
// must tell apart from each client's.
//
// Prints, one line each: the inet_diag lookup alone (mean of 20,000 on one
// connection); the median and p90 of an export on a new connection
// (connect, POST, read the answer, close) for each service, --rounds of
// them taken in turns so that both meet the same machine, and the median
// of the paired differences; then "ports CHECKED SKIPPED", and serves until
// its standard input closes, for a load from outside.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/socket_owner.h"
#include "core_routes.h"
#include "http/http_server.h"
#include "process_tuning.h"
#include "store/template_store.h"

namespace {

using Clock = std::chrono::steady_clock;

int listen_loopback(std::uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4096) != 0) return -1;
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  *port = ntohs(address.sin_port);
  return fd;
}

int connect_loopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// `count` sockets besides: connected pairs on a listener of their own.
std::vector<int> other_sockets(int count) {
  std::vector<int> fds;
  std::uint16_t port = 0;
  const int listener = listen_loopback(&port);
  if (listener < 0) return fds;
  fds.push_back(listener);
  while (static_cast<int>(fds.size()) < count) {
    const int client = connect_loopback(port);
    const int accepted = client < 0 ? -1 : accept(listener, nullptr, nullptr);
    if (accepted < 0) break;
    fds.push_back(client);
    fds.push_back(accepted);
  }
  return fds;
}

// One export on a new connection; its time, or a negative one on failure.
double export_once(std::uint16_t port, const std::string& request) {
  const auto start = Clock::now();
  const int fd = connect_loopback(port);
  if (fd < 0) return -1;
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[65536];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return answer.rfind("HTTP/1.1 200", 0) == 0 ? ms : -1;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  int others = 4000, rounds = 2000;
  std::string body_file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--other-sockets" && i + 1 < argc) others = std::atoi(argv[++i]);
    else if (arg == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (arg == "--body" && i + 1 < argc) body_file = argv[++i];
  }
  if (body_file.empty()) {
    std::fprintf(stderr, "usage: docsvc_account_bench --body EXPORT_JSON [--other-sockets N] [--rounds N]\n");
    return 2;
  }
  docsvc::tune_process();
  signal(SIGPIPE, SIG_IGN);
  const std::vector<int> held = other_sockets(others);
  std::printf("other sockets: %zu\n", held.size());

  char pattern[] = "/tmp/docsvc-account-bench-XXXXXX";
  const std::string data = mkdtemp(pattern);
  auto store = docsvc::TemplateStore::open(data + "/data");
  if (!store) return 1;
  docsvc::Router router;
  docsvc::register_core_routes(router, *store.value());
  docsvc::ServerConfig config;
  config.allowed_origins = {"selvaro://localhost"};
  config.log_requests = false;
  config.limits.threads = 2;  // the two cores the bench is given
  docsvc::HttpServer checked(config, router);
  config.own_account_only = false;
  docsvc::HttpServer skipped(config, router);
  if (!checked.start().ok() || !skipped.start().ok()) return 1;

  // The lookup alone, on one of the other connections.
  if (held.size() >= 3) {
    const int n = 20000;
    const auto start = Clock::now();
    int found = 0;
    for (int i = 0; i < n; ++i) found += selvaro::live_peer_uid(held[2], selvaro::find_tcp_socket).has_value();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
    std::printf("lookup: %.1f us (%d of %d found)\n", us, found, n);
  }

  const std::string body = read_file(body_file);
  auto request_for = [&](std::uint16_t port) {
    return "POST /api/export HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nOrigin: selvaro://localhost\r\nContent-Type: application/json\r\nConnection: close\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string to_checked = request_for(checked.port()), to_skipped = request_for(skipped.port());
  for (int i = 0; i < 50; ++i) export_once(checked.port(), to_checked), export_once(skipped.port(), to_skipped);
  std::vector<double> with_check, without, differences;
  int failed = 0;
  for (int i = 0; i < rounds; ++i) {
    // Each pair in both orders by turns.
    const bool checked_first = i % 2 == 0;
    const double a = export_once(checked_first ? checked.port() : skipped.port(), checked_first ? to_checked : to_skipped);
    const double b = export_once(checked_first ? skipped.port() : checked.port(), checked_first ? to_skipped : to_checked);
    const double on = checked_first ? a : b, off = checked_first ? b : a;
    if (on < 0 || off < 0) {
      ++failed;
      continue;
    }
    with_check.push_back(on);
    without.push_back(off);
    differences.push_back(on - off);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  auto p90 = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() * 9 / 10];
  };
  std::printf("new-connection export, check: median %.3f ms, p90 %.3f ms\n", median(with_check), p90(with_check));
  std::printf("new-connection export, skipped: median %.3f ms, p90 %.3f ms\n", median(without), p90(without));
  std::printf("paired difference: median %+.3f ms over %zu pairs (%d failed)\n", median(differences),
              differences.size(), failed);
  std::printf("ports %u %u\n", checked.port(), skipped.port());
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  checked.stop();
  skipped.stop();
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  return 0;
}
