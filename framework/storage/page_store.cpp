// Shell-kept page storage; see page_store.h.
#include "framework/storage/page_store.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>

#include <nlohmann/json.hpp>

#include "framework/storage/store_files.h"
#include "framework/storage/store_load.h"
#include "framework/storage/store_full_file.h"

namespace fw {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often the store tries again to write changes the disk refused.
constexpr auto kRetryEvery = std::chrono::seconds(2);

// What a failed write says to the user.
std::string disk_error_text(int error) {
  switch (error) {
    case ENOSPC: return "đĩa đã đầy";
    case EDQUOT: return "đã dùng hết hạn mức đĩa của tài khoản";
    case EROFS: return "ổ đĩa chỉ cho phép đọc";
    case EACCES: case EPERM: return "không có quyền ghi vào thư mục dữ liệu";
    case EIO: return "lỗi đọc ghi của đĩa";
    default: return std::strerror(error);
  }
}

std::string no_folder_text() { return "không có thư mục dữ liệu cho kho lưu trữ của trang"; }

// Builds a UTC timestamp such as 2024-01-31T09:05:00Z; gmtime_r fills the local struct instead of
// a shared one.
std::string now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm utc {};
  ::gmtime_r(&now, &utc);
  char text[32];
  // The stamp takes 20 characters for a four-digit year, and with its terminator it fits the
  // 32-byte buffer.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Loops because write may take fewer bytes than asked, and a call cut short by a signal (EINTR) is
// tried again; any other error returns its text without saying how much reached the file.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{disk_error_text(errno)};
    // For example, 10 bytes asked and 4 written leaves the last 6 for the next pass.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

}  // namespace

PageStore::PageStore(fs::path folder, PageStoreTuning tuning) : folder_(std::move(folder)), tuning_(tuning) {
  // With no folder no thread starts, and every later call fails at once or returns true at once.
  if (folder_.empty()) return;
  // The thread uses this object, so the destructor joins it before any member goes away.
  thread_ = std::thread([this] { run(); });
}

PageStore::~PageStore() {
  // A deadline of max waits as long as the thread needs; the descriptors are closed only after the
  // join because only the thread uses them.
  close(Clock::time_point::max());
  if (thread_.joinable()) thread_.join();
  if (journal_fd_ >= 0) ::close(journal_fd_);
  if (end_fd_ >= 0) ::close(end_fd_);
}

fs::path PageStore::full_file() const { return folder_ / kFullFileName; }

fs::path PageStore::journal_file(std::uint64_t generation) const {
  return fw::journal_file(folder_, generation);
}

fs::path PageStore::journal_end_file() const { return folder_ / kJournalEndName; }

void PageStore::enqueue(Job job) {
  // Answers whichever callback the job carries, on the caller's thread.
  const auto fail = [&job](const std::string& why) {
    if (job.done) job.done(Error{why});
    if (job.read_done) job.read_done(Error{why});
  };
  if (folder_.empty()) return fail(no_folder_text());
  {
    std::lock_guard lock(mutex_);
    // Once close has begun, reads are still queued and answered from memory by the closing pass;
    // changes, flushes, folds and adoption notes are refused.
    if (!stopping_ || job.kind == Job::Kind::read) {
      queue_.push_back(std::move(job));
      wake_.notify_all();
      return;
    }
  }
  fail("kho lưu trữ của trang đang đóng");
}

void PageStore::read(ReadDone done, bool whole) {
  Job job;
  job.kind = Job::Kind::read;
  job.whole_read = whole;
  job.read_done = std::move(done);
  enqueue(std::move(job));
}

void PageStore::set(std::string key, std::string value, Done done, std::uint64_t page_number) {
  Job job;
  job.records.push_back(JournalRecord{JournalOp::set, std::move(key), 0, 0, std::move(value)});
  job.page_number = page_number;
  job.done = std::move(done);
  enqueue(std::move(job));
}

void PageStore::splices(std::string key, std::vector<Span> spans, std::uint64_t length_before, Done done,
                        std::uint64_t page_number) {
  Job job;
  for (Span& span : spans) {
    job.records.push_back(JournalRecord{JournalOp::splice, key, span.at, span.removed, std::move(span.text)});
  }
  job.length_before = length_before;
  job.page_number = page_number;
  job.done = std::move(done);
  enqueue(std::move(job));
}

void PageStore::remove(std::string key, Done done, std::uint64_t page_number) {
  Job job;
  job.records.push_back(JournalRecord{JournalOp::remove, std::move(key), 0, 0, {}});
  job.page_number = page_number;
  job.done = std::move(done);
  enqueue(std::move(job));
}

