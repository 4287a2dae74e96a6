// Shell-kept page storage; see page_store.h.
#include "framework/storage/page_store.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <nlohmann/json.hpp>

#include "framework/storage/store_files.h"
#include "framework/storage/store_full_file.h"
#include "framework/storage/utf16_text.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFullName = "local-storage.json";
constexpr std::string_view kJournalPrefix = "local-storage.journal.";
constexpr std::string_view kHistoryName = "store-history.json";
// Long enough for the page to have taken the read answer at the start of a load.
constexpr auto kTrimAfterRead = std::chrono::seconds(5);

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
std::string out_of_step_text() { return "storage-out-of-step: the value differs from what the page last sent"; }

std::optional<std::uint64_t> journal_generation_of(const std::string& name) {
  if (!name.starts_with(kJournalPrefix)) return std::nullopt;
  const std::string digits = name.substr(kJournalPrefix.size());
  if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return std::nullopt;
  return std::stoull(digits);
}

std::string damaged_notice(const fs::path& kept, const std::string& reason) {
  return "Không đọc được dữ liệu hồ sơ đã lưu (" + reason + "). Tệp hỏng được giữ lại tại \"" + kept.string() +
         "\". Ứng dụng bắt đầu một kho mới và vẫn lưu bình thường; có thể khôi phục từ bản sao lưu "
         "(⋯ Thêm → 📂 Khôi phục).";
}

std::string now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm utc {};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The fold runs behind the window's own work.
void lower_this_thread_priority() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
}

}  // namespace

PageStore::PageStore(fs::path folder, PageStoreTuning tuning) : folder_(std::move(folder)), tuning_(tuning) {
  if (folder_.empty()) return;
  writer_ = std::thread([this] { write_loop(); });
  folder_thread_ = std::thread([this] { fold_loop(); });
}

PageStore::~PageStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  fold_wanted_.notify_all();
  if (writer_.joinable()) writer_.join();
  if (folder_thread_.joinable()) folder_thread_.join();
  if (journal_fd_ >= 0) ::close(journal_fd_);
}

fs::path PageStore::full_file() const { return folder_ / kFullName; }

fs::path PageStore::journal_file(std::uint64_t generation) const {
  return folder_ / (std::string(kJournalPrefix) + std::to_string(generation));
}

