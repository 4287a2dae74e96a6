// Serving from the embedded-file table: the one-probe lookup, the path rules
// and fall-backs, content types, UTF-8 repair of pages, damaged records and
// the 500 answer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/embedded_files.h"
#include "framework/assets/asset_server.h"
#include "framework/assets/asset_table.h"
#include "framework/assets/brotli_unpack.h"

const fw::AssetTable& fixture_asset_table();

namespace {

constexpr const char* kOrigin = "selvaro://localhost";

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(FIXTURE_DIR) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string body_of(const fw::AssetResponse& r) { return std::string(r.body.begin(), r.body.end()); }

std::string header_of(const fw::AssetResponse& r, const std::string& name) {
  for (const auto& [key, value] : r.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

void expect_one_probe_for_every_key(const fw::AssetTable& table) {
  ASSERT_FALSE(table.records.empty());
  for (const fw::AssetRecord& record : table.records) {
    EXPECT_EQ(fw::find_asset(table, record.key), &record) << record.key;
    EXPECT_TRUE(fw::brotli_unpack(record.bytes).has_value()) << record.key;
  }
}

TEST(AssetTable, EveryKeyOfTheEmbeddedTableIsFoundWithOneProbe) {
  expect_one_probe_for_every_key(selvaro_embedded_files());
  for (const char* key : {"/index.html", "/app.js", "/style.css", "/templates.js", "/vendor/core.js",
                          "/mammoth.browser.min.js"}) {
    EXPECT_NE(fw::find_asset(selvaro_embedded_files(), key), nullptr) << key;
  }
}

TEST(AssetTable, EveryKeyOfTheFixtureIsFoundAndNearMissesAreNot) {
  const fw::AssetTable& table = fixture_asset_table();
  expect_one_probe_for_every_key(table);
  for (const char* key : {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/index.html ", "/sub"}) {
    EXPECT_EQ(fw::find_asset(table, key), nullptr) << key;
  }
  EXPECT_EQ(fw::find_asset(fw::AssetTable{}, "/index.html"), nullptr);
}

struct ServeCase {
  const char* url;
  const char* file;  // fixture file whose bytes are served
  const char* type;
};

TEST(AssetServing, PathsFallBacksAndContentTypes) {
  const ServeCase cases[] = {
      {"selvaro://localhost", "index.html", "text/html"},
      {"selvaro://localhost/", "index.html", "text/html"},
      {"selvaro://localhost/index.html", "index.html", "text/html"},
      {"selvaro://localhost/templates.js?v=1.1", "templates.js", "text/javascript"},
      {"selvaro://localhost/templates.js#v=1.1", "templates.js", "text/javascript"},
      {"selvaro://localhost/app.js/", "app.js", "text/javascript"},
      {"selvaro://localhost/style%2Ecss", "style.css", "text/css"},
      {"selvaro://localhost/style%2ecss", "style.css", "text/css"},
      // A missing script gets the page, typed by the page's own bytes.
      {"selvaro://localhost/missing.js", "index.html", "text/html"},
      {"selvaro://localhost/APP.JS", "index.html", "text/html"},
      // Name without a dot, answered by name + ".html": the last rule of the table.
      {"selvaro://localhost/page", "page.html", "text/html"},
      {"selvaro://localhost/sub", "sub/index.html", "text/html"},
      {"selvaro://localhost/sub/", "sub/index.html", "text/html"},
      {"selvaro://localhost/./sub//index.html", "sub/index.html", "text/html"},
      {"selvaro://localhost/sub%5Cindex.html", "sub/index.html", "text/html"},
      {"selvaro://localhost/data.json", "data.json", "application/json"},
      {"selvaro://localhost/image.svg", "image.svg", "image/svg+xml"},
      {"selvaro://localhost/notes", "notes", "text/html"},
      // A byte-order mark says "text", which defers to the extension.
      {"selvaro://localhost/bom.css", "bom.css", "text/css"},
      // Another origin, or a host that merely begins like ours, is the bare origin.
      {"http://elsewhere/app.js", "index.html", "text/html"},
      {"selvaro://localhostx/app.js", "index.html", "text/html"},
  };
  for (const ServeCase& c : cases) {
    const fw::AssetResponse r = fw::serve_asset(fixture_asset_table(), c.url, kOrigin);
    EXPECT_EQ(r.status, 200) << c.url;
    EXPECT_EQ(r.content_type, c.type) << c.url;
    EXPECT_EQ(body_of(r), fixture(c.file)) << c.url;
    EXPECT_EQ(header_of(r, "Access-Control-Allow-Origin"), kOrigin) << c.url;
    EXPECT_EQ(header_of(r, "Content-Security-Policy"), "<absent>") << c.url;
  }
}

TEST(AssetServing, PagesAreSentAsValidUtf8WithReplacementCharacters) {
  const fw::AssetResponse r = fw::serve_asset(fixture_asset_table(), "selvaro://localhost/broken.html", kOrigin);
  EXPECT_EQ(body_of(r), "<p>bad \xEF\xBF\xBD\xEF\xBF\xBD bytes \xEF\xBF\xBD</p>\n");
  EXPECT_EQ(r.content_type, "text/html");
  // Valid pages pass byte for byte, Vietnamese included.
  const fw::AssetResponse index = fw::serve_asset(fixture_asset_table(), "selvaro://localhost/", kOrigin);
  EXPECT_EQ(body_of(index), fixture("index.html"));
}

TEST(AssetServing, ARecordThatFailsToDecompressFallsThrough) {
  const fw::AssetTable& table = fixture_asset_table();
  std::vector<fw::AssetRecord> records(table.records.begin(), table.records.end());
  static const std::uint8_t kGarbage[] = {0x1b, 0xff, 0x00, 0x13, 0x37};
  for (fw::AssetRecord& record : records) {
    if (record.key == "/page.html") record.bytes = kGarbage;
  }
  const fw::AssetTable damaged{table.displacements, records, table.hash_key};
  // "page" misses, "page.html" fails to decompress, "page/index.html" misses: the page.
  const fw::AssetResponse r = fw::serve_asset(damaged, "selvaro://localhost/page", kOrigin);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(body_of(r), fixture("index.html"));
}

TEST(AssetServing, WithoutAPageTheAnswerIs500AssetNotFound) {
  const fw::AssetTable& table = fixture_asset_table();
  std::vector<fw::AssetRecord> records(table.records.begin(), table.records.end());
  static const std::uint8_t kGarbage[] = {0x00};
  for (fw::AssetRecord& record : records) {
    if (record.key == "/index.html") record.bytes = kGarbage;
  }
  const fw::AssetTable no_page{table.displacements, records, table.hash_key};
  const struct {
    const char* url;
    const char* body;
  } cases[] = {
      {"selvaro://localhost/nothing/here.js?x=1", "asset not found: nothing/here.js"},
      {"selvaro://localhost/", "asset not found: index.html"},
      {"selvaro://localhost/%C3%A2m", "asset not found: \xC3\xA2m"},
  };
  for (const auto& c : cases) {
    const fw::AssetResponse r = fw::serve_asset(no_page, c.url, kOrigin);
    EXPECT_EQ(r.status, 500) << c.url;
    EXPECT_EQ(r.content_type, "text/plain") << c.url;
    EXPECT_EQ(body_of(r), c.body) << c.url;
    EXPECT_EQ(header_of(r, "Access-Control-Allow-Origin"), kOrigin) << c.url;
  }
  const fw::AssetResponse empty = fw::serve_asset(fw::AssetTable{}, "selvaro://localhost/app.js", kOrigin);
  EXPECT_EQ(empty.status, 500);
  EXPECT_EQ(body_of(empty), "asset not found: app.js");
}

TEST(BrotliUnpack, DamagedStreamsAreRefused) {
  const fw::AssetRecord* record = fw::find_asset(selvaro_embedded_files(), "/mammoth.browser.min.js");
  ASSERT_NE(record, nullptr);
  const auto whole = fw::brotli_unpack(record->bytes);
  ASSERT_TRUE(whole.has_value());
  EXPECT_GT(whole->size(), record->bytes.size());  // many 4096-byte output chunks
  EXPECT_FALSE(fw::brotli_unpack(record->bytes.first(record->bytes.size() / 2)).has_value());
  std::vector<std::uint8_t> trailing(record->bytes.begin(), record->bytes.end());
  trailing.push_back(0);
  EXPECT_FALSE(fw::brotli_unpack(trailing).has_value());
}

}  // namespace
