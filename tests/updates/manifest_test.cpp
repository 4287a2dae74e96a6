// The feed's update manifest: format checks and the platform's package.
#include <gtest/gtest.h>

#include "framework/services/updater/update_manifest.h"

namespace {

// The platform keys in order of preference; lookup tries them in this order, so the "-run" entry
// wins whenever both are present.
const std::vector<std::string> kKeys = {"linux-x86_64-run", "linux-x86_64"};

// No "-run" entry exists here, so the package comes from the "linux-x86_64" entry; the version is
// kept both as text and parsed, with minor 2 from "0.2.0".
TEST(UpdateManifest, ReadsAFullReply) {
  fw::Result<fw::UpdateRelease> release = fw::parse_update_release(R"({
    "version": "0.2.0", "notes": "Sửa lỗi xuất file", "pub_date": "2026-12-16T10:00:00Z",
    "platforms": {"linux-x86_64": {"url": "https://feed.example/a.run", "signature": "c2ln"}}})");
  ASSERT_TRUE(release.ok()) << release.error();
  EXPECT_EQ(release->version_text, "0.2.0");
  EXPECT_EQ(release->version.minor, 2u);
  EXPECT_EQ(release->notes, "Sửa lỗi xuất file");
  EXPECT_EQ(release->pub_date.value_or(""), "2026-12-16T10:00:00Z");
  fw::Result<fw::UpdatePackage> package = fw::select_update_package(*release, kKeys);
  ASSERT_TRUE(package.ok()) << package.error();
  EXPECT_EQ(package->url, "https://feed.example/a.run");
  EXPECT_EQ(package->signature, "c2ln");
}

