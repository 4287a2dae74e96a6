// Start-up: the manifest thread's stack and name, and the fatal paths, which
// end the process with 101 before any window or service exists.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <string>

#include "src/manifest_thread.h"
#include "src/run_application.h"

namespace {

struct ThreadFacts {
  std::size_t stack = 0;
  std::string name;
};

ThreadFacts facts_of_own_thread() {
  ThreadFacts facts;
  const fw::Status started = selvaro::run_on_own_thread(
      selvaro::kManifestThreadName, selvaro::kManifestThreadStack, [&facts] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &facts.stack);
        pthread_attr_destroy(&attr);
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        facts.name = name;
      });
  EXPECT_TRUE(started.ok());
  return facts;
}

TEST(ManifestThread, HasAn8MiBStackWhateverTheMainThreadHas) {
  const ThreadFacts facts = facts_of_own_thread();
  EXPECT_EQ(facts.stack, 8u * 1024 * 1024);
  EXPECT_EQ(facts.name, "gen-manifest");

  // A different default stack for new threads does not change it. glibc reads
  // RLIMIT_STACK only at process start, so the default is changed directly.
  pthread_attr_t saved;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_t small;
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 1024 * 1024);
  ASSERT_EQ(pthread_setattr_default_np(&small), 0);
  const ThreadFacts under_small_default = facts_of_own_thread();
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&small);
  pthread_attr_destroy(&saved);
  EXPECT_EQ(under_small_default.stack, 8u * 1024 * 1024);
}

TEST(ManifestThread, RunsTheBodyOnceAndWaitsForIt) {
  int runs = 0;
  ASSERT_TRUE(selvaro::run_on_own_thread("t", selvaro::kManifestThreadStack, [&runs] { ++runs; }).ok());
  EXPECT_EQ(runs, 1);
}

TEST(StartupDeathTest, AFailingManifestBuildExits101WithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(selvaro::run_application_with(
                  [](fw::AssetTable) -> fw::Result<fw::Manifest> { return fw::Error{"bad version"}; },
                  selvaro::kManifestThreadStack),
              ::testing::ExitedWithCode(101), "^error while creating the generated manifest: bad version\n$");
}

TEST(StartupDeathTest, AManifestThreadThatCannotStartExits101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No system gives a thread a stack of half the address space.
  EXPECT_EXIT(selvaro::run_application_with(
                  [](fw::AssetTable) -> fw::Result<fw::Manifest> { return fw::Error{"never"}; },
                  std::size_t{1} << 62),
              ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: .+\n$");
}

TEST(StartupDeathTest, WithoutADisplayBuildingTheApplicationFailsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        selvaro::run_application();
      },
      ::testing::ExitedWithCode(101), "error while running the application: cannot open the display");
}

}  // namespace
