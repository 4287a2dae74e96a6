// The CORS rules; see cors.h.
#include "http/cors.h"

#include <algorithm>

#include "common/ascii_lower.h"

namespace docsvc {

namespace {

// Sent as Access-Control-Allow-Methods on a granted preflight; the check in preflight() compares
// the requested method exactly against the same five names, so "get" is refused.
constexpr std::string_view allowed_methods = "GET, POST, PUT, DELETE, OPTIONS";
// The page sends only Content-Type of its own; anything else is refused.
constexpr std::string_view allowed_headers[] = {"content-type"};

// The requested name is lowered first, so "Content-Type" and "CONTENT-TYPE" both pass. The list
// holds one entry, so any other requested header fails the preflight.
bool header_allowed(std::string_view name) {
  const std::string lowered = selvaro::ascii_lower(name);
  return std::find(std::begin(allowed_headers), std::end(allowed_headers), lowered) !=
         std::end(allowed_headers);
}

}  // namespace

CorsPolicy::CorsPolicy(std::vector<std::string> allowed_origins)
    : allowed_(std::move(allowed_origins)) {}

// Whole-string, case-sensitive equality: an origin that differs by a trailing slash or letter case
// is not allowed.
bool CorsPolicy::allows(std::string_view origin) const {
  return std::find(allowed_.begin(), allowed_.end(), origin) != allowed_.end();
}

// Both headers must be present. An OPTIONS request without them is routed like any other request.
bool CorsPolicy::is_preflight(const Request& request) {
  return request.method == "OPTIONS" && request.header("origin") &&
         request.header("access-control-request-method");
}

Response CorsPolicy::preflight(const Request& request) const {
  // Dereferenced unchecked: callers must first see is_preflight() answer true, as answer() does.
  const std::string& origin = *request.header("origin");
  const std::string& method = *request.header("access-control-request-method");
  Response r;
  // Vary is copied onto the 403 answers below as well, so a cached refusal is never reused for
  // another origin.
  r.headers.emplace_back("Vary", "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
  if (!allows(origin)) {
    Response refused = Response::error(403, "Nguồn gọi không được phép truy cập dịch vụ văn bản.");
    refused.headers = r.headers;
    return refused;
  }
  static constexpr std::string_view methods[] = {"GET", "POST", "PUT", "DELETE", "OPTIONS"};
  bool method_ok = std::find(std::begin(methods), std::end(methods), method) != std::end(methods);
  bool headers_ok = true;
  // Example: "Content-Type, X-Token" is split at commas and trimmed of spaces; "Content-Type"
  // passes, "X-Token" fails, giving 403. Empty items from ",," or a trailing comma are skipped.
  if (const std::string* requested = request.header("access-control-request-headers")) {
    std::string_view list = *requested;
    while (!list.empty()) {
      std::size_t comma = list.find(',');
      std::string_view item = list.substr(0, comma);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      if (!item.empty() && !header_allowed(item)) headers_ok = false;
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
  if (!method_ok || !headers_ok) {
    Response refused = Response::error(403, "Yêu cầu không được phép truy cập dịch vụ văn bản.");
    refused.headers = r.headers;
    return refused;
  }
  r.status = 204;
  r.headers.emplace_back("Access-Control-Allow-Origin", origin);
  r.headers.emplace_back("Access-Control-Allow-Methods", std::string(allowed_methods));
  // Only Content-Type is granted, whatever was asked, since any other requested name was refused
  // above. Max-Age 600 lets the browser reuse this grant for 600 seconds.
  r.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
  r.headers.emplace_back("Access-Control-Max-Age", "600");
  return r;
}

bool CorsPolicy::may_send(const Request& request) const {
  // GET, HEAD and OPTIONS pass whatever their Origin. A POST without Origin passes; one from an
  // unlisted origin is refused.
  if (request.method == "GET" || request.method == "HEAD" || request.method == "OPTIONS") return true;
  const std::string* origin = request.header("origin");
  return !origin || allows(*origin);
}

void CorsPolicy::decorate(const Request& request, Response& response) const {
  response.headers.emplace_back("Vary", "Origin");
  const std::string* origin = request.header("origin");
  // An unlisted or absent origin gets only Vary and no grant, so the browser withholds the answer
  // from the page.
  if (!origin || !allows(*origin)) return;
  response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
  if (response.exposes_content_disposition)
    response.headers.emplace_back("Access-Control-Expose-Headers", "Content-Disposition");
}

}  // namespace docsvc
