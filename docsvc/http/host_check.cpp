// Host header names and ports; see host_check.h.
#include "http/host_check.h"

#include <arpa/inet.h>

#include <charconv>

#include "common/ascii_lower.h"

namespace docsvc {

namespace {

// inet_pton takes only IPv4 dotted text or IPv6 text; the buffer fits either.
bool is_ip_address(const std::string& text) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

struct HostValue {
  std::string name;
  std::optional<std::uint16_t> port;
};

// "[::1]:8080" -> "::1", 8080; "Example" -> "example", none. Nothing for a
// value that is not host[:port]: an empty name, an unclosed bracket, a
// port that is not a number from 1 to 65535, a "host:port" with more after.
std::optional<HostValue> parse_host(std::string_view value) {
  HostValue out;
  std::string_view rest;
  if (!value.empty() && value.front() == '[') {
    const std::size_t close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // "[::1]:8080" gives name "::1" and rest ":8080"; "[::1]x" leaves rest "x", refused below.
    out.name = selvaro::ascii_lower(value.substr(1, close - 1));
    rest = value.substr(close + 1);
  } else {
    // The first colon splits name from port, so an unbracketed IPv6 value such as "::1" has an
    // empty name and is refused.
    const std::size_t colon = value.find(':');
    out.name = selvaro::ascii_lower(value.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon);
  }
  if (out.name.empty()) return std::nullopt;
  for (char c : out.name)
    if (c == ' ' || c == '\t' || c == '/' || c == '@' || c == '[' || c == ']') return std::nullopt;
  if (rest.empty()) return out;
  if (rest.front() != ':' || rest.size() == 1) return std::nullopt;
  rest.remove_prefix(1);
  unsigned port = 0;
  // The whole rest must be digits: "80a", "0" and "70000" are refused.
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
  if (error != std::errc() || end != rest.data() + rest.size() || port == 0 || port > 65535) return std::nullopt;
  out.port = static_cast<std::uint16_t>(port);
  return out;
}

}  // namespace

HostCheck::HostCheck(std::string_view listen_host, std::vector<std::string> extra_names) {
  std::string listen = selvaro::ascii_lower(listen_host);
  // A wildcard address adds no name; then only extra names and IP literals on the listening port
  // pass.
  if (listen == "0.0.0.0" || listen == "::") {
    any_address_ = true;
  } else {
    names_.push_back({listen, std::nullopt});
    if (listen.starts_with("127.") || listen == "::1") names_.push_back({"localhost", std::nullopt});
  }
  // An extra name that parse_host rejects is dropped without notice.
  for (const std::string& name : extra_names)
    if (std::optional<HostValue> parsed = parse_host(name)) names_.push_back({parsed->name, parsed->port});
}

HostCheck::Verdict HostCheck::check(std::string_view host, std::uint16_t port) const {
  const std::optional<HostValue> value = parse_host(host);
  if (!value) return Verdict::malformed;
  for (const Name& name : names_) {
    if (name.host != value->name) continue;
    // Example, listening on 8080: name "docs" with no port takes "docs" and "docs:8080"; name
    // "docs:8443" takes "docs" and "docs:8443" but not "docs:8080".
    const std::uint16_t wanted = name.port.value_or(port);
    if (!value->port || *value->port == wanted) return Verdict::served;
  }
  if (any_address_ && is_ip_address(value->name) && (!value->port || *value->port == port)) return Verdict::served;
  return Verdict::other;
}

}  // namespace docsvc
