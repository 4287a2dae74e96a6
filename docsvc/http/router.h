// The route table of the document service.
//
// A route is a method and a path pattern made of segments: a literal segment
// matches itself (compared after URI decoding), "{name}" captures one
// segment, and a final "{name*}" captures every remaining segment (possibly
// none). When several routes match, the one with a literal segment at the
// earliest position where they differ wins, so "/api/templates/custom" is
// taken before "/api/templates/{key}" whatever the order of registration.
// Groups of routes are registered by functions in other files (the core
// endpoints, the template management endpoints) on one Router.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_types.h"

namespace docsvc {

// Captured path segments by name; a "{name*}" capture is its segments
// joined with "/" (each still decoded) and also available in `rest`.
struct RouteParams {
  std::map<std::string, std::string> values;
  std::vector<std::string> rest;

  const std::string& get(const std::string& name) const;
};

using Handler = std::function<Response(const Request&, const RouteParams&)>;

struct RouteOptions {
  // Largest body this route accepts; 0 keeps the server's default.
  std::size_t max_body = 0;
  // Memory reserved before the body is read: this many bytes per body byte
  // (the body itself and what parsing it builds)...
  std::size_t memory_per_body_byte = 4;
  // ...and this much besides, for the work the handler does.
  std::size_t working_memory = 0;
};

class Router {
 public:
  // Adds a route. `pattern` starts with "/", e.g. "/api/templates/{key}/download".
  void add(std::string method, std::string_view pattern, Handler handler,
           RouteOptions options = {});

  struct Match {
    const Handler* handler = nullptr;  // nullptr: no route for this method and path
    RouteParams params;
    RouteOptions options;
    bool path_known = false;  // some route has this path under another method
  };
  // The best route for a method and decoded path segments.
  Match find(std::string_view method, const std::vector<std::string>& segments) const;

  // Runs the matching handler, or answers 404/405 as JSON.
  Response dispatch(const Request& request) const;

 private:
  struct Segment {
    enum Kind { literal, capture, capture_rest } kind;
    std::string text;
  };
  struct Route {
    std::string method;
    std::vector<Segment> segments;
    Handler handler;
    RouteOptions options;
  };
  static bool match(const Route& route, const std::vector<std::string>& segments,
                    RouteParams* params);
  static bool more_specific(const Route& a, const Route& b);

  std::vector<Route> routes_;
};

}  // namespace docsvc