// Reads the full file and the journals after it. With `keep_damaged_aside`
// (the page's read), what cannot be read is moved aside and said; without it
// (the fold), damage is an error and nothing moves.
Result<PageStore::Loaded> PageStore::load_locked(bool keep_damaged_aside) {
  Loaded loaded;
  Status folder = prepare_private_folder(folder_);
  if (!folder) return Error{folder.error()};
  if (keep_damaged_aside) remove_leftover_temporaries(folder_);

  const auto set_aside = [&](const fs::path& file, const std::string& reason) -> Status {
    if (!keep_damaged_aside) return Error{"\"" + file.string() + "\": " + reason};
    Result<fs::path> kept = move_aside(file);
    if (!kept) return Error{kept.error()};
    loaded.notices.push_back(damaged_notice(*kept, reason));
    return ok_status();
  };

  std::uint64_t full_journal = 0;
  const fs::path full = full_file();
  switch (look_at(full)) {
    case FileFound::nothing:
      break;
    case FileFound::other: {
      Status aside = set_aside(full, "đó không phải là một tệp thường mà là liên kết hoặc thư mục");
      if (!aside) return Error{aside.error()};
      loaded.existed = true;
      break;
    }
    case FileFound::regular: {
      loaded.existed = true;
      Result<std::optional<std::string>> text = read_private_file(full);
      Result<FullFile> parsed = text ? (*text ? parse_full_file(**text) : Result<FullFile>(FullFile{}))
                                     : Result<FullFile>(Error{text.error()});
      if (text && *text) text->reset();
      if (parsed) {
        loaded.items = std::move(parsed->items);
        full_journal = parsed->journal;
      } else {
        Status aside = set_aside(full, parsed.error());
        if (!aside) return Error{aside.error()};
      }
    }
  }
  loaded.last_generation = full_journal;

  std::vector<std::pair<std::uint64_t, fs::path>> journals;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder_, error)) {
    const std::optional<std::uint64_t> generation = journal_generation_of(entry.path().filename().string());
    if (!generation) continue;
    loaded.last_generation = std::max(loaded.last_generation, *generation);
    if (*generation > full_journal) {
      journals.emplace_back(*generation, entry.path());
    } else if (keep_damaged_aside) {
      fs::remove(entry.path(), error);  // folded already; a fold ended before removing it
    }
  }
  std::sort(journals.begin(), journals.end());
  bool broken = false;  // changes after a damaged journal do not apply to what came before it
  for (const auto& [generation, file] : journals) {
    loaded.existed = true;
    loaded.journals_through = generation;
    if (broken) {
      Status aside = set_aside(file, "các thay đổi này đến sau một phần nhật ký bị hỏng");
      if (!aside) return Error{aside.error()};
      continue;
    }
    if (look_at(file) != FileFound::regular) {
      broken = true;
      Status aside = set_aside(file, "đó không phải là một tệp thường mà là liên kết hoặc thư mục");
      if (!aside) return Error{aside.error()};
      continue;
    }
    Result<std::optional<std::string>> bytes = read_private_file(file);
    if (!bytes) return Error{"không đọc được \"" + file.string() + "\": " + bytes.error()};
    if (!*bytes) continue;
    const JournalScan scan = scan_journal(**bytes, [&](JournalRecord&& record) {
      return apply_record(loaded.items, std::move(record));
    });
    if (scan.damaged) {
      broken = true;
      Status aside = set_aside(file, "nhật ký lưu bị hỏng sau " + std::to_string(scan.good_bytes) +
                                         " byte; các thay đổi trước đó vẫn còn");
      if (!aside) return Error{aside.error()};
    }
  }
  if (!loaded.existed && look_at(folder_ / kHistoryName) == FileFound::regular) {
    loaded.existed = true;
    loaded.notices.push_back("Không tìm thấy tệp dữ liệu hồ sơ \"" + full.string() +
                             "\" dù ứng dụng đã từng lưu ở đó. Danh sách bắt đầu trống và vẫn lưu bình thường; "
                             "có thể khôi phục từ bản sao lưu (⋯ Thêm → 📂 Khôi phục).");
  }
  return loaded;
}

// The writer and the fold take `mutex_` before `files_mutex_`; a read, which
// needs the files first, lets go of them before it takes `mutex_`.
Result<PageStore::Loaded> PageStore::load_written(bool new_page) {
  if (folder_.empty()) return Error{no_folder_text()};
  wait_until_written(std::chrono::steady_clock::time_point::max());
  std::lock_guard files(files_mutex_);
  Result<Loaded> loaded = load_locked(true);
  if (!loaded) return Error{loaded.error()};
  adopt_locked(*loaded);
  if (new_page) page_versions_.clear();
  loaded->page_versions = page_versions_;
  return loaded;
}

void PageStore::after_read(const Loaded& loaded) {
  ::malloc_trim(0);
  std::lock_guard lock(mutex_);
  if (loaded.journals_through) fold_through_ = std::max(fold_through_.value_or(0), loaded.journals_through);
  // The answer built from these items passes through buffers as large as the
  // register until the page has taken it; what they leave is given back then.
  trim_at_ = std::chrono::steady_clock::now() + kTrimAfterRead;
  fold_wanted_.notify_all();
}

Result<std::optional<PageStore::Item>> PageStore::read_item(const std::string& key) {
  Result<Loaded> loaded = load_written(false);
  if (!loaded) return Error{loaded.error()};
  std::optional<Item> item;
  const auto found = loaded->items.find(key);
  if (found != loaded->items.end()) {
    const auto version = loaded->page_versions.find(key);
    item = Item{utf16_to_utf8(found->second), version == loaded->page_versions.end() ? 0 : version->second};
  }
  loaded->items.clear();
  after_read(*loaded);
  return item;
}

