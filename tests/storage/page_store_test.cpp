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
  auto contents = store.read_now();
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

// A store whose close leaves the journal, as a killed process leaves it.
constexpr fw::PageStoreTuning kKilled{.fold_at_close = false};

fw::Status splice(fw::PageStore& store, const std::string& key, std::uint64_t at, std::uint64_t removed,
                  std::uint64_t length, const std::string& text) {
  return settle([&](auto done) { store.splices(key, {{at, removed, text}}, length, done); });
}

std::vector<fs::path> kept_aside(const fs::path& folder) {
  std::vector<fs::path> kept;
  for (const fs::path& name : entries_of(folder)) {
    if (name.string().find(".hong-") != std::string::npos) kept.push_back(folder / name);
  }
  return kept;
}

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
    ASSERT_TRUE(splice(store, "k", 7, 5, 12, "Sơn"));
    ASSERT_TRUE(splice(store, "k", 0, 0, 10, "Cty "));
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
    fw::Status outcome = splice(store, c.key, c.at, c.removed, c.length, "Z");
    ASSERT_FALSE(outcome) << c.what;
    EXPECT_TRUE(outcome.error().starts_with("storage-out-of-step")) << c.what;
  }
  ASSERT_TRUE(splice(store, "k", 6, 0, 6, "g"));
  EXPECT_EQ(items_of(store).at("k"), "abcdefg");
}

// Spans sent together apply one after the other; the first that does not fit
// refuses the change, and the store keeps only what it journaled.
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
  // Out of step: the page believes the value is 15 long; it is 14.
  fw::Status refused = settle([&](auto done) { store.splices("k", Spans{{0, 2, "x"}, {0, 1, "Z"}}, 15, done); });
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("storage-out-of-step"));
  EXPECT_EQ(items_of(store).at("k"), "Cty Ánh ab Sơn");
  fw::PageStore next(scratch.store());
  EXPECT_EQ(items_of(next).at("k"), "Cty Ánh ab Sơn");
}

// Reads are answered from memory in the order of the changes, also while the
// journal is folded again and again.
TEST(PageStore, ReadsSeeEveryChangeBeforeThemWhileFoldsRun) {
  ScratchFolder scratch;
  fw::PageStoreTuning tuning{.fold_after_bytes = 1, .fold_share = 0};  // every write folds
  fw::PageStore store(scratch.store(), tuning);
  read_ok(store);
  for (int i = 0; i < 50; ++i) {
    const std::string value = kRegister + std::string(4096, static_cast<char>('a' + i % 26));
    store.set("svo_v3", value, [](fw::Status) {});
    EXPECT_EQ(items_of(store).at("svo_v3"), value);
  }
}

TEST(PageStore, TheJournalIsFoldedIntoTheFullFileAndNothingIsLost) {
  ScratchFolder scratch;
  fw::PageStoreTuning small{.fold_after_bytes = 256, .fold_share = 0.0, .fold_at_close = false};
  std::string expected = "[" + std::string(2000, 'a') + "]";
  {
    fw::PageStore store(scratch.store(), small);
    read_ok(store);
    ASSERT_TRUE(settle([&](auto done) { store.set("svo_v3", expected, done); }));
    for (int i = 0; i < 200; ++i) {
      const std::string text = "ten " + std::to_string(1000 + i);
      ASSERT_TRUE(splice(store, "svo_v3", 1, 8, expected.size(), text));
      expected.replace(1, 8, text);
    }
  }
  // Folded on the way: the full file holds most changes and the journal only the last few.
  EXPECT_NE(read_text(scratch.store() / "local-storage.json").find("ten 11"), std::string::npos);
  int journals = 0;
  for (const fs::path& name : entries_of(scratch.store())) journals += name.string().starts_with("local-storage.journal.");
  EXPECT_LE(journals, 1);
  fw::PageStore next(scratch.store());
  EXPECT_EQ(items_of(next).at("svo_v3"), expected);
}

