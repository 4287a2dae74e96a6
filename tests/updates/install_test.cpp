// The Linux install: what counts as an installer, where it is written, and
// that it is started with the update arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "framework/services/updater/update_install.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string read_when_there(const fs::path& path) {
  for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // The script writes then renames, so a present file is complete.
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_keep_file(const fs::path& path) { std::ofstream(path) << "keep"; }

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/updates-install-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(UpdateInstall, RecognisesInstallersByTheirFirstBytes) {
  struct Row {
    std::string head;
    bool accepted;
  };
  const Row rows[] = {{"\x7f" "ELF\x02\x01", true}, {"#!/bin/sh\n", true}, {"#!", true},
                      {"MZ\x90\x00", false},          {"PK\x03\x04", false}, {"\xd0\xcf\x11\xe0", false},
                      {"#", false},                  {"\x7f" "EL", false},  {"", false}};
  for (const Row& row : rows) {
    fw::Result<fw::PackageKind> kind = fw::recognise_package(bytes(row.head));
    EXPECT_EQ(kind.ok(), row.accepted) << row.head;
    if (!row.accepted) {
      EXPECT_EQ(kind.error(), "invalid updater binary format");
    }
  }
}

TEST_F(UpdateInstall, ArgumentsAskForTheRestartWithTheApplicationsArguments) {
  const std::vector<std::string> app_args = {"--flag", "a b"};
  EXPECT_EQ(fw::installer_arguments(true, app_args),
            (std::vector<std::string>{"--update", "--restart", "--args", "--flag", "a b"}));
  EXPECT_EQ(fw::installer_arguments(true, {}), (std::vector<std::string>{"--update", "--restart", "--args"}));
  EXPECT_EQ(fw::installer_arguments(false, app_args), (std::vector<std::string>{"--update"}));
}

TEST_F(UpdateInstall, WritesAnExecutableInANewFolderAndStartsIt) {
  const fs::path marker = dir_ / "ran.txt";
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + ".tmp'\n" +
                             "ls -l /proc/$$/fd/0 | sed 's/.*-> //' >> '" + marker.string() + ".tmp'\n" +
                             // session id (field 6 of stat) equal to the pid: a session of its own
                             "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo own-session >> '" +
                             marker.string() + ".tmp'\n" +
                             "mv '" + marker.string() + ".tmp' '" + marker.string() + "'\n";
  // What an older version left under its cache folder goes with the first install.
  const fs::path legacy = dir_ / "cache" / "updates";
  fs::create_directories(legacy / "install-AbC123");
  fw::InstallRequest request{dir_ / "tmp", true, {"--x", "y z"}, legacy, {}};
  fw::Status first = fw::install_update(bytes(script), request);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(read_when_there(marker), "--update\n--restart\n--args\n--x\ny z\n/dev/null\nown-session\n");
  EXPECT_FALSE(fs::exists(legacy));

  auto installer_folders = [&] {
    std::vector<fs::path> folders;
    for (const auto& folder : fs::directory_iterator(dir_ / "tmp")) folders.push_back(folder.path());
    return folders;
  };
  const std::vector<fs::path> after_first = installer_folders();
  ASSERT_EQ(after_first.size(), 1u);
  EXPECT_TRUE(after_first[0].filename().string().starts_with("selvaro-update-"));
  struct stat info{};
  ASSERT_EQ(stat(after_first[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder is private";
  ASSERT_EQ(stat((after_first[0] / "selvaro-update.run").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A second install gets a folder of its own and removes the first one's once
  // no installer can still be running from it; one of the last minutes (another
  // window's update) stays, and a link planted under the same prefix is not followed.
  fs::last_write_time(after_first[0], fs::file_time_type::clock::now() - fw::kInstallerInUseFor -
                                          std::chrono::minutes(1));
  const fs::path running = dir_ / "tmp" / "selvaro-update-running";
  fs::create_directories(running);
  write_keep_file(running / "selvaro-update.run");
  fs::create_directories(dir_ / "victim");
  write_keep_file(dir_ / "victim" / "keep.txt");
  fs::create_directory_symlink(dir_ / "victim", dir_ / "tmp" / "selvaro-update-planted");
  fs::remove(marker);
  ASSERT_TRUE(fw::install_update(bytes(script), request).ok());
  read_when_there(marker);
  const std::vector<fs::path> after_second = installer_folders();
  EXPECT_EQ(after_second.size(), 3u) << "the new folder, the running one and the planted link";
  EXPECT_FALSE(fs::exists(after_first[0]));
  EXPECT_TRUE(fs::exists(running / "selvaro-update.run"));
  EXPECT_TRUE(fs::exists(dir_ / "victim" / "keep.txt"));
}

// The installer runs after the application has ended; its output (and the
// restarted application's) is all an administrator has to go on.
TEST_F(UpdateInstall, TheInstallersOutputGoesToANewUpdateLogAndTheEarlierOneIsKept) {
  const fs::path log = dir_ / "state" / "vn.dunmarrow.selvaro" / "update.log";
  const fs::path marker = dir_ / "ran.txt";
  auto script = [&](const std::string& said) {
    return "#!/bin/sh\necho '" + said + " out'\necho '" + said + " err' >&2\n" + "touch '" + marker.string() + "'\n";
  };
  fw::InstallRequest request{dir_ / "tmp", true, {}, {}, log};
  ASSERT_TRUE(fw::install_update(bytes(script("first")), request).ok());
  read_when_there(marker);
  EXPECT_EQ(read_when_there(log), "first out\nfirst err\n");
  struct stat info{};
  ASSERT_EQ(stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  fs::remove(marker);
  ASSERT_TRUE(fw::install_update(bytes(script("second")), request).ok());
  read_when_there(marker);
  EXPECT_EQ(read_when_there(log), "second out\nsecond err\n");
  EXPECT_EQ(read_when_there(log.string() + ".1"), "first out\nfirst err\n");
}

TEST_F(UpdateInstall, ALogThatCannotBeOpenedStopsNoUpdate) {
  const fs::path marker = dir_ / "ran.txt";
  write_keep_file(dir_ / "state");  // a file where the log's folder would be
  fw::InstallRequest request{dir_ / "tmp", true, {}, {}, dir_ / "state" / "update.log"};
  ASSERT_TRUE(fw::install_update(bytes("#!/bin/sh\ntouch '" + marker.string() + "'\n"), request).ok());
  read_when_there(marker);
  EXPECT_TRUE(fs::exists(marker)) << "the installer ran without its log";
}

TEST_F(UpdateInstall, NothingIsWrittenForAnUnknownPackage) {
  fw::Status status = fw::install_update(bytes("MZ not for this system"), {dir_ / "tmp", true, {}, {}, {}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "invalid updater binary format");
  EXPECT_FALSE(fs::exists(dir_ / "tmp"));
}

TEST_F(UpdateInstall, AStartThatFailsIsReportedAndLeavesNothingBehind) {
  // A script whose interpreter does not exist: the kernel refuses to start it.
  fw::Status status = fw::install_update(bytes("#!/nonexistent/interpreter\n"), {dir_ / "tmp", true, {}, {}, {}});
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("failed to start the update installer"), std::string::npos) << status.error();
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(UpdateInstall, NoTemporaryFolderIsAnError) {
  EXPECT_FALSE(fw::install_update(bytes("#!/bin/sh\n"), {fs::path(), true, {}, {}, {}}).ok());
}

}  // namespace
