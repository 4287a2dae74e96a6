// File scope checks. The fixed patterns are expanded on every check rather than
// once, because the folders they name may be created (or replaced by links)
// after start-up; the canonical form must be taken at the moment of the check.
#include "file_scope.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "grants.h"
#include "link_resolution.h"
#include "path_glob.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

struct FolderVariable {
  std::string_view name;
  fs::path AppFolders::*folder;
};

constexpr FolderVariable kFolderVariables[] = {
    {"$APPCONFIG", &AppFolders::config},       {"$APPDATA", &AppFolders::data},
    {"$APPLOCALDATA", &AppFolders::local_data}, {"$APPCACHE", &AppFolders::cache},
    {"$APPLOG", &AppFolders::log},
};

// Canonical form with every link followed, dangling ones too, so that a link
// to a place outside the scope is judged by that place. Empty on an I/O error.
std::optional<fs::path> canonical_form(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  return resolve_links(path, nullptr);
}

// "$APPDATA/**" -> "<canonical data folder, escaped>/**". An unknown variable or an
// unlocated folder yields nothing, so the pattern grants nothing.
std::optional<std::string> expand(std::string_view pattern, const AppFolders& folders) {
  for (const FolderVariable& variable : kFolderVariables) {
    if (!pattern.starts_with(variable.name)) continue;
    std::string_view rest = pattern.substr(variable.name.size());
    if (!rest.empty() && rest.front() != '/') continue;
    const fs::path& folder = folders.*variable.folder;
    if (folder.empty() || !folder.is_absolute()) return std::nullopt;
    fs::path base = canonical_form(folder).value_or(folder.lexically_normal());
    return escape_glob(base.generic_string()) + std::string(rest);
  }
  return std::nullopt;
}

bool any_fixed_matches(std::span<const std::string_view> patterns, const AppFolders& folders,
                       std::string_view path) {
  for (std::string_view pattern : patterns) {
    std::optional<std::string> expanded = expand(pattern, folders);
    if (expanded && glob_matches_path(*expanded, path)) return true;
  }
  return false;
}

}  // namespace

FileScope::FileScope(AppFolders folders) : folders_(std::move(folders)) {}

bool FileScope::allows(const fs::path& path) const {
  if (path.empty() || !path.is_absolute()) return false;
  // The system calls would stop at a NUL byte and see another path than the one matched.
  if (path.native().find('\0') != fs::path::string_type::npos) return false;
  std::optional<fs::path> canonical = canonical_form(path);
  if (!canonical) return false;
  std::string as_given = path.lexically_normal().generic_string();
  std::string resolved = canonical->generic_string();

  const GrantSet& grants = grant_set();
  if (any_fixed_matches(grants.fs_denied, folders_, as_given) ||
      any_fixed_matches(grants.fs_denied, folders_, resolved)) {
    return false;
  }
  if (any_fixed_matches(grants.fs_allowed, folders_, resolved)) return true;

  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(picked_patterns_.begin(), picked_patterns_.end(),
                     [&](const std::string& p) { return glob_matches_path(p, resolved); });
}

void FileScope::allow_picked_file(const fs::path& picked) {
  if (picked.empty() || !picked.is_absolute()) return;
  if (picked.native().find('\0') != fs::path::string_type::npos) return;
  fs::path rebuilt;
  for (const fs::path& part : picked) rebuilt /= part;
  rebuilt.make_preferred();

  std::vector<std::string> additions;
  std::string as_picked = rebuilt.generic_string();
  additions.push_back(escape_glob(as_picked));
  // A Windows verbatim drive path ("\\?\C:\...") is also allowed in its plain form.
  constexpr std::string_view kVerbatimPrefix = "\\\\?\\";
  std::string native = rebuilt.string();
  if (native.starts_with(kVerbatimPrefix) && native.size() > kVerbatimPrefix.size()) {
    additions.push_back(escape_glob(fs::path(native.substr(kVerbatimPrefix.size())).generic_string()));
  }
  if (std::optional<fs::path> canonical = canonical_form(rebuilt)) {
    additions.push_back(escape_glob(canonical->generic_string()));
  }

  std::lock_guard<std::mutex> lock(mutex_);
  for (std::string& pattern : additions) {
    if (std::find(picked_patterns_.begin(), picked_patterns_.end(), pattern) ==
        picked_patterns_.end()) {
      picked_patterns_.push_back(std::move(pattern));
    }
  }
}

std::string forbidden_path_text(std::string_view path_as_received) {
  return "forbidden path: " + std::string(path_as_received);
}

}  // namespace fw