// A start after many unfolded saves gives what the same saves give once folded,
// and the close folds every register, however small, into the full file.
TEST(PageStore, AStartAfterUnfoldedSavesEqualsTheFoldedOneAndTheCloseFolds) {
  ScratchFolder unfolded, folded;
  std::string expected = kRegister;
  for (const fs::path& folder : {unfolded.store(), folded.store()}) {
    fw::PageStore store(folder, folder == unfolded.store() ? kKilled : fw::PageStoreTuning{});
    read_ok(store);
    ASSERT_TRUE(settle([&](auto done) { store.set("svo_v3", kRegister, done); }));
    std::string value = kRegister;
    for (int i = 0; i < 2000; ++i) {
      const std::string name = "Công ty Cổ phần Đại Việt " + std::to_string(i);
      const std::size_t at = value.find("\"ten_dn\":\"") + 10, end = value.find('"', at);
      ASSERT_TRUE(splice(store, "svo_v3", fw::utf16_length(value.substr(0, at)),
                         fw::utf16_length(value.substr(at, end - at)), fw::utf16_length(value), name))
          << i;
      value.replace(at, end - at, name);
    }
    expected = value;
  }
  EXPECT_FALSE(last_journal(unfolded.store()).empty());
  EXPECT_TRUE(last_journal(folded.store()).empty()) << "the close folds";
  fw::PageStore a(unfolded.store()), b(folded.store());
  EXPECT_EQ(items_of(a), items_of(b));
  EXPECT_EQ(items_of(b).at("svo_v3"), expected);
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
      ASSERT_TRUE(store.fold_now());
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

// What a journal holds after a full file and 30 saves of the register, each
// a span the page sends, plus where each record starts.
struct JournalOfSaves {
  std::vector<std::string> values;  // the register after the full file (0) and each save
  std::vector<std::size_t> starts;  // where each save's record starts in the journal
  fs::path journal;
};

JournalOfSaves thirty_saves(const fs::path& folder, std::size_t register_bytes) {
  JournalOfSaves made;
  std::string value = R"({"ho_so":[{"id":1,"ten_dn":"Công ty TNHH Ánh Dương","ghi_chu":")" +
                      std::string(register_bytes, 'x') + R"("}]})";
  {
    fw::PageStore store(folder);
    read_ok(store);
    EXPECT_TRUE(settle([&](auto done) { store.set("svo_v3", value, done); }));
  }  // closed: folded into the full file
  made.values.push_back(value);
  fw::PageStore store(folder, kKilled);
  read_ok(store);
  for (int i = 0; i < 30; ++i) {
    const std::string name = "Công ty số " + std::to_string(100 + i);
    const std::size_t at = value.find("\"ten_dn\":\"") + 10, end = value.find('"', at);
    made.starts.push_back(fs::exists(last_journal(folder)) ? fs::file_size(last_journal(folder)) : 0);
    EXPECT_TRUE(splice(store, "svo_v3", fw::utf16_length(value.substr(0, at)),
                       fw::utf16_length(value.substr(at, end - at)), fw::utf16_length(value), name));
    value.replace(at, end - at, name);
    made.values.push_back(value);
  }
  made.journal = last_journal(folder);
  return made;
}

