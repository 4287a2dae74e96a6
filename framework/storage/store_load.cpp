// Reading the page store's files; see store_load.h.
#include "framework/storage/store_load.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "framework/storage/store_files.h"
#include "framework/storage/store_full_file.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

const char* kRestoreHint = "có thể khôi phục từ bản sao lưu (⋯ Thêm → 📂 Khôi phục).";

std::string damaged_full_notice(const fs::path& kept, const std::string& reason) {
  return "Không đọc được dữ liệu hồ sơ đã lưu (" + reason + "). Tệp hỏng được giữ lại tại \"" + kept.string() +
         "\". Ứng dụng bắt đầu một kho mới và vẫn lưu bình thường; " + kRestoreHint;
}

std::string damaged_journal_notice(const fs::path& kept, const std::string& reason, std::size_t kept_changes) {
  return "Nhật ký các lần lưu hồ sơ bị hỏng (" + reason + "). Đã giữ " + std::to_string(kept_changes) +
         " lần lưu đọc được trước chỗ hỏng; các lần lưu sau chỗ hỏng không được áp dụng. Tệp nhật ký được giữ "
         "lại tại \"" + kept.string() + "\". Hãy kiểm tra các hồ sơ sửa gần đây; nếu thiếu, " + kRestoreHint;
}

struct WrittenEnd {
  std::uint64_t generation = 0;
  std::uint64_t bytes = 0;
};

std::optional<WrittenEnd> parse_journal_end(const std::string& text) {
  WrittenEnd end;
  if (std::sscanf(text.c_str(), "%" SCNu64 " %" SCNu64, &end.generation, &end.bytes) != 2) return std::nullopt;
  return end;
}

}  // namespace

fs::path journal_file(const fs::path& folder, std::uint64_t generation) {
  return folder / (std::string(kJournalPrefix) + std::to_string(generation));
}

std::optional<std::uint64_t> journal_generation_of(const std::string& name) {
  if (!name.starts_with(kJournalPrefix)) return std::nullopt;
  const std::string digits = name.substr(kJournalPrefix.size());
  if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return std::nullopt;
  return std::stoull(digits);
}

std::string journal_end_text(std::uint64_t generation, std::uint64_t bytes) {
  char text[48];
  std::snprintf(text, sizeof text, "%20" PRIu64 " %20" PRIu64 "\n", generation, bytes);
  return text;
}