Result<PageStore::Contents> PageStore::read() {
  Result<Loaded> loaded = load_written(true);
  if (!loaded) return Error{loaded.error()};

  Contents contents;
  contents.notices = std::move(loaded->notices);
  if (loaded->existed) {
    Items items;
    for (auto& [key, value] : loaded->items) {
      items.emplace(key, utf16_to_utf8(value));
      value = std::u16string();
    }
    contents.items = std::move(items);
  }
  loaded->items.clear();
  after_read(*loaded);
  return contents;
}

// Jobs queued together are taken by one turn of the writer, so they are written
// with one flush.
void PageStore::enqueue(std::vector<Job> jobs) {
  if (folder_.empty()) {
    for (Job& job : jobs) job.done(Error{no_folder_text()});
    return;
  }
  {
    std::lock_guard lock(mutex_);
    for (Job& job : jobs) queue_.push_back(std::move(job));
    accepted_ += jobs.size();
  }
  changed_.notify_all();
}

void PageStore::enqueue(Job job) {
  std::vector<Job> jobs;
  jobs.push_back(std::move(job));
  enqueue(std::move(jobs));
}

void PageStore::set(std::string key, std::string value, Done done, std::uint64_t page_version) {
  enqueue(Job{JournalRecord{JournalOp::set, std::move(key), 0, 0, std::move(value)}, 0, std::move(done), false,
              page_version});
}

void PageStore::splice(std::string key, std::uint64_t at, std::uint64_t removed, std::uint64_t length_before,
                       std::string text, Done done, std::uint64_t page_version) {
  enqueue(Job{JournalRecord{JournalOp::splice, std::move(key), at, removed, std::move(text)}, length_before,
              std::move(done), false, page_version});
}

void PageStore::splices(std::string key, std::vector<Span> spans, std::uint64_t length_before, Done done) {
  if (spans.empty()) {
    done(ok_status());
    return;
  }
  // One answer for all: the first failure, or success once the last is written.
  struct Outcome {
    Status first = ok_status();
    std::size_t left = 0;
    Done done;
  };
  auto outcome = std::make_shared<Outcome>(Outcome{ok_status(), spans.size(), std::move(done)});
  std::vector<Job> jobs;
  std::uint64_t length = length_before;
  for (Span& span : spans) {
    const std::uint64_t units = utf16_length(span.text);
    Job job{JournalRecord{JournalOp::splice, key, span.at, span.removed, std::move(span.text)}, length,
            [outcome](Status status) {
              if (!status && outcome->first) outcome->first = status;
              if (--outcome->left == 0) outcome->done(outcome->first);
            },
            !jobs.empty(), span.page_version};
    // A span longer than the value is refused by the writer, and the ones after it with it.
    length = span.removed <= length ? length - span.removed + units : 0;
    jobs.push_back(std::move(job));
  }
  enqueue(std::move(jobs));
}

void PageStore::remove(std::string key, Done done) {
  enqueue(Job{JournalRecord{JournalOp::remove, std::move(key), 0, 0, {}}, 0, std::move(done)});
}

void PageStore::clear(Done done) {
  enqueue(Job{JournalRecord{JournalOp::clear, {}, 0, 0, {}}, 0, std::move(done)});
}

void PageStore::note_engine_storage_adopted(std::size_t count) {
  if (folder_.empty()) return;
  std::lock_guard files(files_mutex_);
  const nlohmann::json history = {{"created", now_text()}, {"engine_storage_adopted", count}};
  replace_private_file(folder_ / kHistoryName, history.dump());
}

bool PageStore::wait_until_written(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return settled_.wait_until(lock, deadline, [this] { return settled_count_ == accepted_; });
}

bool PageStore::wait_until_folded(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return settled_.wait_until(lock, deadline, [this] { return !fold_through_ && !folding_; });
}

// What the files hold becomes what appends check against; appends go to a new
// journal after the last one found.
void PageStore::adopt_locked(const Loaded& loaded) {
  lengths_.clear();
  for (const auto& [key, value] : loaded.items) lengths_[key] = value.size();
  if (journal_fd_ >= 0) ::close(journal_fd_);
  journal_fd_ = -1;
  journal_generation_ = loaded.last_generation + 1;
  journal_bytes_ = 0;
  std::error_code error;
  full_bytes_ = fs::exists(full_file(), error) ? fs::file_size(full_file(), error) : 0;
  ready_ = true;
}

