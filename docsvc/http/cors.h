// CORS for the page's cross-origin calls, as the Fetch standard has it.
//
// Only an origin on the allow list is echoed in Access-Control-Allow-Origin
// (never "*"); every answer varies by Origin, so no cache hands one origin's
// answer to another. Preflight requests are answered here, before routing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/http_types.h"

namespace docsvc {

class CorsPolicy {
 public:
  explicit CorsPolicy(std::vector<std::string> allowed_origins);

  bool allows(std::string_view origin) const;
  // True for an OPTIONS request that carries Origin and Access-Control-Request-Method.
  static bool is_preflight(const Request& request);
  // The answer to a preflight: 204 with the grants, or 403 for another origin.
  Response preflight(const Request& request) const;
  // False for a request that can change something (not GET, HEAD or
  // OPTIONS) sent by a page of another origin: a form post or a multipart
  // upload needs no preflight, so without this any web page could change
  // the templates. Requests without Origin (not from a browser page) pass.
  bool may_send(const Request& request) const;
  // Adds Vary, and for an allowed origin the grant and the exposed header.
  void decorate(const Request& request, Response& response) const;

 private:
  std::vector<std::string> allowed_;
};

}  // namespace docsvc