void PageStore::clear(Done done, std::uint64_t page_number) {
  Job job;
  job.records.push_back(JournalRecord{JournalOp::clear, {}, 0, 0, {}});
  job.page_number = page_number;
  job.done = std::move(done);
  enqueue(std::move(job));
}

void PageStore::flush(Done done) {
  Job job;
  job.kind = Job::Kind::flush;
  job.done = std::move(done);
  enqueue(std::move(job));
}

void PageStore::note_engine_storage_adopted(std::size_t count) {
  Job job;
  job.kind = Job::Kind::adopted;
  job.count = count;
  enqueue(std::move(job));
}

// Also true once the thread has stopped; while a refused write keeps unwritten_ set, this waits
// until the deadline and returns false.
bool PageStore::wait_until_written(Clock::time_point deadline) {
  if (folder_.empty()) return true;
  std::unique_lock lock(mutex_);
  return settled_.wait_until(lock, deadline, [this] { return stopped_ || (queue_.empty() && !busy_ && !unwritten_); });
}

bool PageStore::close(Clock::time_point deadline) {
  if (folder_.empty()) return true;
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  // False when the deadline comes first, even though the thread goes on writing, or when bytes
  // were left unwritten at the end.
  return settled_.wait_until(lock, deadline, [this] { return stopped_; }) && !unwritten_;
}

Result<PageStore::Contents> PageStore::read_now() {
  std::promise<Result<Contents>> answer;
  // Calling this from a store callback would block the store's thread on itself, because the
  // callback below runs there.
  read([&answer](Result<View> view) {
    if (!view) return answer.set_value(Error{view.error()});
    Contents contents;
    contents.notices = std::move(view->notices);
    if (view->items) {
      contents.items.emplace();
      // Each value is copied out as UTF-8, because the view is lent only for the length of the
      // callback.
      for (const auto& [key, value] : *view->items) contents.items->emplace(key, value.str());
    }
    answer.set_value(std::move(contents));
  });
  return answer.get_future().get();
}

bool PageStore::fold_now() {
  std::promise<Status> answer;
  Job job;
  job.kind = Job::Kind::fold;
  // The promise lives on this frame; that holds because get() below waits until the callback has
  // run.
  job.done = [&answer](Status status) { answer.set_value(status); };
  enqueue(std::move(job));
  return static_cast<bool>(answer.get_future().get());
}

void PageStore::run() {
  // The load runs before any job is taken, so calls queued meanwhile wait for it; on failure
  // items_ stays empty and last_failure_ fails every read and change with its text.
  Result<LoadedStore> loaded = load_store(folder_);
  if (!loaded) {
    last_failure_ = loaded.error();
  } else {
    items_ = std::move(loaded->items);
    notices_ = std::move(loaded->notices);
    journal_generation_ = loaded->next_generation;
    full_bytes_ = loaded->full_bytes;
    // A left journal wants a fold, but its time is set only by the first whole read.
    fold_wanted_ = loaded->journal_left;
    ::malloc_trim(0);
  }
  std::unique_lock lock(mutex_);
  while (true) {
    const auto ready = [this] { return stopping_ || !queue_.empty(); };
    // With bytes waiting, the thread wakes every kRetryEvery to try the write again even with no
    // jobs; with a start fold armed it wakes at its time; otherwise only for a job or a close.
    if (unwritten_) {
      wake_.wait_for(lock, kRetryEvery, ready);
    } else if (fold_wanted_ && fold_not_before_) {
      wake_.wait_until(lock, *fold_not_before_, ready);
    } else {
      wake_.wait(lock, ready);
    }
    std::deque<Job> jobs;
    // The whole queue is taken, so callers can enqueue while the batch runs unlocked; busy_ keeps
    // wait_until_written from seeing an empty queue as settled meanwhile.
    jobs.swap(queue_);
    busy_ = true;
    lock.unlock();

    // Changes queued together are applied one by one and written with one flush.
    std::vector<std::pair<Done, Status>> answers;
    // A change applied in memory whose bytes failed to reach the disk has its success turned into
    // kUnwritten plus the write's reason; a change that failed to apply keeps its own error.
    const auto answer_changes = [&](const Status& written) {
      for (auto& [done, status] : answers) {
        if (done) done(status && !written ? Status(Error{std::string(kUnwritten) + written.error()}) : status);
      }
      answers.clear();
    };
    for (Job& job : jobs) {
      if (job.kind == Job::Kind::change) {
        // Consecutive changes only gather bytes in pending_, so a batch of them costs a single
        // write and fdatasync.
        answers.emplace_back(std::move(job.done), apply(job));
        continue;
      }
      // Changes before any other job are written and answered first, so a flush or fold follows
      // every change queued ahead of it.
      answer_changes(write_pending());
      take(job);
    }
    const Status written = write_pending();
    answer_changes(written);
    // The journal grew past its share, or a start left one and the page has had its read.
    const bool start_fold = fold_wanted_ && fold_not_before_ && Clock::now() >= *fold_not_before_;
    if (written && (fold_due() || start_fold)) {
      if (Status folded = fold(); !folded) {
        std::fprintf(stderr, "selvaro: the page storage could not be folded: %s\n", folded.error().c_str());
        // Clearing the time ends the timed waits for this fold; fold_wanted_ stays, so a later
        // whole read arms it again or fold_due can still start one.
        fold_not_before_.reset();
      }
    }

    lock.lock();
    busy_ = false;
    // Still true after a refused write, which makes the next pass wait at most kRetryEvery.
    unwritten_ = !pending_.empty();
    // Leaves only when closing and no job arrived while the batch ran unlocked.
    if (stopping_ && queue_.empty()) break;
    settled_.notify_all();
  }
  lock.unlock();
  // Closing: what is left goes to disk and the journal into the full file.
  Status written = write_pending();
  if (written && tuning_.fold_at_close && (journal_bytes_ > 0 || fold_wanted_)) written = fold();
  if (!written) std::fprintf(stderr, "selvaro: the page storage could not be written at close: %s\n", written.error().c_str());
  lock.lock();
  unwritten_ = !pending_.empty();
  // stopping_ was set before the loop's last look at an empty queue, so only reads can be queued
  // after it.
  stopped_ = true;
  // Reads that came after the close are answered from memory.
  std::deque<Job> late;
  late.swap(queue_);
  lock.unlock();
  for (Job& job : late) take(job);
  lock.lock();
  settled_.notify_all();
}

