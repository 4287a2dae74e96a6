/*
 * Tests the single-instance lock tied to a data folder. A first claim holds the lock. A later
 * claim returns a lock that is not held, either at once or after waiting up to a given time. A
 * holder that serves can be asked by a second start to show its window. The fixture points
 * XDG_RUNTIME_DIR at a fresh private folder for each test and restores the caller's value
 * afterwards, so lock and socket files land under its selvaro subfolder. Further cases cover
 * planted links, FIFOs and foreign files at the lock's place, an older lock in the data folder,
 * and how runtime_folder falls back to a per-account folder in /tmp.
 */
#include "framework/instance/instance_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "framework/instance/runtime_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Creates a fresh temporary folder through mkdtemp and removes it with its contents on
// destruction. mkdtemp writes into the pattern buffer, which is why the string is not const.
struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "selvaro-instance-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path); }
};

// Each test gets a runtime folder of its own, as a login session has.
class InstanceLockTest : public ::testing::Test {
 protected:
  Folder runtime;
  Folder home;
  // data is declared after home because members initialize in declaration order and data reads
  // home.path. The fixture never creates data itself.
  fs::path data = home.path / "data";
  // Holds the caller's XDG_RUNTIME_DIR so TearDown can put it back, or unset the variable if there
  // was none.
  std::optional<std::string> before;
  void SetUp() override {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR")) before = value;
    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
  }
  void TearDown() override {
    if (before) {
      ::setenv("XDG_RUNTIME_DIR", before->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // Asks files_for where the lock for data would lie. If that cannot be resolved, it fails the
  // test and returns an empty path.
  fs::path lock_file() {
    fw::Result<fw::InstanceFiles> files = fw::InstanceLock::files_for(data);
    EXPECT_TRUE(files) << files.error();
    return files ? files->lock : fs::path();
  }
};

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(InstanceLockTest, ASecondClaimIsRefusedAtOnceUnlessItWaitsForTheFirstToLetGo) {
  fw::Result<fw::InstanceLock> claimed = fw::InstanceLock::claim(data);
  ASSERT_TRUE(claimed);
  // The lock moves into an optional so the helper thread can release it with reset at a chosen
  // moment.
  std::optional<fw::InstanceLock> first(std::move(*claimed));
  ASSERT_TRUE(first->held());

  const auto before = std::chrono::steady_clock::now();
  // Without a wait, a second claim succeeds at once but reports not held. Taking under one second
  // shows it did not block.
  fw::Result<fw::InstanceLock> second = fw::InstanceLock::claim(data);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->held());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "a second start hands over without waiting";

  // A restart's process waits: the old one lets go a moment later.
  std::thread old_process_ends([&] {
    std::this_thread::sleep_for(300ms);
    first.reset();
  });
  // With a 60 s wait the claim blocks until the thread resets first after about 300 ms, then holds
  // the lock.
  fw::Result<fw::InstanceLock> restarted = fw::InstanceLock::claim(data, 60s);
  old_process_ends.join();
  ASSERT_TRUE(restarted);
  EXPECT_TRUE(restarted->held());

  // Patience runs out while the lock stays held.
  fw::Result<fw::InstanceLock> impatient = fw::InstanceLock::claim(data, 200ms);
  ASSERT_TRUE(impatient);
  EXPECT_FALSE(impatient->held());
}

TEST_F(InstanceLockTest, TheLockAndItsSocketLieInTheRuntimeFolderNotInTheDataFolder) {
  fw::Result<fw::InstanceLock> lock = fw::InstanceLock::claim(data);
  ASSERT_TRUE(lock && lock->held());
  // serve is called so the socket file exists for the checks below.
  lock->serve([] {});
  fw::Result<fw::InstanceFiles> files = fw::InstanceLock::files_for(data);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->lock.parent_path(), runtime.path / "selvaro");
  EXPECT_EQ(files->socket.parent_path(), runtime.path / "selvaro");
  EXPECT_TRUE(fs::is_regular_file(files->lock));
  EXPECT_TRUE(fs::is_socket(files->socket));
  // recursive_directory_iterator throws if data is absent, so this also expects data to exist
  // after claim, just empty.
  for (const auto& entry : fs::recursive_directory_iterator(data)) ADD_FAILURE() << "in the data folder: " << entry.path();
  // Only the owner may read, write or enter the selvaro folder (mode 0700).
  EXPECT_EQ(fs::status(runtime.path / "selvaro").permissions(), fs::perms::owner_all);
}

TEST_F(InstanceLockTest, TwoDataFoldersNeverBlockEachOtherAndOneFolderIsOneLockHoweverItIsSpelled) {
  fw::Result<fw::InstanceLock> first = fw::InstanceLock::claim(data);
  ASSERT_TRUE(first && first->held());
  // A different data folder is claimed while first still holds its own lock.
  fw::Result<fw::InstanceLock> other = fw::InstanceLock::claim(home.path / "other-data");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->held()) << "another data folder is another register";

