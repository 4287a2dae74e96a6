// The template store: the catalogue and the user's templates, on SQLite.
//
// The standard templates are compiled into the program (standard_catalogue)
// and are never written; the database in the data folder holds only what the
// user changed: replacement files for standard templates, and the user's own
// templates with their metadata and files. Every change is one transaction
// in WAL mode with full sync, so a crash or a kill leaves either the old or
// the new state, never a half-written template. The object is safe to use
// from the server's threads at once.
//
// A database that cannot be opened or read (a damaged file, a full or
// read-only disk) does not take the standard set down with it: the
// catalogue then lists the standard templates, each noting that the user's
// own templates are unavailable, and documents are filled from the
// standard files; what needs the database answers with a text that says so.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

struct sqlite3;

namespace docsvc {

// One line of the catalogue, as GET /api/templates answers it.
struct CatalogueEntry {
  std::string key;
  std::string ten;
  std::string mo_ta;
  int buoc = 1;
  std::vector<std::string> loai;
  std::string num;            // empty for the user's own templates
  bool is_custom = false;
  bool is_customized = false;  // a standard template whose file was replaced
  std::string customized_at;   // ISO 8601 UTC, set when is_customized
};

// What the user may set on an own template.
struct CustomMeta {
  std::string ten;
  std::string mo_ta;
  int buoc = 1;
  std::vector<std::string> loai;
};

struct TemplateFile {
  std::string bytes;      // the .docx
  std::string name;       // the template's `ten`
  bool is_standard_version = true;  // false when a user file is served
};

// The text of every answer that needs the unreadable database, and the note
// the catalogue's entries carry meanwhile.
inline constexpr const char* kOwnTemplatesUnavailable =
    "Không đọc được kho mẫu riêng của bạn (tệp dữ liệu của dịch vụ văn bản bị hỏng hoặc không mở được); "
    "các mẫu chuẩn vẫn dùng được. Hãy báo quản trị viên khôi phục tệp templates.sqlite3.";
inline constexpr const char* kStandardOnlyNote =
    "⚠ Mẫu riêng của bạn tạm thời không đọc được; đang dùng mẫu chuẩn. ";

class TemplateStore {
 public:
  // Opens (creating when needed) the database "templates.sqlite3" in
  // `data_dir`, which is created too. When that fails the store still
  // serves the standard set; `problem()` then tells why.
  static Result<std::unique_ptr<TemplateStore>> open(const std::string& data_dir);
  // Empty while the database serves; else what went wrong on opening it.
  const std::string& problem() const { return problem_; }
  ~TemplateStore();
  TemplateStore(const TemplateStore&) = delete;
  TemplateStore& operator=(const TemplateStore&) = delete;

  // Every template, standard and own, by step then number (own templates
  // after the standard ones of their step, in the order they were added).
  // When the database cannot be read: the standard ones, noted so.
  Result<std::vector<CatalogueEntry>> list_catalogue();
  // One catalogue entry; not_found for an unknown key.
  Result<CatalogueEntry> entry(std::string_view key);
  // The file a document is filled from: the user's file where there is one,
  // else the standard one (also when the database cannot be read). not_found
  // for an unknown key.
  Result<TemplateFile> current_file(std::string_view key);

  // Replaces the file of a standard or own template (the caller has checked
  // that `docx` is a sound .docx). A standard template becomes customized.
  Status replace_file(std::string_view key, std::string_view docx);
  // Drops the user's file of a standard template; the standard one serves
  // again. not_found for a key that is not a standard template.
  Status reset(std::string_view key);
  // Adds an own template and answers the key the store chose.
  Result<std::string> add_custom(const CustomMeta& meta, std::string_view docx);
  // Changes an own template's metadata, never its file.
  Status edit_custom(std::string_view key, const CustomMeta& meta);
  // Removes an own template for good.
  Status delete_custom(std::string_view key);

  bool is_standard(std::string_view key) const;
  bool is_custom(std::string_view key);

 private:
  explicit TemplateStore(sqlite3* db);
  Status exec(const char* sql);
  // The standard entries, each noting that the user's own are unavailable.
  std::vector<CatalogueEntry> standard_only() const;

  std::mutex mutex_;
  sqlite3* db_ = nullptr;  // null when it could not be opened
  std::string problem_;
};

// The current time as ISO 8601 UTC with milliseconds ("2026-12-16T09:30:00.000Z").
std::string iso_timestamp_now();

}  // namespace docsvc
