// The application origin's local storage, kept by the shell in files of the
// web view's data folder instead of the engine's own store, whose per-origin
// quota (about 2.5 million characters in WebKitGTK) is too small for a
// division's register and which commits its last writes on a timer that the
// end of the process can cut short.
//
// The page holds the items in memory and sends each change here as what it
// changes: a whole value, or the span of a value that differs from what it
// sent last (a splice in UTF-16 positions). The store appends the change to a
// journal and flushes it before the page is answered, so a save costs what it
// changes and is on disk when the page hears back. In the background, once the
// journal has grown, the full file is rebuilt from the last full file and the
// journal (as write-ahead logs are checkpointed) and the journal is dropped:
//
//   local-storage.json            {"items": {key: value}, "journal": N}
//   local-storage.journal.<G>     changes after the full file, for G > N
//   store-history.json            written once, when the store first saves
//
// Each change may carry the page's own number for the value it makes (its
// version); the store remembers, per key, that of the last change written, so
// that a page which keeps only the length of a large value and reads the value
// back when asked knows which of its changes the answer holds. A read of
// everything (a new page) forgets them.
//
// A file that cannot be read is moved aside under a dated name and the store
// starts anew, so the register goes on saving; the read says so once. Only one
// process may use a folder at a time (the application holds its instance lock
// before it reads).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/result.h"
#include "framework/storage/store_journal.h"

namespace fw {

struct PageStoreTuning {
  // The journal is folded into the full file once it holds this many bytes
  // and at least `fold_share` of the full file's size.
  std::uint64_t fold_after_bytes = 1u << 20;
  double fold_share = 0.25;
};

class PageStore {
 public:
  using Items = std::map<std::string, std::string>;  // UTF-8
  using Done = std::function<void(Status)>;

  struct Contents {
    // std::nullopt: this folder never had a store (a first run; the page may
    // take over what the engine's own storage holds).
    std::optional<Items> items;
    std::vector<std::string> notices;  // what the user is told once (Vietnamese)
  };

  // `folder` empty: no data folder, every call fails.
  explicit PageStore(std::filesystem::path folder, PageStoreTuning tuning = {});
  // Writes what was accepted, then stops; a fold under way is left for the
  // next start (the journal still holds its changes).
  ~PageStore();
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  // The stored items, after every accepted change has been written.
  Result<Contents> read();

  struct Item {
    std::string value;  // UTF-8
    std::uint64_t page_version = 0;  // of the last change written; 0: none since the last read()
  };
  // One stored value (std::nullopt: none), after every accepted change has
  // been written.
  Result<std::optional<Item>> read_item(const std::string& key);

  // Each change is appended to the journal and flushed; `done` is then called,
  // on the writer's thread, with the outcome. A change that fails is not
  // stored; the store stays as before it.
  void set(std::string key, std::string value, Done done, std::uint64_t page_version = 0);
  // Replaces `removed` code units at `at` of the value of `key` by `text`;
  // `length_before` is the value's length the page expects, so a page out of
  // step with the store is refused instead of corrupting the value.
  void splice(std::string key, std::uint64_t at, std::uint64_t removed, std::uint64_t length_before,
              std::string text, Done done, std::uint64_t page_version = 0);
  struct Span {
    std::uint64_t at = 0;
    std::uint64_t removed = 0;
    std::string text;
    std::uint64_t page_version = 0;
  };
  // Splices applied one after the other, the first to a value `length_before`
  // long, written together (one flush); `done` is called once, with the first
  // failure or success. A span that does not fit refuses the ones after it.
  void splices(std::string key, std::vector<Span> spans, std::uint64_t length_before, Done done);
  void remove(std::string key, Done done);
  void clear(Done done);

  // Records that the page took over the engine's own storage (`count` items).
  void note_engine_storage_adopted(std::size_t count);

  // Waits until every accepted change is written (or failed), at most until
  // `deadline`. True when nothing is left to write.
  bool wait_until_written(std::chrono::steady_clock::time_point deadline);
  // Waits until no fold is due or running. True when the journal is folded.
  bool wait_until_folded(std::chrono::steady_clock::time_point deadline);

  // The size of the store's files: the full file and the journals.
  std::uint64_t stored_bytes() const;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path full_file() const;
  std::filesystem::path journal_file(std::uint64_t generation) const;

 private:
  struct Job {
    JournalRecord record;
    std::uint64_t length_before = 0;
    Done done;
    // Applies to what the job before it leaves: refused when that one is.
    bool follows = false;
    std::uint64_t page_version = 0;
  };
  struct Loaded {
    TextItems items;
    bool existed = false;
    std::uint64_t last_generation = 0;   // highest generation found (full file or journal)
    std::uint64_t journals_through = 0;  // journals up to here exist and are not folded
    std::vector<std::string> notices;
    std::map<std::string, std::uint64_t> page_versions;  // as they were when the files were read
  };

  void enqueue(Job job);
  void enqueue(std::vector<Job> jobs);
  Result<Loaded> load_locked(bool keep_damaged_aside);
  // Loads the files once every accepted change is written, and makes them what
  // appends check against; `new_page`: a page reads everything, and the versions
  // of the page before are forgotten.
  Result<Loaded> load_written(bool new_page);
  // What a read leaves behind: the fold it found due and the trim of its buffers.
  void after_read(const Loaded& loaded);
  void adopt_locked(const Loaded& loaded);
  Status ensure_ready_locked();
  void write_loop();
  void fold_loop();
  // Whether the journal has grown enough to fold; files_mutex_ held.
  bool fold_due_files_locked() const;
  // Closes the journal and hands it to the fold thread, unless a fold is due or
  // running already; mutex_ held.
  void start_fold_locked();
  Status fold(std::uint64_t through);

  const std::filesystem::path folder_;
  const PageStoreTuning tuning_;

  std::mutex mutex_;                 // everything below
  std::condition_variable changed_;  // wakes the writer
  std::condition_variable settled_;  // wakes waiters
  std::condition_variable fold_wanted_;
  std::deque<Job> queue_;
  std::uint64_t accepted_ = 0, settled_count_ = 0;
  std::optional<std::uint64_t> fold_through_;  // a fold is due up to this journal
  // When the fold thread gives unused heap back after a read.
  std::optional<std::chrono::steady_clock::time_point> trim_at_;
  bool folding_ = false;
  bool stopping_ = false;

  // The files; held by appends, by reads and by the fold's final rename.
  std::mutex files_mutex_;
  bool ready_ = false;                            // lengths_ reflect the files
  std::map<std::string, std::uint64_t> lengths_;  // UTF-16 length of each stored value
  std::map<std::string, std::uint64_t> page_versions_;  // of the last change written to each
  int journal_fd_ = -1;
  std::uint64_t journal_generation_ = 0;  // generation appends go to
  std::uint64_t journal_bytes_ = 0;
  std::uint64_t full_bytes_ = 0;

  std::thread writer_;
  std::thread folder_thread_;
};

}  // namespace fw
