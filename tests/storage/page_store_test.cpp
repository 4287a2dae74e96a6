#include "framework/storage/page_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "selvaro-store-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { fs::remove_all(path); }
};

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool written(fw::PageStore& store) {
  return store.wait_until_written(std::chrono::steady_clock::now() + std::chrono::seconds(60));
}

const std::string kRegister = R"({"ho_so":[{"id":1,"ten_dn":"Công ty TNHH Ánh Dương","mst":"0312345678"}]})";

}  // namespace

TEST(PageStore, NothingStoredYetReadsAsNoItemsSoThePageTakesOverTheEngineStorage) {
  ScratchFolder scratch;
  fw::PageStore store(scratch.path / "page-storage" / "local-storage.json");
  auto items = store.read();
  ASSERT_TRUE(items) << items.error();
  EXPECT_FALSE(items->has_value());
}

TEST(PageStore, WhatWasSetIsThereForTheNextRun) {
  ScratchFolder scratch;
  const fs::path file = scratch.path / "page-storage" / "local-storage.json";
  {
    fw::PageStore store(file);
    ASSERT_TRUE(store.set("svo_v3", kRegister));
    ASSERT_TRUE(store.set("ghi chú", ""));
    ASSERT_TRUE(written(store));
    EXPECT_FALSE(store.last_write_failure());
  }
  fw::PageStore next(file);
  auto items = next.read();
  ASSERT_TRUE(items) << items.error();
  ASSERT_TRUE(items->has_value());
  EXPECT_EQ(**items, (fw::PageStore::Items{{"ghi chú", ""}, {"svo_v3", kRegister}}));
}

TEST(PageStore, ChangesInQuickSuccessionLandInTheirOrder) {
  struct Case {
    const char* what;
    void (*changes)(fw::PageStore&);
    fw::PageStore::Items expected;
  };
  const Case cases[] = {
      {"the last of many sets wins",
       [](fw::PageStore& s) { for (int i = 0; i <= 300; ++i) (void)s.set("svo_v3", std::to_string(i)); },
       {{"svo_v3", "300"}}},
      {"a removal after a set removes",
       [](fw::PageStore& s) { (void)s.set("a", "1"); (void)s.set("b", "2"); (void)s.remove("a"); },
       {{"b", "2"}}},
      {"a set after a clear stays",
       [](fw::PageStore& s) { (void)s.set("a", "1"); (void)s.clear(); (void)s.set("svo_v3", kRegister); },
       {{"svo_v3", kRegister}}},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    const fs::path file = scratch.path / "local-storage.json";
    {
      fw::PageStore store(file);
      c.changes(store);
      ASSERT_TRUE(written(store)) << c.what;
    }
    fw::PageStore next(file);
    auto items = next.read();
    ASSERT_TRUE(items && items->has_value()) << c.what;
    EXPECT_EQ(**items, c.expected) << c.what;
  }
}

TEST(PageStore, AnUnreadableFileIsKeptAndNothingIsWrittenOverIt) {
  for (const std::string& text : {std::string("{\"items\":{\"svo_v3\":\"{\\\"ho_so\\\":[{\\\"id\\\":1"),
                                  std::string("{\"items\":{\"svo_v3\":7}}"), std::string("[1,2]")}) {
    ScratchFolder scratch;
    const fs::path file = scratch.path / "local-storage.json";
    std::ofstream(file, std::ios::binary) << text;
    fw::PageStore store(file);
    auto items = store.read();
    ASSERT_FALSE(items) << text;
    EXPECT_NE(items.error().find(file.string()), std::string::npos) << items.error();
    EXPECT_FALSE(store.set("svo_v3", kRegister)) << text;
    EXPECT_TRUE(written(store));
    EXPECT_EQ(read_text(file), text);
  }
}

TEST(PageStore, AFailedWriteIsReportedAndTheChangeGoesWithTheNextWrite) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path / "page-storage";
  std::ofstream(folder) << "a file where the folder should be";
  fw::PageStore store(folder / "local-storage.json");
  ASSERT_TRUE(store.set("svo_v3", kRegister));
  ASSERT_TRUE(written(store));
  ASSERT_TRUE(store.last_write_failure());

  fs::remove(folder);
  ASSERT_TRUE(store.set("other", "1"));
  ASSERT_TRUE(written(store));
  EXPECT_FALSE(store.last_write_failure());
  fw::PageStore next(folder / "local-storage.json");
  auto items = next.read();
  ASSERT_TRUE(items && items->has_value());
  EXPECT_EQ(**items, (fw::PageStore::Items{{"other", "1"}, {"svo_v3", kRegister}}));
}
