// Route matching and dispatch; see router.h for the matching rules.
#include "http/router.h"

#include <utility>

namespace docsvc {

namespace {

std::vector<std::string> split_pattern(std::string_view pattern) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  if (!pattern.empty() && pattern[0] == '/') pos = 1;
  while (pos <= pattern.size()) {
    std::size_t slash = pattern.find('/', pos);
    if (slash == std::string_view::npos) slash = pattern.size();
    out.emplace_back(pattern.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

}  // namespace

const std::string& RouteParams::get(const std::string& name) const {
  static const std::string empty;
  auto it = values.find(name);
  return it == values.end() ? empty : it->second;
}

void Router::add(std::string method, std::string_view pattern, Handler handler,
                 RouteOptions options) {
  Route route{std::move(method), {}, std::move(handler), options};
  for (auto& text : split_pattern(pattern)) {
    if (text.size() > 3 && text.front() == '{' && text.ends_with("*}"))
      route.segments.push_back({Segment::capture_rest, text.substr(1, text.size() - 3)});
    else if (text.size() > 2 && text.front() == '{' && text.back() == '}')
      route.segments.push_back({Segment::capture, text.substr(1, text.size() - 2)});
    else
      route.segments.push_back({Segment::literal, text});
  }
  routes_.push_back(std::move(route));
}

bool Router::match(const Route& route, const std::vector<std::string>& segments,
                   RouteParams* params) {
  RouteParams found;
  std::size_t i = 0;
  for (; i < route.segments.size(); ++i) {
    const Segment& seg = route.segments[i];
    if (seg.kind == Segment::capture_rest) {
      std::string joined;
      for (std::size_t j = i; j < segments.size(); ++j) {
        if (j > i) joined += '/';
        joined += segments[j];
        found.rest.push_back(segments[j]);
      }
      found.values[seg.text] = joined;
      if (params) *params = std::move(found);
      return true;
    }
    if (i >= segments.size()) return false;
    if (seg.kind == Segment::literal) {
      if (seg.text != segments[i]) return false;
    } else {
      // An empty segment ("/api/templates/") names nothing.
      if (segments[i].empty()) return false;
      found.values[seg.text] = segments[i];
    }
  }
  if (i != segments.size()) return false;
  if (params) *params = std::move(found);
  return true;
}

bool Router::more_specific(const Route& a, const Route& b) {
  std::size_t n = std::min(a.segments.size(), b.segments.size());
  for (std::size_t i = 0; i < n; ++i) {
    bool a_literal = a.segments[i].kind == Segment::literal;
    bool b_literal = b.segments[i].kind == Segment::literal;
    if (a_literal != b_literal) return a_literal;
    bool a_rest = a.segments[i].kind == Segment::capture_rest;
    bool b_rest = b.segments[i].kind == Segment::capture_rest;
    if (a_rest != b_rest) return b_rest;
  }
  return a.segments.size() > b.segments.size();
}

Router::Match Router::find(std::string_view method,
                           const std::vector<std::string>& segments) const {
  Match result;
  const Route* best = nullptr;
  for (const Route& route : routes_) {
    if (!match(route, segments, nullptr)) continue;
    if (route.method != method) {
      result.path_known = true;
      continue;
    }
    if (!best || more_specific(route, *best)) best = &route;
  }
  if (best) {
    match(*best, segments, &result.params);
    result.handler = &best->handler;
    result.options = best->options;
    result.path_known = true;
  }
  return result;
}

Response Router::dispatch(const Request& request) const {
  Match found = find(request.method, request.segments);
  if (found.handler) return (*found.handler)(request, found.params);
  if (found.path_known)
    return Response::error(405, "Phương thức không được hỗ trợ cho địa chỉ này.");
  return Response::error(404, "Không tìm thấy địa chỉ yêu cầu trên dịch vụ văn bản.");
}

}  // namespace docsvc
