// selvaro-docsvc: the document service beside the Selvaro application.
//
// Parses the command line, opens the template store in the data folder,
// registers the routes and serves until SIGTERM or SIGINT (or, with
// --watch-lock, until no window uses it), then stops the server (open
// requests finish) and closes the store.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "process_tuning.h"
#include "core_routes.h"
#include "http/http_server.h"
#include "http/router.h"
#include "service_identity.h"
#include "service_options.h"
#include "store/template_store.h"
#include "window_lock.h"
#ifdef SELVARO_DOCSVC_HAS_MANAGE
#include "manage_routes.h"
#endif

#ifndef SELVARO_DOCSVC_PORT
#define SELVARO_DOCSVC_PORT 47821
#endif
#ifndef SELVARO_PAGE_ORIGIN
#define SELVARO_PAGE_ORIGIN "selvaro://localhost"
#endif
#ifndef SELVARO_VERSION
#define SELVARO_VERSION "0.0.0"
#endif

namespace {

using docsvc::ServiceOptions;

std::string default_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/vn.dunmarrow.selvaro-docsvc";
}

void print_help() {
  std::printf(
      "Usage: selvaro-docsvc [options]\n"
      "The Selvaro document service: template catalogue, document and spreadsheet export.\n\n"
      "  --listen HOST:PORT     address to serve on (default 127.0.0.1:%d; [::1]:PORT for IPv6)\n"
      "  --data DIR             folder of the template store\n"
      "                         (default $XDG_DATA_HOME or ~/.local/share, + /vn.dunmarrow.selvaro-docsvc)\n"
      "  --allow-origin ORIGIN  page origin allowed to call the service (repeatable;\n"
      "                         default %s)\n"
      "  --allow-host NAME      a name the service is reached by, besides its address\n"
      "                         (repeatable; requests for other names are refused)\n"
      "  --memory-budget MB     memory that requests may hold at once (default 1024)\n"
      "  --max-connections N    open connections at once (default 1024)\n"
      "  --max-connections-per-address N\n"
      "                         open connections from one client address (default 256)\n"
      "  --watch-lock FILE      stop once no process holds a shared flock on FILE\n"
      "                         (the Selvaro windows that use this service hold one)\n"
#ifdef SELVARO_DOCSVC_HAS_MANAGE
      "  --updates DIR          serve this update-feed folder read-only under /updates/\n"
      "  --tls-cert FILE        PEM certificate: serve HTTPS (with --tls-key)\n"
      "  --tls-key FILE         PEM private key of that certificate\n"
#endif
      "  --verbose              log each request on stderr (also SELVARO_VERBOSE=1)\n"
      "  --help                 show this text\n",
      SELVARO_DOCSVC_PORT, SELVARO_PAGE_ORIGIN);
}

bool parse_count(const std::string& text, unsigned* out) {
  char* end = nullptr;
  unsigned long n = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end || n == 0 || n > 1000000) return false;
  *out = static_cast<unsigned>(n);
  return true;
}

bool parse_listen(const std::string& text, ServiceOptions& options) {
  std::string host, port;
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  char* end = nullptr;
  long n = std::strtol(port.c_str(), &end, 10);
  if (host.empty() || port.empty() || *end || n < 0 || n > 65535) return false;
  options.host = host;
  options.port = static_cast<std::uint16_t>(n);
  return true;
}