// A read, a flush or a fold; changes are applied by apply().
void PageStore::take(Job& job) {
  switch (job.kind) {
    case Job::Kind::read: {
      // Never a store: items is null, but the notices are still handed over.
      if (!items_ && last_failure_.empty()) return job.read_done(View{nullptr, std::move(notices_), applied_});
      if (!items_) return job.read_done(Error{last_failure_});
      View view{&*items_, {}, applied_};
      // A whole read hands the notices over once, restarts the page's numbering at 0, and arms a
      // fold left at start start_fold_delay from now.
      if (job.whole_read) {
        view.notices = std::move(notices_);
        notices_.clear();
        applied_ = 0;
        if (fold_wanted_ && !fold_not_before_) fold_not_before_ = Clock::now() + tuning_.start_fold_delay;
      }
      job.read_done(std::move(view));
      return;
    }
    case Job::Kind::flush:
      if (job.done) {
        const Status written = write_pending();
        job.done(written ? written : Status(Error{std::string(kUnwritten) + written.error()}));
      }
      return;
    case Job::Kind::fold: {
      Status written = write_pending();
      // Folds whatever the journal's size, but only after what waits has reached the journal.
      if (written) written = fold();
      if (job.done) job.done(written);
      return;
    }
    case Job::Kind::adopted: {
      const nlohmann::json history = {{"created", now_text()}, {"engine_storage_adopted", job.count}};
      replace_private_file(folder_ / kHistoryName, history.dump());
      return;
    }
    case Job::Kind::change:
      return;
  }
}

// Applies a change in memory and adds its records to what waits for the disk.
// Memory and journal never differ: a span that does not fit stops the change,
// and only the records applied before it are journaled.
Status PageStore::apply(Job& job) {
  // The first change in a new folder makes the empty map; after a failed load every change is
  // refused.
  if (!items_) {
    if (!last_failure_.empty()) return Error{last_failure_};
    items_.emplace();
  }
  // Only splices() makes splice records, so a first splice means the whole job is splices on one
  // key.
  if (!job.records.empty() && job.records.front().op == JournalOp::splice) {
    const auto found = items_->find(job.records.front().key);
    // For example, the page expects 120 units but the value holds 118: refused before anything
    // changes.
    if (found == items_->end() || found->second.units() != job.length_before) {
      return Error{std::string(kOutOfStep) + "the value differs from what the page last sent"};
    }
    for (const JournalRecord& record : job.records) {
      if (!found->second.splice(record.at, record.removed, record.text)) {
        return Error{std::string(kOutOfStep) + "a span does not fit the value"};
      }
      pending_ += encode_record(record);
    }
  } else {
    for (const JournalRecord& record : job.records) {
      pending_ += encode_record(record);
      // Remove and clear go through apply_record without a copy of the text.
      if (record.op == JournalOp::set) (*items_)[record.key] = StoredText(record.text);
      else apply_record(*items_, JournalRecord{record.op, record.key, 0, 0, {}});
    }
  }
  // Number 0 leaves applied_ as it was; a set numbered 7 makes later keyed reads report applied 7.
  if (job.page_number) applied_ = job.page_number;
  return ok_status();
}

