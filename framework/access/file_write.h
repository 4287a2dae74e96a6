// The file service's write: the page's bytes land in the file whole or not at
// all. They go to a temporary file in the target's folder, are flushed to disk,
// and the temporary file is then renamed over the target, so a failed write
// (full disk, size limit, I/O error) never leaves a half-written file in place
// of a good one. The file's own permissions decide as for a plain write: a
// file the user cannot write is refused, and a file the user may write but
// not replace (read-only folder, another owner) is written in place, its old
// content put back if the new one cannot be written whole. The caller checks
// the path against the FileScope first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "write_options.h"

namespace fw {

// Answers std::nullopt on success, else the page's rejection text:
// "failed to open file at path: <path> with error: <system error>" when the file
// cannot be created or opened, "failed to write bytes to file at path: <path>
// with error: <system error>" when writing, flushing or replacing it fails.
// A symbolic link at `path` is followed, dangling or not: its target is
// written, the link stays. Only the permission bits of `options.mode` apply.
std::optional<std::string> write_file(const std::filesystem::path& path,
                                      std::span<const std::uint8_t> bytes,
                                      const WriteOptions& options);

}  // namespace fw
