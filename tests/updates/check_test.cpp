// The update check against a scripted feed: which endpoints are asked, what
// each answer means, and when an update is offered.
#include <gtest/gtest.h>

#include <map>

#include "framework/services/updater/update_check.h"

namespace {

// One recorded call: the URL and the Accept value it was asked with.
struct Request {
  std::string url;
  std::string accept;
};

// Answers per URL; a URL without an answer gets no HTTP answer at all.
struct ScriptedFeed {
  // Answers are keyed by the exact URL string.
  std::map<std::string, fw::HttpReply> replies;
  std::vector<Request> requests;

  fw::HttpGet get() {
    // The lambda captures this, so the ScriptedFeed must outlive every use of what get() returns.
    // An unscripted URL yields an Error containing "refused".
    return [this](const std::string& url, std::string_view accept) -> fw::Result<fw::HttpReply> {
      requests.push_back({url, std::string(accept)});
      const auto it = replies.find(url);
      if (it == replies.end()) return fw::Error{"error sending request for url (" + url + "): refused"};
      return it->second;
    };
  }
};

// The target is a platform, an architecture and a bundle type; platform_keys turns it into the
// keys tried in the release's platforms.
const fw::UpdateTarget kTarget{"linux", "x86_64", "run"};
const std::string kFeed = "https://updates.example/updates/latest.json";

// The running version is 0.1.2; the parse result is dereferenced without a check.
fw::SemanticVersion running() { return *fw::parse_semantic_version("0.1.2"); }

// The default platform key matches the second key that platform_keys gives for kTarget.
std::string release_json(const std::string& version, const std::string& platforms_key = "linux-x86_64") {
  return R"({"version": ")" + version + R"(", "notes": "n", "platforms": {")" + platforms_key +
         R"(": {"url": "https://updates.example/p.run", "signature": "c2ln"}}})";
}

TEST(UpdateCheck, OffersOnlyNewerVersions) {
  struct Row {
    const char* offered;
    bool is_update;
  };
  // Under semantic version precedence, 0.1.3-beta.1 is above 0.1.2 and 0.1.2-rc.1 is below it,
  // while build metadata such as +rebuild.1 is ignored, so that release counts as the same
  // version.
  const Row rows[] = {{"0.1.3", true},  {"0.1.3-beta.1", true}, {"1.0.0", true},
                      {"0.1.2", false}, {"0.1.2-rc.1", false},  {"0.1.1", false},
                      {"0.1.2+rebuild.1", false}};
  for (const Row& row : rows) {
    ScriptedFeed feed;
    feed.replies[kFeed] = {200, release_json(row.offered)};
    auto result = fw::check_for_update({kFeed}, running(), kTarget, feed.get());
    ASSERT_TRUE(result.ok()) << row.offered << ": " << result.error();
    // An ok result holding no value means the check worked and nothing newer is offered.
    ASSERT_EQ(result->has_value(), row.is_update) << row.offered;
    if (row.is_update) {
      EXPECT_EQ((*result)->version, row.offered);
      EXPECT_EQ((*result)->current_version, "0.1.2");
      EXPECT_EQ((*result)->notes, "n");
      EXPECT_EQ((*result)->package.url, "https://updates.example/p.run");
      EXPECT_EQ((*result)->package.signature, "c2ln");
    }
  }
}

TEST(UpdateCheck, AsksTheFeedForJson) {
  ScriptedFeed feed;
  feed.replies[kFeed] = {200, release_json("0.1.3")};
  ASSERT_TRUE(fw::check_for_update({kFeed}, running(), kTarget, feed.get()).ok());
  ASSERT_EQ(feed.requests.size(), 1u);
  EXPECT_EQ(feed.requests[0].url, kFeed);  // the configured address as it is, no query
  EXPECT_EQ(feed.requests[0].accept, "application/json");
}

TEST(UpdateCheck, NoContentEndsTheCheckWithoutAskingFurther) {
  ScriptedFeed feed;
  // A 204 ends the check with no update, so the second endpoint, which offers 9.0.0, is never
  // asked.
  feed.replies[kFeed] = {204, ""};
  feed.replies["https://second.example/latest.json"] = {200, release_json("9.0.0")};
  auto result = fw::check_for_update({kFeed, "https://second.example/latest.json"}, running(), kTarget, feed.get());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(feed.requests.size(), 1u);
}

TEST(UpdateCheck, BadStatusMovesToTheNextEndpoint) {
  ScriptedFeed feed;
  // A bad status is not an error by itself; the check moves on to the next endpoint.
  feed.replies[kFeed] = {404, "not here"};
  feed.replies["https://second.example/latest.json"] = {200, release_json("0.2.0")};
  auto result = fw::check_for_update({kFeed, "https://second.example/latest.json"}, running(), kTarget, feed.get());
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->version, "0.2.0");
}

