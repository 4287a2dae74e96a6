// Route matching: literal segments win over captures, methods are told apart.
#include "http/router.h"

#include <gtest/gtest.h>

namespace {

using docsvc::Request;
using docsvc::Response;
using docsvc::RouteParams;

docsvc::Handler answer(std::string name) {
  return [name](const Request&, const RouteParams& p) {
    Response r;
    r.body = name + ":" + p.get("key") + p.get("path");
    return r;
  };
}

Request request(std::string method, std::vector<std::string> segments) {
  Request r;
  r.method = std::move(method);
  r.segments = std::move(segments);
  return r;
}

TEST(Router, MostSpecificRouteWinsWhateverTheOrder) {
  docsvc::Router router;
  router.add("POST", "/api/templates/{key}", answer("replace"));
  router.add("GET", "/api/templates/{key}/download", answer("download"));
  router.add("POST", "/api/templates/custom", answer("add"));
  router.add("GET", "/updates/{path*}", answer("feed"));
  struct Case {
    const char* method;
    std::vector<std::string> segments;
    int status;
    const char* body;
  } cases[] = {
      {"POST", {"api", "templates", "custom"}, 200, "add:"},
      {"POST", {"api", "templates", "qd/1"}, 200, "replace:qd/1"},
      {"GET", {"api", "templates", "k", "download"}, 200, "download:k"},
      {"GET", {"updates", "a", "b.json"}, 200, "feed:a/b.json"},
      {"DELETE", {"api", "templates", "custom"}, 405, nullptr},
      {"POST", {"api", "templates", ""}, 404, nullptr},
      {"GET", {"api", "nothing"}, 404, nullptr},
  };
  for (const Case& c : cases) {
    Response r = router.dispatch(request(c.method, c.segments));
    EXPECT_EQ(r.status, c.status) << c.method;
    if (c.body) EXPECT_EQ(r.body, c.body);
    else EXPECT_NE(r.body.find("\"error\""), std::string::npos);
  }
}

}  // namespace
