// The Host header against the names the service answers to.
//
// A web page on any site can have its own name resolve to 127.0.0.1 (DNS
// rebinding) and then read the service as a same-origin page, without any
// CORS grant. Such a request carries the page's name in Host, so only the
// address the service listens on, "localhost" for a loopback address, and
// the names given with --allow-host are taken. A service listening on every
// address (0.0.0.0, ::) takes any IP address as the host, and names only
// when given.
//
// The port must be the one the service listens on (or, for an --allow-host
// name given with a port, that port): "127.0.0.1:1" names another service.
// A Host without a port is taken, as raw clients write it; a port that is
// not a number, or a value that is not a host, is malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docsvc {

class HostCheck {
 public:
  enum class Verdict {
    served,     // one of ours
    other,      // a well-formed host that is not this service (421)
    malformed,  // not a host[:port] at all (400)
  };

  HostCheck(std::string_view listen_host, std::vector<std::string> extra_names);

  // `host` is the Host header's value; `port` the port the service listens on.
  Verdict check(std::string_view host, std::uint16_t port) const;

 private:
  struct Name {
    std::string host;                   // lower case, IPv6 without brackets
    std::optional<std::uint16_t> port;  // nothing: the listening port
  };
  std::vector<Name> names_;
  bool any_address_ = false;
};

}  // namespace docsvc