// A damaged journal is kept aside under a dated name and said once; what came
// before the damage stays, nothing after it is applied, and the store saves
// and starts again as usual. Only a torn last record, an append that was never
// answered, goes without a word.
TEST(PageStore, ADamagedJournalIsKeptAsideAndSaidWhateverTheRegistersSize) {
  struct Case {
    const char* what;
    // Damages the journal; answers how many saves must survive.
    std::function<int(const JournalOfSaves&)> damage;
    bool said;
  };
  const auto bytes_of = [](const fs::path& file) { return read_text(file); };
  const Case cases[] = {
      {"cut inside the 11th record", [&](const JournalOfSaves& j) {
         fs::resize_file(j.journal, j.starts[10] + 5);
         return 10;
       }, true},
      {"emptied", [&](const JournalOfSaves& j) {
         fs::resize_file(j.journal, 0);
         return 0;
       }, true},
      {"garbage from the 6th record on", [&](const JournalOfSaves& j) {
         std::string bytes = bytes_of(j.journal);
         for (std::size_t i = j.starts[5]; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
         write_text(j.journal, bytes);
         return 5;
       }, true},
      {"a huge length in the 10th record", [&](const JournalOfSaves& j) {
         std::string bytes = bytes_of(j.journal);
         const char huge[4] = {'\x00', '\xff', '\xff', '\x7f'};  // 0x7fffff00
         bytes.replace(j.starts[9], 4, huge, 4);
         write_text(j.journal, bytes);
         return 9;
       }, true},
      {"a CRC failure in the 20th record", [&](const JournalOfSaves& j) {
         std::string bytes = bytes_of(j.journal);
         bytes[j.starts[19] + 12] ^= 0x20;
         write_text(j.journal, bytes);
         return 19;
       }, true},
      {"a torn last record", [&](const JournalOfSaves& j) {
         const std::string torn = fw::encode_record({fw::JournalOp::set, "svo_v3", 0, 0, "{\"ho_so\":[]}"});
         std::ofstream(j.journal, std::ios::binary | std::ios::app) << torn.substr(0, torn.size() - 3);
         return 30;
       }, false},
  };
  for (const std::size_t size : {std::size_t{2000}, std::size_t{1500000}}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + ", a register of " + std::to_string(size) + " bytes";
      ScratchFolder scratch;
      const JournalOfSaves saves = thirty_saves(scratch.store(), size);
      ASSERT_FALSE(saves.journal.empty()) << what;
      const std::string journal_before = read_text(saves.journal);
      const int survive = c.damage(saves);
      const std::string damaged = read_text(saves.journal);
      {
        fw::PageStore store(scratch.store());
        fw::PageStore::Contents contents = read_ok(store);
        ASSERT_TRUE(contents.items) << what;
        EXPECT_EQ(contents.items->at("svo_v3"), saves.values[survive]) << what;
        const std::vector<fs::path> kept = kept_aside(scratch.store());
        if (!c.said) {
          EXPECT_TRUE(contents.notices.empty()) << what << ": " << contents.notices.front();
          EXPECT_TRUE(kept.empty()) << what;
        } else {
          ASSERT_EQ(contents.notices.size(), 1u) << what;
          ASSERT_EQ(kept.size(), 1u) << what;
          EXPECT_EQ(read_text(kept[0]), damaged) << what << ": the damaged journal is kept as it was";
          EXPECT_NE(contents.notices[0].find(kept[0].string()), std::string::npos) << what << ": " << contents.notices[0];
          EXPECT_NE(contents.notices[0].find("Đã giữ " + std::to_string(survive) + " lần lưu"), std::string::npos)
              << what << ": " << contents.notices[0];
        }
        ASSERT_TRUE(settle([&](auto done) { store.set("ghi chú", "sau khi hỏng", done); })) << what;
        EXPECT_TRUE(read_ok(store).notices.empty()) << what << ": said once";
      }
      fw::PageStore again(scratch.store());
      fw::PageStore::Contents contents = read_ok(again);
      EXPECT_TRUE(contents.notices.empty()) << what;
      EXPECT_EQ(contents.items->at("svo_v3"), saves.values[survive]) << what;
      EXPECT_EQ(contents.items->at("ghi chú"), "sau khi hỏng") << what;
    }
  }
}

// A file already under the name the next move aside would take stays as it
// is: the damaged journal goes under another name.
TEST(PageStore, AFileKeptAsideIsNeverOverwrittenByALaterOne) {
  ScratchFolder scratch;
  const JournalOfSaves saves = thirty_saves(scratch.store(), 2000);
  fs::resize_file(saves.journal, saves.starts[3] + 2);
  // Every name a move within the next seconds could take.
  std::vector<fs::path> planted;
  const std::time_t now = std::time(nullptr);
  for (int second = 0; second < 5; ++second) {
    const std::time_t then = now + second;
    std::tm local {};
    ::localtime_r(&then, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string generation = saves.journal.extension().string();
    planted.push_back(scratch.store() / ("local-storage.journal.hong-" + std::string(stamp) + generation));
    write_text(planted.back(), "an earlier damaged journal " + std::to_string(second));
  }
  fw::PageStore store(scratch.store());
  fw::PageStore::Contents contents = read_ok(store);
  ASSERT_EQ(contents.notices.size(), 1u);
  for (std::size_t i = 0; i < planted.size(); ++i) {
    EXPECT_EQ(read_text(planted[i]), "an earlier damaged journal " + std::to_string(i));
  }
  EXPECT_EQ(kept_aside(scratch.store()).size(), planted.size() + 1);
  EXPECT_EQ(contents.items->at("svo_v3"), saves.values[3]);
}

// The journal's end as the store recorded it tells a journal that vanished
// from one that was never written.
TEST(PageStore, AJournalThatVanishedAfterItsSavesIsSaid) {
  ScratchFolder scratch;
  const JournalOfSaves saves = thirty_saves(scratch.store(), 2000);
  fs::remove(saves.journal);
  fw::PageStore store(scratch.store());
  fw::PageStore::Contents contents = read_ok(store);
  ASSERT_EQ(contents.notices.size(), 1u);
  EXPECT_NE(contents.notices[0].find(saves.journal.string()), std::string::npos) << contents.notices[0];
  EXPECT_EQ(contents.items->at("svo_v3"), saves.values[0]);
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
  ASSERT_TRUE(store.fold_now());
  struct stat info {};
  ASSERT_EQ(::stat(scratch.store().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const fs::path& name : entries_of(scratch.store())) {
    EXPECT_FALSE(name.string().ends_with(".tmp")) << name;
    ASSERT_EQ(::stat((scratch.store() / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}