TEST(UpdateCheck, Failures) {
  struct Row {
    const char* name;
    std::vector<std::string> endpoints;
    std::map<std::string, fw::HttpReply> replies;
    std::string error_part;
    std::size_t requests;
  };
  // A plain http endpoint anywhere in the list, in any letter case, fails before any request. Bad
  // statuses from every endpoint, or an empty list, give the generic fetch error. A transport
  // failure ends the check at once, with 1 request, unlike a bad status. Missing platform entries
  // fail even when the offered version is not newer.
  const Row rows[] = {
      {"plain http endpoint", {"http://updates.example/updates/latest.json"}, {},
       "The configured updater endpoint must use a secure protocol like `https`.", 0},
      {"one of several endpoints is plain http", {kFeed, "HTTP://x/latest.json"}, {{kFeed, {200, "{}"}}},
       "The configured updater endpoint must use a secure protocol like `https`.", 0},
      {"every endpoint answers badly", {kFeed, "https://b/l.json"}, {{kFeed, {500, ""}}, {"https://b/l.json", {302, ""}}},
       "Could not fetch a valid release JSON from the remote", 2},
      {"no endpoints", {}, {}, "Could not fetch a valid release JSON from the remote", 0},
      {"no answer", {kFeed, "https://b/l.json"}, {{"https://b/l.json", {200, release_json("0.2.0")}}},
       "refused", 1},
      {"not JSON", {kFeed}, {{kFeed, {200, "<html>"}}}, "not valid JSON", 1},
      // the platform lookup happens even when nothing newer is offered
      {"no entry for this platform, same version", {kFeed}, {{kFeed, {200, release_json("0.1.2", "windows-x86_64")}}},
       "None of the fallback platforms", 1},
      {"no entry for this platform, newer", {kFeed}, {{kFeed, {200, release_json("0.3.0", "windows-x86_64-nsis")}}},
       "None of the fallback platforms", 1},
  };
  for (const Row& row : rows) {
    ScriptedFeed feed;
    feed.replies = row.replies;
    auto result = fw::check_for_update(row.endpoints, running(), kTarget, feed.get());
    ASSERT_FALSE(result.ok()) << row.name;
    EXPECT_NE(result.error().find(row.error_part), std::string::npos) << row.name << ": " << result.error();
    EXPECT_EQ(feed.requests.size(), row.requests) << row.name;
  }
}

TEST(UpdateCheck, EndpointPlaceholders) {
  const fw::UpdateTarget target{"linux", "x86_64", "run"};
  // Placeholders are replaced and the version is percent-encoded, so "+" becomes %2B.
  EXPECT_EQ(fw::fill_endpoint("https://u/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}", "0.1.2-rc.1+b",
                              target),
            "https://u/linux/x86_64/0.1.2-rc.1%2Bb?k=run");
  // Percent-encoded braces are recognised in either letter case.
  EXPECT_EQ(fw::fill_endpoint("https://u/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d", "0.1.2", target),
            "https://u/linux/x86_64");
  EXPECT_EQ(fw::fill_endpoint(kFeed, "0.1.2", target), kFeed);
  // The key with the bundle type comes first, then the plain platform-architecture key.
  EXPECT_EQ(fw::platform_keys(target), (std::vector<std::string>{"linux-x86_64-run", "linux-x86_64"}));
}

}  // namespace

namespace {

// The HTTPS client itself refuses anything but https, before any connection.
TEST(UpdateFetch, SpeaksOnlyHttps) {
  struct Row {
    const char* url;
    bool https;
  };
  // The scheme is matched in any letter case, but "https:/u" with one slash and the empty string
  // are not https.
  const Row rows[] = {{"https://u/latest.json", true}, {"HTTPS://u/latest.json", true},
                      {"http://127.0.0.1:9/latest.json", false}, {"ftp://u/latest.json", false},
                      {"https:/u", false}, {"file:///etc/passwd", false}, {"", false}};
  for (const Row& row : rows) {
    EXPECT_EQ(fw::uses_https(row.url), row.https) << row.url;
    if (row.https) continue;
    // Every non-https address must be refused by https_get itself with an "only https is allowed"
    // error.
    fw::Result<fw::HttpReply> reply = fw::https_get(row.url, "application/json", {"test", ""});
    ASSERT_FALSE(reply.ok()) << row.url;
    EXPECT_NE(reply.error().find("only https is allowed"), std::string::npos) << reply.error();
  }
}

}  // namespace
