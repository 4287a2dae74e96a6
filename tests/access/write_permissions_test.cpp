// The write honours the file's own permissions as a plain write would, for a
// user who is not root (the tests drop to "nobody" in a child process when
// they run as root), and keeps the page's mode to the permission bits.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "file_write.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using access_test::read_file_bytes;
using access_test::ScratchFolder;
using access_test::write_file_bytes;

constexpr uid_t kNobody = 65534;

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The write's answer ("" for success) as an unprivileged user would get it.
std::string as_unprivileged(const std::function<std::optional<std::string>()>& write) {
  if (geteuid() != 0) return write().value_or("");
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    const std::string answer = write().value_or("");
    const ssize_t sent = ::write(channel[1], answer.data(), answer.size());
    _exit(sent == static_cast<ssize_t>(answer.size()) ? 0 : 3);
  }
  close(channel[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the unprivileged child failed";
  return answer;
}

// A folder the unprivileged user owns, inside a scratch folder it may enter.
fs::path user_folder(const ScratchFolder& scratch, const char* name) {
  fs::permissions(scratch.path().parent_path(), fs::perms::all);
  fs::permissions(scratch.path(), fs::perms::all);
  const fs::path folder = scratch.path() / name;
  fs::create_directory(folder);
  if (geteuid() == 0) {
    EXPECT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  }
  return folder;
}

void own_by_user(const fs::path& path) {
  if (geteuid() == 0) {
    EXPECT_EQ(lchown(path.c_str(), kNobody, kNobody), 0);
  }
}

std::string open_failure(const fs::path& path) {
  return "failed to open file at path: " + path.string() + " with error: Permission denied";
}

TEST(WritePermissions, TheFileAndFolderPermissionsDecideAsForAPlainWrite) {
  struct Case {
    const char* what;
    bool file_exists;
    fs::perms file_mode;
    fs::perms folder_mode;
    bool succeeds;
  };
  constexpr fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms r_all = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  constexpr fs::perms rx = fs::perms::owner_read | fs::perms::owner_exec;
  const Case cases[] = {
      {"a read-only file in a writable folder", true, r_all, fs::perms::owner_all, false},
      {"a writable file in a read-only folder", true, rw, rx, true},
      {"a new file in a read-only folder", false, rw, rx, false},
      {"a writable file in a writable folder", true, rw, fs::perms::owner_all, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const fs::path folder = user_folder(scratch, "Hồ sơ");
    const fs::path target = folder / "backup_svo_2026-12-16.json";
    if (c.file_exists) {
      write_file_bytes(target, "{\"old\":true}");
      own_by_user(target);
      fs::permissions(target, c.file_mode);
    }
    fs::permissions(folder, c.folder_mode);
    const std::string answer = as_unprivileged([&] { return fw::write_file(target, as_bytes("{\"new\":true}"), {}); });
    fs::permissions(folder, fs::perms::owner_all);
    if (c.succeeds) {
      EXPECT_EQ(answer, "");
      EXPECT_EQ(read_file_bytes(target), "{\"new\":true}");
      EXPECT_EQ(fs::status(target).permissions(), c.file_mode) << "the file keeps its mode";
    } else {
      EXPECT_EQ(answer, open_failure(target));
      if (c.file_exists) {
        EXPECT_EQ(read_file_bytes(target), "{\"old\":true}");
      }
    }
  }
}

TEST(WritePermissions, AnotherUsersWritableFileInAStickyFolderIsWrittenAndKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  ScratchFolder scratch;
  const fs::path shared = user_folder(scratch, "shared");
  ASSERT_EQ(chown(shared.c_str(), 0, 0), 0);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const fs::path target = shared / "bang_ke.xls";
  write_file_bytes(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                              fs::perms::others_write);
  EXPECT_EQ(as_unprivileged([&] { return fw::write_file(target, as_bytes("new"), {}); }), "");
  EXPECT_EQ(read_file_bytes(target), "new");
  struct stat facts {};
  ASSERT_EQ(stat(target.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_uid, 0u) << "the file does not change hands";
}

TEST(WritePermissions, AFailedWriteInAReadOnlyFolderPutsTheOldContentBack) {
  ScratchFolder scratch;
  const fs::path folder = user_folder(scratch, "read-only");
  const fs::path target = folder / "backup.json";
  write_file_bytes(target, "the good backup");
  own_by_user(target);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string answer = as_unprivileged([&] {
    // A file size limit makes the write fail part way, as a full disk would.
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &small);
    return fw::write_file(target, as_bytes(std::string(65536, 'x')), {});
  });
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(answer, "failed to write bytes to file at path: " + target.string() + " with error: File too large");
  EXPECT_EQ(read_file_bytes(target), "the good backup");
}

TEST(WritePermissions, ThePagesModeKeepsOnlyThePermissionBits) {
  struct Case {
    const char* what;
    bool append;
  };
  for (const Case& c : {Case{"replacing write", false}, Case{"appending write", true}}) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const fs::path target = scratch.path() / "ghi_chu.txt";
    fw::WriteOptions options;
    options.append = c.append;
    options.mode = 06777;
    ASSERT_EQ(fw::write_file(target, as_bytes("x"), options), std::nullopt);
    struct stat facts {};
    ASSERT_EQ(stat(target.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07000, 0u) << "no set-user-ID, set-group-ID or sticky bit";
  }
}

TEST(WritePermissions, ADanglingLinkIsWrittenAtItsTarget) {
  ScratchFolder scratch;
  const fs::path target = scratch.path() / "moved" / "report.docx";
  fs::create_directories(target.parent_path());
  const fs::path link = scratch.path() / "report.docx";
  fs::create_symlink(target, link);
  for (bool append : {true, false}) {
    SCOPED_TRACE(append ? "append" : "replace");
    fw::WriteOptions options;
    options.append = append;
    EXPECT_EQ(fw::write_file(link, as_bytes("PK"), options), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file_bytes(target), "PK");
    fs::remove(target);
  }
}

}  // namespace
