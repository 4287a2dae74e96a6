#include "framework/storage/page_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/storage/store_journal.h"
#include "framework/storage/utf16_text.h"

namespace fs = std::filesystem;

namespace {

struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "selvaro-store-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { fs::remove_all(path); }
  fs::path store() const { return path / "page-storage"; }
};

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Runs one change and waits for its answer.
template <typename Call>
fw::Status settle(Call&& call) {
  std::promise<fw::Status> outcome;
  call([&outcome](fw::Status status) { outcome.set_value(status); });
  return outcome.get_future().get();
}

fw::PageStore::Contents read_ok(fw::PageStore& store) {
  auto contents = store.read();
  EXPECT_TRUE(contents) << (contents ? "" : contents.error());
  return contents ? std::move(*contents) : fw::PageStore::Contents{};
}

fw::PageStore::Items items_of(fw::PageStore& store) {
  fw::PageStore::Contents contents = read_ok(store);
  EXPECT_TRUE(contents.items.has_value());
  return contents.items.value_or(fw::PageStore::Items{});
}

const std::string kRegister = R"({"ho_so":[{"id":1,"ten_dn":"Công ty TNHH Ánh Dương","mst":"0312345678"}]})";

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

fs::path last_journal(const fs::path& folder) {
  fs::path journal;
  for (const fs::path& name : entries_of(folder)) {
    if (name.string().starts_with("local-storage.journal.")) journal = folder / name;
  }
  return journal;
}

}  // namespace

TEST(PageStore, NothingStoredYetReadsAsNoItemsSoThePageTakesOverTheEngineStorage) {
  ScratchFolder scratch;
  fw::PageStore store(scratch.store());
  fw::PageStore::Contents contents = read_ok(store);
  EXPECT_FALSE(contents.items.has_value());
  EXPECT_TRUE(contents.notices.empty());
}

TEST(PageStore, EveryKindOfChangeIsThereForTheNextRun) {
  ScratchFolder scratch;
  {
    fw::PageStore store(scratch.store());
    read_ok(store);
    ASSERT_TRUE(settle([&](auto done) { store.set("svo_v3", kRegister, done); }));
    ASSERT_TRUE(settle([&](auto done) { store.set("ghi chú", "x", done); }));
    ASSERT_TRUE(settle([&](auto done) { store.set("bỏ", "y", done); }));
    ASSERT_TRUE(settle([&](auto done) { store.remove("bỏ", done); }));
  }
  fw::PageStore next(scratch.store());
  EXPECT_EQ(items_of(next), (fw::PageStore::Items{{"ghi chú", "x"}, {"svo_v3", kRegister}}));
}

// Positions are UTF-16 code units, as the page counts them: "Á" is one, the
// emoji two; a splice that starts after them lands after them.
TEST(PageStore, ASpliceReplacesTheSpanThePageNamesInItsOwnPositions) {
  ScratchFolder scratch;
  const std::string before = "Ánh 📋 Dương";  // Á n h ␠ 📋(2) ␠ D ư ơ n g
  {
    fw::PageStore store(scratch.store());
    read_ok(store);
    ASSERT_TRUE(settle([&](auto done) { store.set("k", before, done); }));
    ASSERT_TRUE(settle([&](auto done) { store.splice("k", 7, 5, 12, "Sơn", done); }));
    ASSERT_TRUE(settle([&](auto done) { store.splice("k", 0, 0, 10, "Cty ", done); }));
  }
  fw::PageStore next(scratch.store());
  EXPECT_EQ(items_of(next).at("k"), "Cty Ánh 📋 Sơn");
}