  Folder elsewhere;
  fs::create_directory_symlink(home.path, elsewhere.path / "link-to-home");
  // Each spelling reaches the same folder, through a symlink, through .., or with a trailing
  // slash. Each must be refused while first holds, so the lock does not depend on how the path is
  // written.
  for (const fs::path& spelling : {data, elsewhere.path / "link-to-home" / "data", home.path / "other-data" / ".." / "data",
                                   fs::path(data.string() + "/")}) {
    fw::Result<fw::InstanceLock> again = fw::InstanceLock::claim(spelling);
    ASSERT_TRUE(again) << spelling;
    EXPECT_FALSE(again->held()) << spelling;
  }
}

TEST_F(InstanceLockTest, ASecondStartAsksTheHolderToShowItsWindow) {
  fw::Result<fw::InstanceLock> first = fw::InstanceLock::claim(data);
  ASSERT_TRUE(first && first->held());
  std::atomic<int> shown{0};
  // The count is read right after ask_holder_to_show returns, so the test expects the holder to
  // have run the callback by then. It is atomic because the callback is shared with the serving
  // side.
  first->serve([&] { ++shown; });
  fw::Result<fw::InstanceLock> second = fw::InstanceLock::claim(data);
  ASSERT_TRUE(second && !second->held());
  EXPECT_TRUE(second->ask_holder_to_show());
  EXPECT_EQ(shown.load(), 1);
}

// What may lie at the lock's place; none of it is followed, changed or taken
// for a lock.
struct PlantedLock {
  // what labels the row in the trace. needs_root marks the row that chowns, which only root may
  // do. points_at_nothing picks the check that the link target was not created.
  const char* what;
  bool needs_root;
  bool points_at_nothing;
  std::function<void(const fs::path& lock, const fs::path& elsewhere)> plant;
};

TEST_F(InstanceLockTest, ALinkOrAnotherAccountsFileAtTheLocksPlaceIsRefusedAndLeftAlone) {
  const PlantedLock planted[] = {
      {"a link to a file elsewhere", false, false,
       [](const fs::path& lock, const fs::path& elsewhere) { fs::create_symlink(elsewhere, lock); }},
      {"a link to nothing", false, true,
       [](const fs::path& lock, const fs::path& elsewhere) {
         // The target is removed first so the link dangles. A claim that followed it while
         // creating the file would make the target appear.
         fs::remove(elsewhere);
         fs::create_symlink(elsewhere, lock);
       }},
      {"a second name of a file elsewhere", false, false,
       [](const fs::path& lock, const fs::path& elsewhere) { fs::create_hard_link(elsewhere, lock); }},
      {"a FIFO", false, false, [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"another account's file", true, false,
       [](const fs::path& lock, const fs::path&) {
         std::ofstream(lock) << "";
         ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
       }},
  };
  for (const PlantedLock& row : planted) {
    SCOPED_TRACE(row.what);
    if (row.needs_root && ::geteuid() != 0) continue;  // only root can give a file away
    Folder elsewhere_folder;
    const fs::path elsewhere = elsewhere_folder.path / "register-notes.txt";
    // The target gets known text so the check below can tell it was neither truncated nor written.
    std::ofstream(elsewhere) << "ghi chú";
    const fs::path lock = lock_file();
    // lock_file only resolves the path. Any earlier file there is removed so the planted item
    // takes its place.
    fs::remove(lock);
    row.plant(lock, elsewhere);

    fw::Result<fw::InstanceLock> claimed = fw::InstanceLock::claim(data);
    ASSERT_FALSE(claimed) << "a start must not run beside a lock it cannot trust";
    // The error must name the lock path and contain the expected hint text, so the user sees which
    // file to deal with.
    EXPECT_NE(claimed.error().find(lock.string()), std::string::npos) << claimed.error();
    EXPECT_NE(claimed.error().find("hãy xóa nó"), std::string::npos) << claimed.error();
    if (row.points_at_nothing) {
      EXPECT_FALSE(fs::exists(elsewhere)) << "nothing was made where the link points";
    } else {
      EXPECT_EQ(read_text(elsewhere), "ghi chú");
    }
    // Each row clears its plant so the next starts from an empty place. The claim after the loop
    // shows a cleared place is accepted again.
    fs::remove(lock);
  }
  fw::Result<fw::InstanceLock> cleared = fw::InstanceLock::claim(data);
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->held()) << "once the planted file is gone, the start goes on";
}