// A journal that ends in an incomplete record at or past the end the store
// recorded lost only an append that was never answered; any other damage is
// said. Changes after damage are never applied on top of what came before it.
Result<LoadedStore> load_store(const fs::path& folder) {
  if (Status prepared = prepare_private_folder(folder); !prepared) return Error{prepared.error()};
  remove_leftover_temporaries(folder);
  LoadedStore loaded;
  StoredItems items;
  bool existed = false;
  std::vector<std::string> notices;

  std::uint64_t full_journal = 0;
  const fs::path full = folder / kFullFileName;
  switch (look_at(full)) {
    case FileFound::nothing:
      break;
    case FileFound::other: {
      existed = true;
      const Result<fs::path> kept = move_aside(full);
      if (!kept) return Error{kept.error()};
      notices.push_back(damaged_full_notice(*kept, "đó không phải là một tệp thường mà là liên kết hoặc thư mục"));
      break;
    }
    case FileFound::regular: {
      existed = true;
      Result<std::optional<std::string>> text = read_private_file(full);
      if (!text) return Error{text.error()};
      Result<FullFile> parsed = *text ? parse_full_file(**text) : Result<FullFile>(FullFile{});
      loaded.full_bytes = *text ? (*text)->size() : 0;
      text = std::optional<std::string>();
      if (parsed) {
        items = std::move(parsed->items);
        full_journal = parsed->journal;
      } else {
        loaded.full_bytes = 0;
        const Result<fs::path> kept = move_aside(full);
        if (!kept) return Error{kept.error()};
        notices.push_back(damaged_full_notice(*kept, parsed.error()));
      }
    }
  }

  std::optional<WrittenEnd> recorded;
  if (look_at(folder / kJournalEndName) == FileFound::regular) {
    Result<std::optional<std::string>> text = read_private_file(folder / kJournalEndName);
    if (text && *text) recorded = parse_journal_end(**text);
  }

  std::uint64_t last_generation = full_journal;
  std::vector<std::pair<std::uint64_t, fs::path>> journals;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::optional<std::uint64_t> generation = journal_generation_of(entry.path().filename().string());
    if (!generation) continue;
    last_generation = std::max(last_generation, *generation);
    if (*generation > full_journal) journals.emplace_back(*generation, entry.path());
    else fs::remove(entry.path(), error);  // folded already; a fold ended before removing it
  }
  std::sort(journals.begin(), journals.end());
  const bool recorded_is_live = recorded && recorded->generation > full_journal && recorded->bytes > 0;
  if (recorded_is_live && std::none_of(journals.begin(), journals.end(), [&](const auto& journal) {
        return journal.first == recorded->generation;
      })) {
    existed = true;
    notices.push_back("Không tìm thấy nhật ký các lần lưu hồ sơ \"" + journal_file(folder, recorded->generation).string() +
                      "\" dù ứng dụng đã ghi " + std::to_string(recorded->bytes) +
                      " byte vào đó; các lần lưu trong đó đã mất. Hãy kiểm tra các hồ sơ sửa gần đây; nếu thiếu, " +
                      kRestoreHint);
  }

  bool broken = false;  // changes after damage do not apply to what came before it
  for (const auto& [generation, file] : journals) {
    existed = true;
    loaded.journal_left = true;
    std::string reason;
    std::size_t kept_changes = 0;
    if (broken) {
      reason = "các thay đổi này đến sau một phần nhật ký bị hỏng";
    } else if (look_at(file) != FileFound::regular) {
      reason = "đó không phải là một tệp thường mà là liên kết hoặc thư mục";
    } else {
      Result<std::optional<std::string>> bytes = read_private_file(file);
      if (!bytes) return Error{"không đọc được \"" + file.string() + "\": " + bytes.error()};
      const std::string_view journal = *bytes ? std::string_view(**bytes) : std::string_view();
      const JournalScan scan = scan_journal(journal, [&](JournalRecord&& record) {
        if (!apply_record(items, std::move(record))) return false;
        ++kept_changes;
        return true;
      });
      const std::uint64_t written = recorded && recorded->generation == generation ? recorded->bytes : 0;
      if (scan.end == JournalEnd::damaged) {
        reason = "một lần lưu không qua được kiểm tra sau " + std::to_string(scan.good_bytes) + " byte";
      } else if (scan.good_bytes < written) {
        reason = journal.empty() ? "tệp rỗng dù ứng dụng đã ghi " + std::to_string(written) + " byte"
                                 : "chỉ đọc được " + std::to_string(scan.good_bytes) + " trong " +
                                       std::to_string(written) + " byte ứng dụng đã ghi";
      }
      // Otherwise an incomplete record at the end is an append the page never heard was done.
    }
    if (reason.empty()) continue;
    broken = true;
    const Result<fs::path> kept = move_aside(file);
    if (!kept) return Error{kept.error()};
    notices.push_back(damaged_journal_notice(*kept, reason, kept_changes));
  }
  if (!existed && look_at(folder / kHistoryName) == FileFound::regular) {
    existed = true;
    notices.push_back("Không tìm thấy tệp dữ liệu hồ sơ \"" + full.string() +
                      "\" dù ứng dụng đã từng lưu ở đó. Danh sách bắt đầu trống và vẫn lưu bình thường; " +
                      kRestoreHint);
  }
  // Appends go to a journal after every one found, so none is ever appended to twice.
  loaded.next_generation = std::max(last_generation, recorded ? recorded->generation : 0) + 1;
  if (existed) loaded.items = std::move(items);
  loaded.notices = std::move(notices);
  return loaded;
}

}  // namespace fw
