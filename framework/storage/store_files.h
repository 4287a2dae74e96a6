// File handling of the page storage: private files in a private folder, never
// through a symbolic link, and whole-or-nothing replacement. The register holds
// identity-card numbers and tax codes, so nothing here is readable by other
// accounts (files 0600, folders 0700), and a link planted in place of a store
// file is never followed: it is moved aside like any other damaged file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace fw {

// Creates `folder` (and missing parents) 0700, or narrows an existing one to
// 0700. A link in place of `folder` is refused.
Status prepare_private_folder(const std::filesystem::path& folder);

// What lies at a store file's path.
enum class FileFound { nothing, regular, other };  // other: a link, a folder, a device…
FileFound look_at(const std::filesystem::path& file);

// The whole content of a regular file, opened without following a link;
// std::nullopt when nothing is there. Its capacity is at least kReadSlack
// bytes more than its size.
inline constexpr std::size_t kReadSlack = 64;
Result<std::optional<std::string>> read_private_file(const std::filesystem::path& file);

// Replaces `file` whole: a temporary file beside it (0600) is written,
// flushed and renamed over it, and the folder is flushed. A link at `file` is
// replaced, not followed. On failure the old file stays and no temporary
// file is left.
Status replace_private_file(const std::filesystem::path& file, std::string_view bytes);

// Moves whatever lies at `file` aside, in the same folder, under
// "<stem>.hong-<YYYYMMDD-HHMMSS>[-N]<extension>"; answers the new path.
Result<std::filesystem::path> move_aside(const std::filesystem::path& file);

// Removes temporary files that interrupted writes left in `folder`
// (".<name>.<hex>.tmp").
void remove_leftover_temporaries(const std::filesystem::path& folder);

// Flushes the folder's entries (a rename or a new file) to disk.
Status flush_folder(const std::filesystem::path& folder);

}  // namespace fw
