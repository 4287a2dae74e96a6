// The download of a found update: https only, status checked, and only bytes
// that verify against the configured key come back.
#include <gtest/gtest.h>

#include "framework/services/updater/update_download.h"
#include "minisign_fixture.h"

namespace {

using updates_test::base64;

// A fake feed that hands back the same stored reply for every request and records the Accept value
// of each call, so a row can check how many requests were made and what they asked for.
struct OnePackageFeed {
  fw::HttpReply reply;
  std::vector<std::string> accepts;
  fw::HttpGet get() {
    // The getter captures `this`, so the feed must outlive it; in the test both live only for one
    // turn of the loop.
    return [this](const std::string&, std::string_view accept) -> fw::Result<fw::HttpReply> {
      accepts.emplace_back(accept);
      return reply;
    };
  }
};

// Each row is run against its own fake feed: the package is `package`, `good` is its signature by
// the key that `pubkey` names, and `foreign` signs the same bytes with a second key, so that only
// the key differs.
TEST(UpdateDownload, Cases) {
  const updates_test::SigningKey key = updates_test::make_signing_key();
  const updates_test::SigningKey other = updates_test::make_signing_key();
  const std::string package = "#!/bin/sh\necho new version\n";
  const std::string pubkey = base64(updates_test::public_key_file(key));
  const std::string good = base64(updates_test::signature_file(key, package));
  const std::string foreign = base64(updates_test::signature_file(other, package));

  struct Row {
    const char* name;
    std::string url;
    fw::HttpReply reply;
    std::string signature;
    const char* error;  // nullptr: the bytes come back
    std::size_t requests;
  };
  // `requests` is 1 for every row except plain http, where the URL is refused before the feed is
  // asked; the 404 row still carries the package bytes, so the status alone must cause the
  // refusal, and the altered row adds one space to the body.
  const Row rows[] = {
      {"verified", "https://f/p.run", {200, package}, good, nullptr, 1},
      {"other success status", "https://f/p.run", {203, package}, good, nullptr, 1},
      {"not found", "https://f/p.run", {404, package}, good, "Download request failed with status: 404", 1},
      {"server error", "https://f/p.run", {500, ""}, good, "Download request failed with status: 500", 1},
      {"signed by another key", "https://f/p.run", {200, package}, foreign, "another key", 1},
      {"altered in transit", "https://f/p.run", {200, package + " "}, good, "not valid", 1},
      {"signature not base64", "https://f/p.run", {200, package}, "%%%", "not valid base64", 1},
      {"plain http package", "http://f/p.run", {200, package}, good, "must use https", 0},
  };
  for (const Row& row : rows) {
    // A new feed for each row, so `accepts` holds only this row's calls.
    OnePackageFeed feed{row.reply, {}};
    auto bytes = fw::download_verified_package({row.url, row.signature}, pubkey, feed.get());
    EXPECT_EQ(feed.accepts.size(), row.requests) << row.name;
    if (row.requests) {
      EXPECT_EQ(feed.accepts[0], "application/octet-stream");
    }
    // A row without an error must return exactly the package bytes; otherwise the error only has
    // to contain the row's fragment, not equal it.
    if (!row.error) {
      ASSERT_TRUE(bytes.ok()) << row.name << ": " << bytes.error();
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), package);
    } else {
      ASSERT_FALSE(bytes.ok()) << row.name;
      EXPECT_NE(bytes.error().find(row.error), std::string::npos) << row.name << ": " << bytes.error();
    }
  }
}

}  // namespace