TEST_F(InstanceLockTest, AnOlderVersionsLockInTheDataFolderCountsWhileHeldAndIsClearedOnceLetGo) {
  // Recreates the older layout: instance.lock directly inside data, held by an exclusive
  // non-blocking flock on this descriptor.
  fs::create_directories(data);
  const fs::path old_lock = data / "instance.lock";
  const int old_holder = ::open(old_lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(old_holder, 0);
  ASSERT_EQ(::flock(old_holder, LOCK_EX | LOCK_NB), 0);

  // While that flock is held, a claim must report not held even though the runtime-folder lock is
  // free.
  fw::Result<fw::InstanceLock> beside = fw::InstanceLock::claim(data);
  ASSERT_TRUE(beside);
  EXPECT_FALSE(beside->held()) << "a window of the older version is open on this register";

  std::thread old_process_ends([&] {
    std::this_thread::sleep_for(300ms);
    ::close(old_holder);
  });
  // Waiting, the claim succeeds once the descriptor closes, and the old lock file is expected to
  // be removed afterwards.
  fw::Result<fw::InstanceLock> restarted = fw::InstanceLock::claim(data, 60s);
  old_process_ends.join();
  ASSERT_TRUE(restarted);
  EXPECT_TRUE(restarted->held());
  EXPECT_FALSE(fs::exists(old_lock));

  // What a page writes there holds nothing: a second start still finds the holder.
  std::ofstream(old_lock) << "{}";
  // The rewritten old file carries no flock. This claim reports not held because restarted still
  // holds the runtime-folder lock.
  fw::Result<fw::InstanceLock> second = fw::InstanceLock::claim(data);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->held());
}

// Where the runtime folder is, and what is refused there.
TEST_F(InstanceLockTest, WithoutAPrivateRuntimeFolderTheLockGoesToTheAccountsFolderInTmp) {
  // The fallback is /tmp/selvaro- followed by the effective uid. With the variable unset,
  // runtime_folder must create it with owner-only permissions.
  const fs::path fallback = "/tmp/selvaro-" + std::to_string(::geteuid());
  ::unsetenv("XDG_RUNTIME_DIR");
  fw::Result<fs::path> unset = fw::runtime_folder();
  ASSERT_TRUE(unset) << unset.error();
  EXPECT_EQ(*unset, fallback);
  EXPECT_EQ(fs::status(fallback).permissions(), fs::perms::owner_all);

  // An empty or relative value is treated like an unset variable and gives the same fallback.
  for (const char* value : {"", "relative/run"}) {
    ::setenv("XDG_RUNTIME_DIR", value, 1);
    fw::Result<fs::path> folder = fw::runtime_folder();
    ASSERT_TRUE(folder) << value;
    EXPECT_EQ(*folder, fallback) << value;
  }
  ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
  // Group and others may now read and enter the runtime folder (mode 0755), so runtime_folder
  // passes it over for the fallback.
  fs::permissions(runtime.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  fw::Result<fs::path> open_to_all = fw::runtime_folder();
  ASSERT_TRUE(open_to_all);
  EXPECT_EQ(*open_to_all, fallback) << "a runtime folder others may enter is not used";
}

// Here the selvaro subfolder itself is wrong. The result is an error naming it, not a fallback.
TEST_F(InstanceLockTest, ARuntimeFolderThatIsALinkOrOpenToOthersIsRefused) {
  Folder elsewhere;
  const fs::path folder = runtime.path / "selvaro";
  // The subfolder is a link to another private folder. Both runtime_folder and claim must fail,
  // and nothing may be created through the link.
  fs::create_directory_symlink(elsewhere.path, folder);
  fw::Result<fs::path> linked = fw::runtime_folder();
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find(folder.string()), std::string::npos) << linked.error();
  EXPECT_FALSE(fw::InstanceLock::claim(data));
  EXPECT_TRUE(fs::is_empty(elsewhere.path)) << "nothing was made through the link";

  fs::remove(folder);
  fs::create_directory(folder);
  // A real subfolder that others may fully access is refused as well.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::others_all);
  EXPECT_FALSE(fw::runtime_folder()) << "open to others";
  // Only root can chown to another account, so that case runs only as root.
  if (::geteuid() == 0) {
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(fw::runtime_folder()) << "another account's";
  }
}
