// The command-line settings of selvaro-docsvc, as every route group sees them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace docsvc {

struct ServiceOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::string data_dir;                      // holds the template store
  std::vector<std::string> allowed_origins;  // CORS
  std::vector<std::string> allowed_hosts;    // --allow-host: names the Host header may carry
  unsigned memory_budget_mb = 1024;          // --memory-budget
  unsigned max_connections = 1024;           // --max-connections
  unsigned max_connections_per_address = 256;  // --max-connections-per-address
  std::string updates_dir;                   // --updates: the update-feed folder, or empty
  std::string tls_cert_file;                 // --tls-cert (PEM)
  std::string tls_key_file;                  // --tls-key (PEM)
  std::string watch_lock_file;               // --watch-lock: stop once no window holds it
  bool verbose = false;                      // --verbose or SELVARO_VERBOSE: log each request
};

}  // namespace docsvc
