// The file service's write: exact bytes, replacement that never leaves a half
// file behind, the failure texts the page shows, and the write options.
#include "file_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "write_options.h"

namespace {

namespace fs = std::filesystem;
using access_test::read_file_bytes;
using access_test::ScratchFolder;
using access_test::write_file_bytes;

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string binary_sample(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

TEST(WriteFile, TheFileHoldsExactlyTheBytes) {
  struct Case {
    const char* what;
    std::string before;  // empty: no file yet
    std::string bytes;
  };
  const Case cases[] = {
      {"new empty file", "", ""},
      {"new text file", "", "{\"version\":\"hs_v1\"}"},
      {"binary with NUL and 0xFF", "", std::string("\0\xff\x00PK\x03\x04", 7)},
      {"one MiB", "", binary_sample(1 << 20)},
      {"longer content replaced by shorter", binary_sample(5000), "short"},
      {"content replaced by nothing", "old", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    fs::path target = folder.path() / "Tờ trình.docx";
    if (!c.before.empty()) write_file_bytes(target, c.before);
    EXPECT_EQ(fw::write_file(target, as_bytes(c.bytes), {}), std::nullopt);
    EXPECT_EQ(read_file_bytes(target), c.bytes);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"Tờ trình.docx"})
        << "no temporary file stays behind";
  }
}

TEST(WriteFile, AFailedWriteLeavesTheOldFileIntact) {
  ScratchFolder folder;
  fs::path target = folder.path() / "backup.json";
  write_file_bytes(target, "the good backup");

  // A file size limit makes write() fail part way (as a full disk would), even for root.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::optional<std::string> error = fw::write_file(target, as_bytes(binary_sample(65536)), {});
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "failed to write bytes to file at path: " + target.string() +
                        " with error: File too large");
  EXPECT_EQ(read_file_bytes(target), "the good backup");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"backup.json"});
}

TEST(WriteFile, FailureTextsNameThePathAndTheSystemError) {
  ScratchFolder folder;
  fs::create_directory(folder.path() / "a folder");
  struct Case {
    const char* what;
    fs::path path;
    fw::WriteOptions options;
    std::string expected;
  };
  fs::path missing = folder.path() / "no such folder" / "x.docx";
  fs::path existing = folder.path() / "existing.json";
  write_file_bytes(existing, "keep");
  fw::WriteOptions no_create;
  no_create.create = false;
  fw::WriteOptions create_new;
  create_new.create_new = true;
  const Case cases[] = {
      {"folder missing", missing, {},
       "failed to open file at path: " + missing.string() +
           " with error: No such file or directory"},
      {"target is a folder", folder.path() / "a folder", {},
       "failed to open file at path: " + (folder.path() / "a folder").string() +
           " with error: Is a directory"},
      {"create off, file missing", folder.path() / "new.json", no_create,
       "failed to open file at path: " + (folder.path() / "new.json").string() +
           " with error: No such file or directory"},
      {"createNew, file exists", existing, create_new,
       "failed to open file at path: " + existing.string() + " with error: File exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fw::write_file(c.path, as_bytes("data"), c.options), c.expected);
  }
  EXPECT_EQ(read_file_bytes(existing), "keep");
  EXPECT_FALSE(fs::exists(folder.path() / "new.json"));
}

TEST(WriteFile, OptionsAppendCreateNewAndKeepPermissions) {
  ScratchFolder folder;
  fs::path log = folder.path() / "log.txt";
  fw::WriteOptions append;
  append.append = true;
  EXPECT_EQ(fw::write_file(log, as_bytes("one,"), append), std::nullopt);
  EXPECT_EQ(fw::write_file(log, as_bytes("two"), append), std::nullopt);
  EXPECT_EQ(read_file_bytes(log), "one,two");

  fw::WriteOptions create_new;
  create_new.create_new = true;
  fs::path fresh = folder.path() / "fresh.json";
  EXPECT_EQ(fw::write_file(fresh, as_bytes("{}"), create_new), std::nullopt);
  EXPECT_EQ(read_file_bytes(fresh), "{}");

  fs::path private_file = folder.path() / "private.json";
  write_file_bytes(private_file, "old");
  fs::permissions(private_file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fw::write_file(private_file, as_bytes("new"), {}), std::nullopt);
  EXPECT_EQ(fs::status(private_file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WriteFile, ALinkIsWrittenThroughAndStaysALink) {
  ScratchFolder folder;
  fs::path real = folder.path() / "real.docx";
  fs::path link = folder.path() / "link.docx";
  write_file_bytes(real, "old");
  fs::create_symlink(real, link);
  EXPECT_EQ(fw::write_file(link, as_bytes("new"), {}), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file_bytes(real), "new");
}

TEST(WriteOptions, ParsesTheHeader) {
  struct Case {
    const char* json;
    bool ok;
    bool append, create, create_new;
    std::optional<unsigned> mode;
  };
  const Case cases[] = {
      {"", true, false, true, false, std::nullopt},
      {"{}", true, false, true, false, std::nullopt},
      {"null", true, false, true, false, std::nullopt},
      {R"({"append":true})", true, true, true, false, std::nullopt},
      {R"({"create":false})", true, false, false, false, std::nullopt},
      {R"({"createNew":true,"mode":420})", true, false, true, true, 420u},
      {R"({"append":null,"unknown":1})", true, false, true, false, std::nullopt},
      {"[]", false, false, true, false, std::nullopt},
      {"not json", false, false, true, false, std::nullopt},
      {R"({"append":"yes"})", false, false, true, false, std::nullopt},
      {R"({"mode":-1})", false, false, true, false, std::nullopt},
      {R"({"mode":1.5})", false, false, true, false, std::nullopt},
      {R"({"mode":65536})", false, false, true, false, std::nullopt},
      {R"({"baseDir":11})", false, false, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string error;
    std::optional<fw::WriteOptions> options = fw::parse_write_options(c.json, &error);
    ASSERT_EQ(options.has_value(), c.ok) << error;
    if (!c.ok) {
      EXPECT_TRUE(error.starts_with("invalid write options: ")) << error;
      continue;
    }
    EXPECT_EQ(options->append, c.append);
    EXPECT_EQ(options->create, c.create);
    EXPECT_EQ(options->create_new, c.create_new);
    EXPECT_EQ(options->mode, c.mode);
  }
}

}  // namespace