TEST(PageStore, ASpliceOutOfStepWithTheStoredValueIsRefusedAndChangesNothing) {
  ScratchFolder scratch;
  fw::PageStore store(scratch.store());
  read_ok(store);
  ASSERT_TRUE(settle([&](auto done) { store.set("k", "abcdef", done); }));
  struct Case { const char* what; std::string key; std::uint64_t at, removed, length; };
  const Case cases[] = {
      {"another length than stored", "k", 0, 1, 5},
      {"past the end", "k", 5, 2, 6},
      {"start past the end", "k", 7, 0, 6},
      {"no such key", "other", 0, 0, 0},
  };
  for (const Case& c : cases) {
    fw::Status outcome = settle([&](auto done) { store.splice(c.key, c.at, c.removed, c.length, "Z", done); });
    ASSERT_FALSE(outcome) << c.what;
    EXPECT_TRUE(outcome.error().starts_with("storage-out-of-step")) << c.what;
  }
  ASSERT_TRUE(settle([&](auto done) { store.splice("k", 6, 0, 6, "g", done); }));
  EXPECT_EQ(items_of(store).at("k"), "abcdefg");
}

// Spans sent together apply one after the other; one that does not fit refuses
// those after it, even one whose length would fit what is stored.
TEST(PageStore, SplicesSentTogetherApplyInOrderOrNotAtAll) {
  ScratchFolder scratch;
  fw::PageStore store(scratch.store());
  read_ok(store);
  ASSERT_TRUE(settle([&](auto done) { store.set("k", "Ánh 📋 Dương", done); }));
  using Spans = std::vector<fw::PageStore::Span>;
  // 7..12 "Dương" → "Sơn" (length 10), then "Cty " in front (length 14), then 📋 → "ab".
  ASSERT_TRUE(settle([&](auto done) {
    store.splices("k", Spans{{7, 5, "Sơn"}, {0, 0, "Cty "}, {8, 2, "ab"}}, 12, done);
  }));
  EXPECT_EQ(items_of(store).at("k"), "Cty Ánh ab Sơn");
  // The first is out of step (the value is 14 long); the second alone would fit 14.
  fw::Status refused = settle([&](auto done) { store.splices("k", Spans{{0, 2, "x"}, {0, 1, "Z"}}, 15, done); });
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("storage-out-of-step"));
  EXPECT_EQ(items_of(store).at("k"), "Cty Ánh ab Sơn");
  fw::PageStore next(scratch.store());
  EXPECT_EQ(items_of(next).at("k"), "Cty Ánh ab Sơn");
}