Status PageStore::open_journal() {
  // Once opened the journal stays open; after a failed repair it is reopened under the next
  // generation.
  if (journal_fd_ >= 0) return ok_status();
  Status folder = prepare_private_folder(folder_);
  if (!folder) return folder;
  const fs::path file = journal_file(journal_generation_);
  // O_APPEND puts every write at the end; O_NOFOLLOW refuses a symbolic link as the file itself;
  // 0600 leaves it to the owner.
  journal_fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (journal_fd_ < 0) return Error{"không mở được \"" + file.string() + "\": " + disk_error_text(errno)};
  const off_t end = ::lseek(journal_fd_, 0, SEEK_END);
  // A journal of this generation that exists already is continued, counting its current size; an
  // lseek error counts as 0.
  journal_bytes_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  if (end_fd_ < 0) {
    // The end file failing to open is not an error: end_fd_ stays -1 and no end is recorded.
    end_fd_ = ::open(journal_end_file().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (look_at(folder_ / kHistoryName) == FileFound::nothing) {
    const nlohmann::json history = {{"created", now_text()}};
    replace_private_file(folder_ / kHistoryName, history.dump());
  }
  // Flushing the folder makes the entries created above durable.
  return flush_folder(folder_);
}

Status PageStore::write_pending() {
  if (pending_.empty()) return ok_status();
  Status wrote = open_journal();
  if (wrote) wrote = write_all(journal_fd_, pending_);
  // The bytes count as written only once fdatasync has them on disk, before any change is
  // answered.
  if (wrote && ::fdatasync(journal_fd_) != 0) wrote = Error{disk_error_text(errno)};
  if (!wrote) {
    // Nothing of a failed write may stay: the next record would follow a torn one.
    if (journal_fd_ >= 0 &&
        (::ftruncate(journal_fd_, static_cast<off_t>(journal_bytes_)) != 0 || ::fdatasync(journal_fd_) != 0)) {
      ::close(journal_fd_);
      journal_fd_ = -1;
      ++journal_generation_;  // a journal that cannot be mended is left as it is; reading stops at its tear
    }
    return wrote;
  }
  journal_bytes_ += pending_.size();
  pending_.clear();
  // pending_ may have grown large, so its buffer is given back.
  pending_.shrink_to_fit();
  // Not flushed: it only ever says less than the journal holds on disk.
  if (end_fd_ >= 0) {
    const std::string end = journal_end_text(journal_generation_, journal_bytes_);
    // Overwrites the record at offset 0; a failure drops the end file for the rest of the run.
    if (::pwrite(end_fd_, end.data(), end.size(), 0) < 0) {
      ::close(end_fd_);
      end_fd_ = -1;
    }
  }
  // Any successful write wants a fold, but run starts one only when fold_due or the start time
  // says so.
  fold_wanted_ = true;
  return ok_status();
}

bool PageStore::fold_due() const {
  // With the defaults (1 MiB, 0.25), an 8 MiB full file folds at 2 MiB of journal, a 2 MiB one at
  // 1 MiB.
  const auto threshold = std::max<std::uint64_t>(tuning_.fold_after_bytes,
                                                 static_cast<std::uint64_t>(full_bytes_ * tuning_.fold_share));
  return journal_bytes_ >= threshold;
}

// The full file is written from memory; then the journals it holds go.
Status PageStore::fold() {
  if (!items_) return ok_status();
  // The full file records this generation so a load knows which journals it already holds.
  const std::uint64_t through = journal_generation_;
  std::string text = encode_full_file(*items_, through);
  Status replaced = replace_private_file(full_file(), text);
  const std::uint64_t size = text.size();
  // The encoded copy of every value is dropped before the journals are removed.
  text = std::string();
  ::malloc_trim(0);
  // A failed replace leaves the journals and every counter as they were.
  if (!replaced) return replaced;
  full_bytes_ = size;
  if (journal_fd_ >= 0) ::close(journal_fd_);
  journal_fd_ = -1;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
    const std::optional<std::uint64_t> generation = journal_generation_of(entry.path().filename().string());
    // Every journal up to `through` is held by the new full file; errors here are ignored.
    if (generation && *generation <= through) fs::remove(entry.path(), ignored);
  }
  flush_folder(folder_);
  // The journal was closed above, so the next append opens a new file of a generation above the
  // full file's.
  journal_generation_ = through + 1;
  journal_bytes_ = 0;
  pending_.clear();  // the full file holds what waited for the disk too
  fold_wanted_ = false;
  fold_not_before_.reset();
  return ok_status();
}

}  // namespace fw