// Without `version`, `name` gives the version, here with the pre-release part "rc.1"; with no
// `platforms` object, the top-level `url` and `signature` make the package, `notes` defaults to
// empty and `pub_date` stays unset.
TEST(UpdateManifest, NameStandsInForVersionAndOptionalFieldsMayBeAbsent) {
  fw::Result<fw::UpdateRelease> release =
      fw::parse_update_release(R"({"name": "1.0.0-rc.1", "url": "https://f/p", "signature": "s"})");
  ASSERT_TRUE(release.ok()) << release.error();
  EXPECT_EQ(release->version.pre_release, "rc.1");
  EXPECT_EQ(release->notes, "");
  EXPECT_FALSE(release->pub_date.has_value());
  fw::Result<fw::UpdatePackage> package = fw::select_update_package(*release, kKeys);
  ASSERT_TRUE(package.ok());
  EXPECT_EQ(package->url, "https://f/p");
}

// One malformed reply and a fragment its error text must contain.
struct BadReply {
  const char* body;
  const char* error_part;
};

// The rows go from JSON syntax to the top-level type, then the presence, type and form of
// `version` (a leading "v" and a missing patch part are both refused), then optional field types,
// then the date form, where a 29 February in a non-leap year fails, then `platforms`, and last the
// top-level `url` and `signature` that a reply without `platforms` must carry as an absolute URL.
TEST(UpdateManifest, InvalidRepliesNameTheFault) {
  const BadReply rows[] = {
      {"", "not valid JSON"},
      {"{\"version\": \"0.2.0\",", "not valid JSON"},
      {"[]", "not a JSON object"},
      {R"({"platforms": {}})", "`version` field was not set"},
      {R"({"version": 2, "platforms": {}})", "`version` field of the updater response is not a text"},
      {R"({"version": "v0.2.0", "platforms": {}})", "invalid semantic version"},
      {R"({"version": "0.2", "platforms": {}})", "invalid semantic version"},
      {R"({"version": "0.2.0", "notes": 5, "platforms": {}})", "`notes`"},
      {R"({"version": "0.2.0", "pub_date": "16/12/2026", "platforms": {}})", "RFC 3339"},
      {R"({"version": "0.2.0", "pub_date": "2026-02-29T10:00:00Z", "platforms": {}})", "RFC 3339"},
      {R"({"version": "0.2.0", "platforms": []})", "`platforms`"},
      {R"({"version": "0.2.0", "signature": "s"})", "the `url` field was not set on the updater response"},
      {R"({"version": "0.2.0", "url": "https://f/p"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "0.2.0", "url": "/relative/p", "signature": "s"})", "absolute URL"},
  };
  // A row passes when parsing fails and the error contains the fragment; the body and the full
  // error are printed otherwise.
  for (const BadReply& row : rows) {
    fw::Result<fw::UpdateRelease> release = fw::parse_update_release(row.body);
    ASSERT_FALSE(release.ok()) << row.body;
    EXPECT_NE(release.error().find(row.error_part), std::string::npos) << row.body << " -> " << release.error();
  }
}

// Each row only changes the `platforms` object, so the rows show which entry the key order picks
// and when none is usable.
TEST(UpdateManifest, PlatformLookupFollowsTheKeysInOrder) {
  struct Row {
    const char* platforms;
    const char* chosen_url;  // nullptr: no usable entry
  };
  const Row rows[] = {
      {R"({"linux-x86_64": {"url": "https://f/plain", "signature": "s"},
           "linux-x86_64-run": {"url": "https://f/run", "signature": "s"}})", "https://f/run"},
      {R"({"linux-x86_64": {"url": "https://f/plain", "signature": "s"}})", "https://f/plain"},
      // an entry without its signature is passed over for the next key
      {R"({"linux-x86_64-run": {"url": "https://f/run"},
           "linux-x86_64": {"url": "https://f/plain", "signature": "s"}})", "https://f/plain"},
      {R"({"linux-x86_64-run": "https://f/run"})", nullptr},
      {R"({"windows-x86_64-nsis": {"url": "https://f/setup.exe", "signature": "s"},
           "windows-x86_64": {"url": "https://f/setup.exe", "signature": "s"}})", nullptr},
      {R"({})", nullptr},
  };
  // Each object is wrapped in a minimal valid release, so parsing always succeeds and only the
  // lookup differs between rows.
  for (const Row& row : rows) {
    fw::Result<fw::UpdateRelease> release =
        fw::parse_update_release(std::string(R"({"version": "0.2.0", "platforms": )") + row.platforms + "}");
    ASSERT_TRUE(release.ok()) << release.error();
    fw::Result<fw::UpdatePackage> package = fw::select_update_package(*release, kKeys);
    if (row.chosen_url) {
      ASSERT_TRUE(package.ok()) << row.platforms << ": " << package.error();
      EXPECT_EQ(package->url, row.chosen_url);
    } else {
      ASSERT_FALSE(package.ok()) << row.platforms;
      // The error names every key tried, in order, whatever partial entries were present, such as
      // a bare URL string or Windows-only keys.
      EXPECT_EQ(package.error(),
                "None of the fallback platforms [\"linux-x86_64-run\", \"linux-x86_64\"] were found in the "
                "response `platforms` object");
    }
  }
}

// Accepted forms include a lowercase t and z, a leap second 60 with an offset, fractional seconds
// with a negative half-hour offset and 29 February 2000, since 2000 divides by 400.
TEST(UpdateManifest, Rfc3339DateTimes) {
  for (const char* good : {"2026-12-16T10:00:00Z", "2026-12-16t10:00:00z", "2024-02-29T23:59:60+07:00",
                           "2026-01-01T00:00:00.123456-05:30", "2000-02-29T00:00:00Z"}) {
    EXPECT_TRUE(fw::is_rfc3339_date_time(good)) << good;
  }
  // Refused: a date alone, a missing offset, a space separator, month 13, 31 April, 29 February
  // 1900 (1900 is a century not divisible by 400), hour 24, a fraction with no digits, an offset
  // without a colon, trailing space and a two-digit year.
  for (const char* bad : {"2026-12-16", "2026-12-16T10:00:00", "2026-12-16 10:00:00Z", "2026-13-01T00:00:00Z",
                          "2026-04-31T00:00:00Z", "1900-02-29T00:00:00Z", "2026-12-16T24:00:00Z",
                          "2026-12-16T10:00:00.Z", "2026-12-16T10:00:00+0700", "2026-12-16T10:00:00Z ",
                          "26-12-16T10:00:00Z"}) {
    EXPECT_FALSE(fw::is_rfc3339_date_time(bad)) << bad;
  }
}

}  // namespace