// A read (the page's start, on the window's main thread) while folds end must
// never wait on the fold for good: the two take the store's locks, and a read
// once took them in the other order, so a reload right after a large save could
// freeze the window.
TEST(PageStore, ReadsWhileFoldsEndNeverStall) {
  ScratchFolder scratch;
  fw::PageStoreTuning tuning;
  tuning.fold_after_bytes = 1;  // every write makes a fold due
  tuning.fold_share = 0;
  auto store = std::make_unique<fw::PageStore>(scratch.store(), tuning);
  read_ok(*store);
  auto reads = std::async(std::launch::async, [&] {
    for (int i = 0; i < 400; ++i) {
      store->set("svo_v3", kRegister + std::string(4096, static_cast<char>('a' + i % 26)), [](fw::Status) {});
      if (!store->read()) return false;
    }
    return true;
  });
  if (reads.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "a read and a fold wait on each other";
    std::fflush(nullptr);
    std::_Exit(1);  // the store's threads never come back; nothing else can end
  }
  EXPECT_TRUE(reads.get());
  EXPECT_TRUE(store->wait_until_folded(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
}

TEST(PageStore, TheJournalIsFoldedIntoTheFullFileAndNothingIsLost) {
  ScratchFolder scratch;
  fw::PageStoreTuning small{.fold_after_bytes = 256, .fold_share = 0.0};
  std::u16string expected = u"[" + std::u16string(2000, u'a') + u"]";
  {
    fw::PageStore store(scratch.store(), small);
    read_ok(store);
    ASSERT_TRUE(settle([&](auto done) { store.set("svo_v3", fw::utf16_to_utf8(expected), done); }));
    for (int i = 0; i < 200; ++i) {
      const std::u16string text = u"tên " + fw::utf8_to_utf16(std::to_string(i));
      const std::uint64_t length = expected.size();
      ASSERT_TRUE(settle([&](auto done) { store.splice("svo_v3", 1, 4, length, fw::utf16_to_utf8(text), done); }));
      expected.replace(1, 4, text);
    }
    ASSERT_TRUE(store.wait_until_folded(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  }
  // Folded: the full file holds the changes and few journals remain.
  EXPECT_NE(read_text(scratch.store() / "local-storage.json").find("tên 1"), std::string::npos);
  int journals = 0;
  for (const fs::path& name : entries_of(scratch.store())) journals += name.string().starts_with("local-storage.journal.");
  EXPECT_LE(journals, 1);
  fw::PageStore next(scratch.store());
  EXPECT_EQ(items_of(next).at("svo_v3"), fw::utf16_to_utf8(expected));
}

TEST(PageStore, AFileOfTheEarlierFormatIsReadAndThenKeptUpToDate) {
  ScratchFolder scratch;
  write_text(scratch.store() / "local-storage.json", nlohmann::json({{"items", {{"svo_v3", kRegister}}}}).dump());
  {
    fw::PageStore store(scratch.store());
    EXPECT_EQ(items_of(store), (fw::PageStore::Items{{"svo_v3", kRegister}}));
    ASSERT_TRUE(settle([&](auto done) { store.set("k", "v", done); }));
  }
  fw::PageStore next(scratch.store());
  EXPECT_EQ(items_of(next), (fw::PageStore::Items{{"k", "v"}, {"svo_v3", kRegister}}));
}

// Whatever lies in place of the full file and cannot be read is moved aside
// under a dated name, said once, and the store saves and reads anew.
TEST(PageStore, ADamagedFullFileIsKeptAsideAndTheStoreGoesOn) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const std::string good = nlohmann::json({{"items", {{"svo_v3", kRegister}}}}).dump();
  const Case cases[] = {
      {"truncated", [&](const fs::path& f) { write_text(f, good.substr(0, good.size() / 2)); }},
      {"empty", [&](const fs::path& f) { write_text(f, ""); }},
      {"garbage", [&](const fs::path& f) { write_text(f, std::string("\x89PNG\r\n\x1a\n\0\0", 10)); }},
      {"wrong shape", [&](const fs::path& f) { write_text(f, R"({"items":["svo_v3"]})"); }},
      {"a value not text", [&](const fs::path& f) { write_text(f, R"({"items":{"svo_v3":7}})"); }},
      {"directory", [&](const fs::path& f) { fs::create_directories(f / "inside"); }},
      {"link", [&](const fs::path& f) {
         write_text(f.parent_path() / "elsewhere.json", good);
         fs::create_symlink(f.parent_path() / "elsewhere.json", f);
       }},
      {"dangling link", [&](const fs::path& f) {
         fs::create_directories(f.parent_path());
         fs::create_symlink(f.parent_path() / "nowhere.json", f);
       }},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    const fs::path full = scratch.store() / "local-storage.json";
    c.plant(full);
    {
      fw::PageStore store(scratch.store());
      fw::PageStore::Contents contents = read_ok(store);
      ASSERT_EQ(contents.notices.size(), 1u) << c.what;
      EXPECT_NE(contents.notices[0].find("local-storage.hong-"), std::string::npos) << c.what << ": " << contents.notices[0];
      EXPECT_EQ(contents.items, std::optional<fw::PageStore::Items>(fw::PageStore::Items{})) << c.what;
      bool kept = false;
      for (const fs::path& name : entries_of(scratch.store())) kept = kept || name.string().starts_with("local-storage.hong-");
      EXPECT_TRUE(kept) << c.what;
      // A restore from a backup writes the register whole: it must work at once.
      ASSERT_TRUE(settle([&](auto done) { store.set("svo_v3", kRegister, done); })) << c.what;
      ASSERT_TRUE(store.wait_until_folded(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    }
    if (std::string(c.what) == "link") {
      EXPECT_EQ(read_text(scratch.store() / "elsewhere.json"), good) << "the link's target is untouched";
    }
    fw::PageStore next(scratch.store());
    fw::PageStore::Contents again = read_ok(next);
    EXPECT_TRUE(again.notices.empty()) << c.what;
    EXPECT_EQ(again.items, std::optional<fw::PageStore::Items>(fw::PageStore::Items{{"svo_v3", kRegister}})) << c.what;
  }
}

TEST(PageStore, AJournalCutShortByAKillKeepsEveryCompleteChangeWithoutAWord) {
  ScratchFolder scratch;
  {
    fw::PageStore store(scratch.store());
    read_ok(store);
    ASSERT_TRUE(settle([&](auto done) { store.set("k", "một", done); }));
    ASSERT_TRUE(settle([&](auto done) { store.set("k", "hai", done); }));
  }
  const fs::path journal = last_journal(scratch.store());
  ASSERT_FALSE(journal.empty());
  // Half of a third record, as an append cut short leaves it.
  const std::string third = fw::encode_record({fw::JournalOp::set, "k", 0, 0, "ba"});
  std::ofstream(journal, std::ios::binary | std::ios::app) << third.substr(0, third.size() - 1);
  fw::PageStore next(scratch.store());
  fw::PageStore::Contents contents = read_ok(next);
  EXPECT_TRUE(contents.notices.empty());
  EXPECT_EQ(contents.items->at("k"), "hai");
}

TEST(PageStore, ADamagedJournalRecordIsSaidAndTheChangesBeforeItStay) {
  ScratchFolder scratch;
  {
    fw::PageStore store(scratch.store());
    read_ok(store);
    ASSERT_TRUE(settle([&](auto done) { store.set("a", "giữ", done); }));
    ASSERT_TRUE(settle([&](auto done) { store.set("b", "mất", done); }));
  }
  const fs::path journal = last_journal(scratch.store());
  std::string bytes = read_text(journal);
  bytes[bytes.size() - 2] ^= 0x55;  // inside the last record's payload
  write_text(journal, bytes);
  fw::PageStore next(scratch.store());
  fw::PageStore::Contents contents = read_ok(next);
  ASSERT_EQ(contents.notices.size(), 1u);
  EXPECT_NE(contents.notices[0].find("nhật ký"), std::string::npos);
  EXPECT_EQ(contents.items, std::optional<fw::PageStore::Items>(fw::PageStore::Items{{"a", "giữ"}}));
}

TEST(PageStore, AStoreWhoseFilesVanishedSaysSoInsteadOfTakingOverTheEngineStorage) {
  ScratchFolder scratch;
  {
    fw::PageStore store(scratch.store());
    read_ok(store);
    ASSERT_TRUE(settle([&](auto done) { store.set("svo_v3", kRegister, done); }));
  }
  for (const fs::path& name : entries_of(scratch.store())) {
    if (name.string().starts_with("local-storage")) fs::remove(scratch.store() / name);
  }
  fw::PageStore next(scratch.store());
  fw::PageStore::Contents contents = read_ok(next);
  ASSERT_TRUE(contents.items.has_value());
  EXPECT_TRUE(contents.items->empty());
  ASSERT_EQ(contents.notices.size(), 1u);
}

TEST(PageStore, FilesArePrivateAndLeftoversOfInterruptedWritesGo) {
  ScratchFolder scratch;
  write_text(scratch.store() / ".local-storage.json.0123456789abcdef.tmp", "half a register");
  fw::PageStore store(scratch.store(), {.fold_after_bytes = 16, .fold_share = 0.0});
  read_ok(store);
  ASSERT_TRUE(settle([&](auto done) { store.set("svo_v3", kRegister, done); }));
  ASSERT_TRUE(store.wait_until_folded(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  struct stat info {};
  ASSERT_EQ(::stat(scratch.store().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const fs::path& name : entries_of(scratch.store())) {
    EXPECT_FALSE(name.string().ends_with(".tmp")) << name;
    ASSERT_EQ(::stat((scratch.store() / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}
