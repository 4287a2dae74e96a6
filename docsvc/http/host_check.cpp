// Host header names; see host_check.h.
#include "http/host_check.h"

#include <arpa/inet.h>

#include <algorithm>

#include "common/ascii_lower.h"

namespace docsvc {

namespace {

bool is_ip_address(const std::string& text) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// The name part of a Host value: "[::1]:8080" -> "::1", "Example:80" -> "example".
std::string host_name(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return {};
    return selvaro::ascii_lower(host.substr(1, close - 1));
  }
  std::size_t colon = host.rfind(':');
  return selvaro::ascii_lower(colon == std::string_view::npos ? host : host.substr(0, colon));
}

}  // namespace

HostCheck::HostCheck(std::string_view listen_host, std::vector<std::string> extra_names) {
  std::string listen = selvaro::ascii_lower(listen_host);
  if (listen == "0.0.0.0" || listen == "::") {
    any_address_ = true;
  } else {
    names_.push_back(listen);
    if (listen.starts_with("127.") || listen == "::1") names_.push_back("localhost");
  }
  for (std::string& name : extra_names) names_.push_back(host_name(name));
}

bool HostCheck::allows(std::string_view host) const {
  std::string name = host_name(host);
  if (name.empty()) return false;
  if (any_address_ && is_ip_address(name)) return true;
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

}  // namespace docsvc
