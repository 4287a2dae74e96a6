// The Host header against the names the service answers to.
//
// A web page on any site can have its own name resolve to 127.0.0.1 (DNS
// rebinding) and then read the service as a same-origin page, without any
// CORS grant. Such a request carries the page's name in Host, so only the
// address the service listens on, "localhost" for a loopback address, and
// the names given with --allow-host are taken. A service listening on every
// address (0.0.0.0, ::) takes any IP address as the host, and names only
// when given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace docsvc {

class HostCheck {
 public:
  HostCheck(std::string_view listen_host, std::vector<std::string> extra_names);

  // `host` is the Host header's value (a name or address, maybe with a port).
  bool allows(std::string_view host) const;

 private:
  std::vector<std::string> names_;  // lower case, IPv6 without brackets
  bool any_address_ = false;
};

}  // namespace docsvc