// Opens the journal appends go to, creating it (and the history record of a
// store's first save).
Status PageStore::ensure_ready_locked() {
  if (!ready_) {
    Result<Loaded> loaded = load_locked(true);
    if (!loaded) return Error{loaded.error()};
    adopt_locked(*loaded);
  }
  if (journal_fd_ >= 0) return ok_status();
  Status folder = prepare_private_folder(folder_);
  if (!folder) return folder;
  const fs::path file = journal_file(journal_generation_);
  journal_fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (journal_fd_ < 0) return Error{"không mở được \"" + file.string() + "\": " + disk_error_text(errno)};
  const off_t end = ::lseek(journal_fd_, 0, SEEK_END);
  journal_bytes_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  if (look_at(folder_ / kHistoryName) == FileFound::nothing) {
    const nlohmann::json history = {{"created", now_text()}};
    replace_private_file(folder_ / kHistoryName, history.dump());
  }
  return flush_folder(folder_);
}

void PageStore::write_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    std::vector<Job> jobs(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    lock.unlock();

    std::vector<Status> outcomes(jobs.size(), ok_status());
    std::optional<std::string> failure;
    bool rotate = false;
    {
      std::lock_guard files(files_mutex_);
      Status ready = ensure_ready_locked();
      std::map<std::string, std::uint64_t> lengths = lengths_;
      std::string bytes;
      std::vector<std::size_t> written;  // jobs that go into this write
      for (std::size_t i = 0; ready && i < jobs.size(); ++i) {
        JournalRecord& record = jobs[i].record;
        if (jobs[i].follows && !outcomes[i - 1]) {
          outcomes[i] = outcomes[i - 1];
          continue;
        }
        if (record.op == JournalOp::splice) {
          const auto found = lengths.find(record.key);
          if (found == lengths.end() || found->second != jobs[i].length_before || record.at > found->second ||
              record.removed > found->second - record.at) {
            outcomes[i] = Error{out_of_step_text()};
            continue;
          }
          found->second = found->second - record.removed + utf16_length(record.text);
        } else if (record.op == JournalOp::set) {
          lengths[record.key] = utf16_length(record.text);
        } else if (record.op == JournalOp::remove) {
          lengths.erase(record.key);
        } else {
          lengths.clear();
        }
        bytes += encode_record(record);
        record.text = std::string();
        written.push_back(i);
      }
      Status wrote = ready;
      if (wrote && !bytes.empty()) {
        std::string_view rest = bytes;
        while (wrote && !rest.empty()) {
          const ssize_t n = ::write(journal_fd_, rest.data(), rest.size());
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) wrote = Error{disk_error_text(errno)};
          else rest.remove_prefix(static_cast<std::size_t>(n));
        }
        if (wrote && ::fdatasync(journal_fd_) != 0) wrote = Error{disk_error_text(errno)};
        if (!wrote) {
          // Nothing of a failed write may stay: the next record would follow a torn one.
          if (::ftruncate(journal_fd_, static_cast<off_t>(journal_bytes_)) != 0 || ::fdatasync(journal_fd_) != 0) {
            ::close(journal_fd_);
            journal_fd_ = -1;
            ++journal_generation_;  // a journal we cannot mend is left as it is; reading stops at its tear
          }
        }
      }
      if (!wrote) {
        failure = wrote.error();
        for (std::size_t i : written) outcomes[i] = Error{*failure};
        if (!ready) for (auto& outcome : outcomes) outcome = Error{*failure};
      } else {
        journal_bytes_ += bytes.size();
        lengths_ = std::move(lengths);
        for (std::size_t i : written) {
          const Job& job = jobs[i];
          if (job.record.op == JournalOp::clear) page_versions_.clear();
          else if (job.page_version && job.record.op != JournalOp::remove) page_versions_[job.record.key] = job.page_version;
          else page_versions_.erase(job.record.key);
        }
        rotate = fold_due_files_locked();
      }
    }

    lock.lock();
    if (rotate) start_fold_locked();
    lock.unlock();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      if (jobs[i].done) jobs[i].done(outcomes[i]);
    }
    lock.lock();
    settled_count_ += jobs.size();
    settled_.notify_all();
  }
}

