// The document service's address as the page calls it (the build setting
// SELVARO_API_BASE, "http://HOST:PORT"), and whether the shell may start the
// local service there: only a plain-http loopback address is ours to serve.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selvaro {

struct DocsvcAddress {
  std::string scheme;  // "http" or "https"
  std::string host;    // without IPv6 brackets
  std::uint16_t port = 0;

  bool loopback() const;
  // "HOST:PORT" as selvaro-docsvc --listen takes it ([::1]:PORT for IPv6).
  std::string listen_text() const;
  std::string base_url() const;
};

// Parses "SCHEME://HOST[:PORT][/]"; nothing for anything else (a path, user
// information, a bad port). The port defaults to the scheme's.
std::optional<DocsvcAddress> parse_docsvc_address(std::string_view base);

}  // namespace selvaro
