// Replay protection: a validly signed package is installed only when its
// signed time is later than this build and than the last installed package,
// and, where its trusted comment names a version, when that is the one offered.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "framework/services/updater/update_freshness.h"
#include "minisign_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kBuildTime = 1765880000;  // 2025-12-16

// The floor is strict: a signature at the build's own second is refused, and one that equals the
// last install is refused while one second later passes; without a last install, only the build
// time applies.
TEST(UpdateFreshness, OnlyAPackageSignedAfterTheBuildAndTheLastInstallPasses) {
  const updates_test::SigningKey key = updates_test::make_signing_key();
  struct Row {
    const char* what;
    std::string comment;
    std::optional<std::int64_t> last_installed;
    bool accepted;
  };
  // The offered version is "9.9.9", so a comment naming that version passes and one naming 0.1.0
  // is refused; in those two rows the timestamp is followed by a space rather than a tab, and an
  // extra tab field after the file name is accepted.
  const Row rows[] = {
      {"minisign's default comment, signed after the build", "timestamp:1765890000\tfile:selvaro-update.run", {}, true},
      {"signed at the build's own second", "timestamp:1765880000\tfile:selvaro-update.run", {}, false},
      {"an old release replayed (signed before the build)", "timestamp:1700000000\tfile:selvaro-0.1.0.run", {}, false},
      {"newer than the build but not than the last install", "timestamp:1765890000\tfile:x.run", 1765890000, false},
      {"newer than the last install", "timestamp:1765890001\tfile:x.run", 1765890000, true},
      {"hashed comment of newer minisign", "timestamp:1765890000\tfile:x.run\thashed", {}, true},
      {"no timestamp at all", "file:selvaro-update.run", {}, false},
      {"a timestamp that is not a number", "timestamp:soon\tfile:x.run", {}, false},
      {"a version that is the offered one", "timestamp:1765890000 version:9.9.9", {}, true},
      {"a version other than the offered one", "timestamp:1765890000 version:0.1.0", {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    updates_test::SignOptions options;
    options.trusted_comment = row.comment;
    // The signature file is base64-encoded, the same form the feed's `signature` field carries.
    const std::string signature = updates_test::base64(updates_test::signature_file(key, "#!/bin/sh\n", options));
    fw::Result<std::int64_t> fresh =
        fw::check_package_freshness(signature, "9.9.9", fw::FreshnessFloor{kBuildTime, row.last_installed});
    // The error is printed only when there is one; every refusal must begin with the same fixed
    // prefix.
    EXPECT_EQ(fresh.ok(), row.accepted) << (fresh.ok() ? "" : fresh.error());
    if (!fresh.ok()) {
      EXPECT_TRUE(fresh.error().starts_with("Gói cập nhật bị từ chối: ")) << fresh.error();
    }
  }
}

// A round trip through the state file: a missing file reads as nullopt, recording a time creates
// the `data` folder that does not exist yet, a later record replaces the earlier one, and a file
// that is not JSON reads as nullopt instead of failing.
TEST(UpdateFreshness, TheLastInstallIsKeptInTheStateFile) {
  char pattern[] = "/tmp/updates-freshness-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const fs::path state = dir / "data" / "update-state.json";
  EXPECT_EQ(fw::read_last_installed(state), std::nullopt) << "nothing installed yet";
  ASSERT_TRUE(fw::record_installed(state, 1765890000).ok());
  EXPECT_EQ(fw::read_last_installed(state), 1765890000);
  ASSERT_TRUE(fw::record_installed(state, 1765990000).ok());
  EXPECT_EQ(fw::read_last_installed(state), 1765990000);
  // The temporary stream is flushed and closed at the end of this statement, before the next read.
  std::ofstream(state) << "not json";
  EXPECT_EQ(fw::read_last_installed(state), std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