std::uint64_t PageStore::stored_bytes() const {
  std::uint64_t total = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name != kFullName && !journal_generation_of(name)) continue;
    const std::uintmax_t size = entry.is_regular_file(ignored) ? entry.file_size(ignored) : 0;
    if (size != static_cast<std::uintmax_t>(-1)) total += size;
  }
  return total;
}

bool PageStore::fold_due_files_locked() const {
  const auto threshold = std::max<std::uint64_t>(tuning_.fold_after_bytes,
                                                 static_cast<std::uint64_t>(full_bytes_ * tuning_.fold_share));
  return journal_fd_ >= 0 && journal_bytes_ >= threshold;
}

void PageStore::start_fold_locked() {
  if (fold_through_ || folding_) return;
  std::lock_guard files(files_mutex_);
  if (journal_fd_ < 0) return;
  ::close(journal_fd_);
  journal_fd_ = -1;
  fold_through_ = journal_generation_;
  ++journal_generation_;
  journal_bytes_ = 0;
  fold_wanted_.notify_all();
}

Status PageStore::fold(std::uint64_t through) {
  // The journals up to `through` are closed and no longer change; only this
  // thread replaces the full file. Reading them needs no lock.
  Loaded loaded;
  {
    Result<FullFile> full = FullFile{};
    Result<std::optional<std::string>> text = read_private_file(full_file());
    if (!text) return Error{text.error()};
    if (*text) full = parse_full_file(**text);
    if (!full) return Error{"\"" + full_file().string() + "\": " + full.error()};
    text = std::optional<std::string>();
    loaded.items = std::move(full->items);
    for (std::uint64_t generation = full->journal + 1; generation <= through; ++generation) {
      Result<std::optional<std::string>> bytes = read_private_file(journal_file(generation));
      if (!bytes) return Error{bytes.error()};
      if (!*bytes) continue;
      const JournalScan scan = scan_journal(**bytes, [&](JournalRecord&& record) {
        return apply_record(loaded.items, std::move(record));
      });
      if (scan.damaged) return Error{"\"" + journal_file(generation).string() + "\" bị hỏng"};
    }
  }
  std::string text = encode_full_file(loaded.items, through);
  loaded.items.clear();
  const std::uint64_t size = text.size();
  Status replaced = ok_status();
  {
    // The rename and the removal of the folded journals happen together for
    // a reader: it sees either the old full file and every journal, or the new one.
    std::lock_guard files(files_mutex_);
    replaced = replace_private_file(full_file(), text);
    if (replaced) {
      full_bytes_ = size;
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
        const std::optional<std::uint64_t> generation = journal_generation_of(entry.path().filename().string());
        if (generation && *generation <= through) fs::remove(entry.path(), ignored);
      }
      flush_folder(folder_);
    }
  }
  text = std::string();
  ::malloc_trim(0);
  return replaced;
}

void PageStore::fold_loop() {
  lower_this_thread_priority();
  std::unique_lock lock(mutex_);
  while (true) {
    const auto wanted = [this] { return stopping_ || fold_through_.has_value(); };
    if (trim_at_ && !fold_wanted_.wait_until(lock, *trim_at_, wanted)) {
      trim_at_.reset();
      ::malloc_trim(0);
      continue;
    }
    fold_wanted_.wait(lock, wanted);
    if (stopping_) return;
    const std::uint64_t through = *fold_through_;
    folding_ = true;
    fold_through_.reset();
    lock.unlock();
    Status folded = fold(through);
    lock.lock();
    folding_ = false;
    if (!folded) {
      // The journals stay and still hold every change; the next fold tries again.
      std::fprintf(stderr, "selvaro: the page storage could not be folded: %s\n", folded.error().c_str());
    } else {
      // The journal written meanwhile may have passed the threshold already; it
      // is folded now, not only once the page changes something again.
      bool due = false;
      {
        std::lock_guard files(files_mutex_);
        due = fold_due_files_locked();
      }
      if (due) start_fold_locked();
    }
    settled_.notify_all();
  }
}

}  // namespace fw
