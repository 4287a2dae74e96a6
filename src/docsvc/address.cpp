// Parsing the document service's base address; see address.h.
#include "src/docsvc/address.h"

#include <charconv>

#include "common/loopback.h"

namespace selvaro {

bool DocsvcAddress::loopback() const { return is_loopback_host(host); }

std::string DocsvcAddress::listen_text() const {
  const std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
  return shown + ":" + std::to_string(port);
}

std::string DocsvcAddress::base_url() const { return scheme + "://" + listen_text(); }

std::optional<DocsvcAddress> parse_docsvc_address(std::string_view base) {
  DocsvcAddress address;
  const std::size_t separator = base.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  address.scheme = std::string(base.substr(0, separator));
  if (address.scheme == "http") {
    address.port = 80;
  } else if (address.scheme == "https") {
    address.port = 443;
  } else {
    return std::nullopt;
  }
  std::string_view authority = base.substr(separator + 3);
  if (authority.ends_with('/')) authority.remove_suffix(1);
  if (authority.empty() || authority.find_first_of("/?#@ ") != std::string_view::npos) return std::nullopt;

  std::string_view port_text;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    address.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
      if (port_text.empty()) return std::nullopt;
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    address.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      if (port_text.empty()) return std::nullopt;
    }
    if (address.host.empty() || address.host.find(':') != std::string::npos) return std::nullopt;
  }
  if (!port_text.empty()) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (error != std::errc() || end != port_text.data() + port_text.size() || value == 0 || value > 65535) {
      return std::nullopt;
    }
    address.port = static_cast<std::uint16_t>(value);
  }
  return address;
}

}  // namespace selvaro
