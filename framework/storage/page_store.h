// The application origin's local storage, kept by the shell in files of the
// web view's data folder instead of the engine's own store, whose per-origin
// quota (about 2.5 million characters in WebKitGTK) is too small for a
// division's register and which commits its last writes on a timer that the
// end of the process can cut short.
//
// The store is the one owner of the stored text. It reads its files once, on
// a thread of its own, when it is made, and holds every value in memory from
// then on; each read is answered from there. The page sends each change as
// what it changes (a whole value, or splices in UTF-16 positions); the store
// applies it to the value in memory, appends it to the journal and flushes it
// before the page is answered, so a save costs what it changes and is on disk
// when the page hears back. The full file is written from memory (as a
// database checkpoints its log) at start when a journal was left, when the
// journal has grown, and at close:
//
//   local-storage.json            {"items": {key: value}, "journal": N}
//   local-storage.journal.<G>     changes after the full file, for G > N
//   local-storage.journal-end     "<G> <bytes>": how much of journal G the store wrote
//   store-history.json            written once, when the store first saves
//
// A journal that ends in an incomplete record at or past the recorded end
// lost only an append that was never answered (the process was killed), and
// that record is dropped without a word. Any other damage (a record failing
// its check, a journal shorter than what was written, emptied, or gone) moves
// the file aside under a dated name, keeps every change before the damage and
// says so once; so does a full file that cannot be read.
//
// A change the disk refuses (full, read-only) stays applied in memory and
// waits to be written: the store tries again every few seconds and with the
// next change, and the page hears "unwritten" until it is on disk.
//
// Only one process may use a folder at a time (the application holds its
// instance lock before it makes the store). Everything runs on the store's
// thread: the load, the changes in their order, the reads and the folds.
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
  // How long after the first read a start's fold waits (the page is busy
  // taking what it read).
  std::chrono::milliseconds start_fold_delay{1000};
  // Tests leave the journal at close as a killed process would.
  bool fold_at_close = true;
};

// What a failed change says. A change that was applied but is not on disk
// yet starts with kUnwritten; any other failure left the store as it was.
inline constexpr std::string_view kUnwritten = "unwritten: ";
inline constexpr std::string_view kOutOfStep = "storage-out-of-step: ";

class PageStore {
 public:
  using Items = std::map<std::string, std::string>;  // UTF-8
  using Done = std::function<void(Status)>;

  // What a read sees, lent to its callback on the store's thread.
  struct View {
    // nullptr: this folder never had a store (a first run; the page may take
    // over what the engine's own storage holds).
    const StoredItems* items = nullptr;
    std::vector<std::string> notices;  // what the user is told once (Vietnamese)
    std::uint64_t applied = 0;         // the page's number of the last change applied
  };
  using ReadDone = std::function<void(Result<View>)>;

  // `folder` empty: no data folder, every call fails.
  explicit PageStore(std::filesystem::path folder, PageStoreTuning tuning = {});
  // Writes and folds what was accepted, then stops (see close()).
  ~PageStore();
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  // Calls `done` once every change accepted before it is applied. A read of
  // everything (`whole`: a new page) answers the notices not yet told and
  // starts the page's numbering of changes anew.
  void read(ReadDone done, bool whole = true);

  // Each change is applied, appended to the journal and flushed; `done` is
  // then called, on the store's thread, with the outcome. `page_number` is the
  // page's number of the change (see View::applied).
  void set(std::string key, std::string value, Done done, std::uint64_t page_number = 0);
  struct Span {
    std::uint64_t at = 0;
    std::uint64_t removed = 0;
    std::string text;
  };
  // Splices applied one after the other, the first to a value `length_before`
  // code units long, written together (one flush). A span that does not fit
  // refuses the whole change (kOutOfStep) and the value stays as it was.
  void splices(std::string key, std::vector<Span> spans, std::uint64_t length_before, Done done,
               std::uint64_t page_number = 0);
  void remove(std::string key, Done done, std::uint64_t page_number = 0);
  void clear(Done done, std::uint64_t page_number = 0);
  // Answers once every change applied so far is on disk (or why not).
  void flush(Done done);

  // Records that the page took over the engine's own storage (`count` items).
  void note_engine_storage_adopted(std::size_t count);

  // Waits until every accepted change is on disk (or failed), at most until
  // `deadline`. True when nothing is left to write.
  bool wait_until_written(std::chrono::steady_clock::time_point deadline);
  // Stops taking changes, writes what is left and folds the journal into the
  // full file, waiting at most until `deadline`. True when all of it is done.
  bool close(std::chrono::steady_clock::time_point deadline);

  // Synchronous forms for tests and benchmarks.
  struct Contents {
    std::optional<Items> items;
    std::vector<std::string> notices;
  };
  Result<Contents> read_now();
  // Folds now, whatever the journal's size. True when the full file holds everything.
  bool fold_now();

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path full_file() const;
  std::filesystem::path journal_file(std::uint64_t generation) const;
  std::filesystem::path journal_end_file() const;

 private:
  struct Job {
    enum class Kind { change, read, flush, fold, adopted } kind = Kind::change;
    std::vector<JournalRecord> records;  // a change: applied together or not at all
    std::uint64_t length_before = 0;     // splices: the value's length the page expects
    std::uint64_t page_number = 0;
    bool whole_read = true;
    std::size_t count = 0;  // adopted
    Done done;
    ReadDone read_done;
  };

  void enqueue(Job job);
  void run();
  void take(Job& job);
  Status apply(Job& job);
  // Appends what waits to be written and flushes it; ok when nothing waits.
  Status write_pending();
  Status open_journal();
  Status fold();
  bool fold_due() const;

  const std::filesystem::path folder_;
  const PageStoreTuning tuning_;

  std::mutex mutex_;  // the queue and the flags below
  std::condition_variable wake_;
  std::condition_variable settled_;
  std::deque<Job> queue_;
  bool busy_ = false;      // the thread is taking jobs
  bool unwritten_ = false;  // applied changes wait for the disk
  bool stopping_ = false;
  bool stopped_ = false;

  // The store's thread's own.
  std::optional<StoredItems> items_;  // nullopt: never had a store
  std::vector<std::string> notices_;
  std::uint64_t applied_ = 0;
  std::string pending_;  // journal bytes applied but not yet on disk
  int journal_fd_ = -1;
  int end_fd_ = -1;
  std::uint64_t journal_generation_ = 1;  // generation appends go to
  std::uint64_t journal_bytes_ = 0;
  std::uint64_t full_bytes_ = 0;
  bool fold_wanted_ = false;  // a journal the full file does not hold is left
  std::optional<std::chrono::steady_clock::time_point> fold_not_before_;
  std::string last_failure_;

  std::thread thread_;
};

}  // namespace fw
