// Text rules without I/O: the extension table, signature sniffing, UTF-8
// repair and semantic versions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/assets/content_type.h"
#include "framework/semver.h"
#include "framework/assets/utf8_lossy.h"

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ContentType, ExtensionTable) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"a.bin", "application/octet-stream"}, {"a.css", "text/css"},   {"a.less", "text/css"},
      {"a.sass", "text/css"},                {"a.styl", "text/css"},  {"a.csv", "text/csv"},
      {"a.html", "text/html"},               {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},           {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},        {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},                {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},            {"a.txt", "text/plain"},
      {"a.png", "text/html"},                {"a.JS", "text/html"},   {"noext", "text/html"},
      {"a.tar.gz", "text/html"},             {"dir.d/file", "text/html"}, {"a.", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::content_type_for_extension(c.path), c.type) << c.path;
}

TEST(ContentType, SignaturesWinOverTheExtensionExceptForSvgAndPlainText) {
  const struct {
    const char* path;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"x.js", "<!DOCTYPE html><p>", "text/html"},
      {"x.js", "  \n<!doctype HTML>\n", "text/html"},
      {"x.css", "<html lang=vi>", "text/html"},
      {"x.js", "<!-- note -->", "text/html"},
      {"x.js", "var a = '<html>';", "text/javascript"},
      {"x.css", "body { }", "text/css"},
      {"x.js", "<htmlx>", "text/javascript"},
      {"x.json", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"x.txt", "%PDF-1.7", "application/pdf"},
      {"x.html", "GIF89a", "image/gif"},
      {"x.svg", "<!DOCTYPE html>", "image/svg+xml"},
      {"x.css", "\xef\xbb\xbf" "body{}", "text/css"},
      {"x", std::string("PK\x03\x04", 4), "application/zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::content_type_for(c.path, bytes_of(c.bytes)), c.type) << c.bytes;
}

TEST(Utf8Lossy, EveryMaximalBadSubsequenceBecomesOneReplacement) {
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"Thuế hồ sơ", "Thuế hồ sơ"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xC3", R},                            // truncated at the end
      {"\xE2\x82" "x", R + "x"},              // one maximal prefix, one replacement
      {"\xC0\xAF", R + R},                    // overlong: lead never valid
      {"\xED\xA0\x80", R + R + R},            // surrogate: lead then two strays
      {"\xF4\x90\x80\x80", R + R + R + R},    // beyond U+10FFFF
      {"\x80\x80", R + R},
      {"\xF0\x9F\x98", R},
      // Past the eight-byte ASCII steps, and right at their end.
      {"0123456789abcdef\xFF", "0123456789abcdef" + R},
      {"01234567\xC3\xA2" "89abcdefg", "01234567\xC3\xA2" "89abcdefg"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> out = fw::utf8_lossy(bytes_of(c.in));
    EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.in;
    EXPECT_EQ(fw::is_valid_utf8(bytes_of(c.in)), c.in == c.out) << c.in;
  }
}

TEST(SemanticVersion, ParsesStrictly) {
  const fw::Result<fw::SemanticVersion> v = fw::parse_semantic_version("0.1.2");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 1u);
  EXPECT_EQ(v->patch, 2u);
  EXPECT_EQ(v->pre_release, "");
  EXPECT_EQ(v->build, "");
  const fw::Result<fw::SemanticVersion> full = fw::parse_semantic_version("10.20.30-rc.1+build.5");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->pre_release, "rc.1");
  EXPECT_EQ(full->build, "build.5");
  for (const char* bad : {"", "0.1", "0.1.2.3", "v0.1.2", "01.1.2", "0.1.2-", "0.1.2-01", "0.1.2+", " 0.1.2",
                          "0.1.x", "0..2", "0.1.2-a..b", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(fw::parse_semantic_version(bad).ok()) << bad;
  }
}

}  // namespace
