#include "framework/instance/instance_lock.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "selvaro-instance-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path); }
};

}  // namespace

TEST(InstanceLock, ASecondClaimIsRefusedAtOnceUnlessItWaitsForTheFirstToLetGo) {
  Folder folder;
  fw::Result<fw::InstanceLock> claimed = fw::InstanceLock::claim(folder.path);
  ASSERT_TRUE(claimed);
  std::optional<fw::InstanceLock> first(std::move(*claimed));
  ASSERT_TRUE(first->held());

  const auto before = std::chrono::steady_clock::now();
  fw::Result<fw::InstanceLock> second = fw::InstanceLock::claim(folder.path);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->held());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "a second start hands over without waiting";

  // A restart's process waits: the old one lets go a moment later.
  std::thread old_process_ends([&] {
    std::this_thread::sleep_for(300ms);
    first.reset();
  });
  fw::Result<fw::InstanceLock> restarted = fw::InstanceLock::claim(folder.path, 60s);
  old_process_ends.join();
  ASSERT_TRUE(restarted);
  EXPECT_TRUE(restarted->held());

  // Patience runs out while the lock stays held.
  fw::Result<fw::InstanceLock> impatient = fw::InstanceLock::claim(folder.path, 200ms);
  ASSERT_TRUE(impatient);
  EXPECT_FALSE(impatient->held());
}