// 0: go on; otherwise the exit status.
int parse_arguments(int argc, char** argv, ServiceOptions& options) {
  options.port = SELVARO_DOCSVC_PORT;
  bool origins_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "selvaro-docsvc: %s needs a value\n", arg.c_str());
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      print_help();
      return -1;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--listen") {
      if (!value(&v)) return 2;
      if (!parse_listen(v, options)) {
        std::fprintf(stderr, "selvaro-docsvc: --listen wants HOST:PORT, got \"%s\"\n", v.c_str());
        return 2;
      }
    } else if (arg == "--data") {
      if (!value(&options.data_dir)) return 2;
    } else if (arg == "--allow-origin") {
      if (!value(&v)) return 2;
      if (!origins_given) options.allowed_origins.clear();
      origins_given = true;
      options.allowed_origins.push_back(v);
    } else if (arg == "--watch-lock") {
      if (!value(&options.watch_lock_file)) return 2;
    } else if (arg == "--allow-host") {
      if (!value(&v)) return 2;
      options.allowed_hosts.push_back(v);
    } else if (arg == "--memory-budget" || arg == "--max-connections" ||
               arg == "--max-connections-per-address") {
      if (!value(&v)) return 2;
      unsigned* target = arg == "--memory-budget"     ? &options.memory_budget_mb
                         : arg == "--max-connections" ? &options.max_connections
                                                      : &options.max_connections_per_address;
      if (!parse_count(v, target)) {
        std::fprintf(stderr, "selvaro-docsvc: %s wants a positive number, got \"%s\"\n", arg.c_str(), v.c_str());
        return 2;
      }
#ifdef SELVARO_DOCSVC_HAS_MANAGE
    } else if (arg == "--updates") {
      if (!value(&options.updates_dir)) return 2;
    } else if (arg == "--tls-cert") {
      if (!value(&options.tls_cert_file)) return 2;
    } else if (arg == "--tls-key") {
      if (!value(&options.tls_key_file)) return 2;
#endif
    } else {
      std::fprintf(stderr, "selvaro-docsvc: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
  }
  if (const char* verbose = std::getenv("SELVARO_VERBOSE"); verbose && *verbose && std::string(verbose) != "0")
    options.verbose = true;
  if (!origins_given) options.allowed_origins = {SELVARO_PAGE_ORIGIN};
  if (options.data_dir.empty()) options.data_dir = default_data_dir();
  if (options.tls_cert_file.empty() != options.tls_key_file.empty()) {
    std::fprintf(stderr, "selvaro-docsvc: --tls-cert and --tls-key go together\n");
    return 2;
  }
  return 0;
}

bool read_text(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

// Read by the lock watcher's stop callback, which takes no state.
bool verbose_stop = false;

}  // namespace

int main(int argc, char** argv) {
  ServiceOptions options;
  if (int status = parse_arguments(argc, argv, options)) return status < 0 ? 0 : status;
  docsvc::tune_process();

  // Block the stop signals in every thread (libmicrohttpd's inherit the
  // mask); the main thread waits for them with sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto store = docsvc::TemplateStore::open(options.data_dir);
  if (!store) {
    std::fprintf(stderr, "selvaro-docsvc: %s\n", store.error().message.c_str());
    return 1;
  }
  if (!store.value()->problem().empty())
    std::fprintf(stderr, "selvaro-docsvc: %s; serving the standard templates only\n",
                 store.value()->problem().c_str());

  docsvc::Router router;
  docsvc::register_core_routes(router, *store.value());
  docsvc::register_service_identity(router, SELVARO_VERSION);
#ifdef SELVARO_DOCSVC_HAS_MANAGE
  docsvc::register_manage_routes(router, *store.value(), options);
#endif

  docsvc::ServerConfig config;
  config.host = options.host;
  config.port = options.port;
  config.allowed_origins = options.allowed_origins;
  config.allowed_hosts = options.allowed_hosts;
  config.log_requests = options.verbose;
  config.limits.memory_budget = std::size_t{options.memory_budget_mb} << 20;
  config.limits.connection_limit = options.max_connections;
  config.limits.per_address_limit = options.max_connections_per_address;
  if (!options.tls_cert_file.empty()) {
    if (!read_text(options.tls_cert_file, &config.tls_cert_pem) ||
        !read_text(options.tls_key_file, &config.tls_key_pem)) {
      std::fprintf(stderr, "selvaro-docsvc: cannot read the TLS certificate or key\n");
      return 1;
    }
  }
  docsvc::HttpServer server(config, router);
  if (auto started = server.start(); !started) {
    std::fprintf(stderr, "selvaro-docsvc: %s\n", started.error().message.c_str());
    return 1;
  }
  if (!options.watch_lock_file.empty()) {
    // The stop signal the main thread waits for, sent to this process.
    verbose_stop = options.verbose;
    const std::string problem = docsvc::watch_window_lock(options.watch_lock_file, [] {
      if (verbose_stop) std::fprintf(stderr, "selvaro-docsvc: no window holds the lock any more\n");
      kill(getpid(), SIGTERM);
    });
    if (!problem.empty()) {
      std::fprintf(stderr, "selvaro-docsvc: %s\n", problem.c_str());
      server.stop();
      return 1;
    }
  }
  std::fprintf(stderr, "selvaro-docsvc: serving on %s://%s:%u, data in %s\n",
               config.tls_cert_pem.empty() ? "http" : "https", options.host.c_str(), server.port(),
               options.data_dir.c_str());

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  if (options.verbose) std::fprintf(stderr, "selvaro-docsvc: stopping (signal %d)\n", signal_number);
  server.stop();
  return 0;
}
