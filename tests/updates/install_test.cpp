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
  fw::InstallRequest request{dir_ / "cache", true, {"--x", "y z"}};
  fw::Status first = fw::install_update(bytes(script), request);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(read_when_there(marker), "--update\n--restart\n--args\n--x\ny z\n/dev/null\nown-session\n");

  std::vector<fs::path> installers;
  for (const auto& folder : fs::directory_iterator(dir_ / "cache" / "updates")) {
    installers.push_back(folder.path() / "selvaro-update.run");
  }
  ASSERT_EQ(installers.size(), 1u);
  struct stat info{};
  ASSERT_EQ(stat(installers[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A second install gets a folder of its own.
  fs::remove(marker);
  ASSERT_TRUE(fw::install_update(bytes(script), request).ok());
  read_when_there(marker);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "cache" / "updates"), fs::directory_iterator()), 2);
}

TEST_F(UpdateInstall, NothingIsWrittenForAnUnknownPackage) {
  fw::Status status = fw::install_update(bytes("MZ not for this system"), {dir_ / "cache", true, {}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "invalid updater binary format");
  EXPECT_FALSE(fs::exists(dir_ / "cache"));
}

TEST_F(UpdateInstall, AStartThatFailsIsReportedAndLeavesNothingBehind) {
  // A script whose interpreter does not exist: the kernel refuses to start it.
  fw::Status status = fw::install_update(bytes("#!/nonexistent/interpreter\n"), {dir_ / "cache", true, {}});
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("failed to start the update installer"), std::string::npos) << status.error();
  EXPECT_TRUE(fs::is_empty(dir_ / "cache" / "updates"));
}

TEST_F(UpdateInstall, NoCacheFolderIsAnError) {
  EXPECT_FALSE(fw::install_update(bytes("#!/bin/sh\n"), {fs::path(), true, {}}).ok());
}

}  // namespace
