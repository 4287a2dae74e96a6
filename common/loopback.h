// Whether a host names this machine only: "localhost", 127.0.0.0/8 written
// as a dotted quad, or ::1. Both programs decide it here: the shell before it
// starts a service of its own at an address, the service before it asks the
// kernel who its clients are.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <string_view>

namespace selvaro {

inline bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace selvaro
