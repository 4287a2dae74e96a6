// Resolution of symbolic links for the file scope and the file write. Unlike
// std::filesystem::weakly_canonical, a link whose target does not exist is
// still followed: a dangling link inside an allowed folder names the place its
// target would be created, and that place is what the scope must judge.
#pragma once

#include <filesystem>
#include <optional>

namespace fw {

// The absolute `path` with every symbolic link resolved, dangling ones
// included, and "." and ".." removed; names that do not exist are kept as
// given. Answers nothing, with the errno in *error, on a loop of links, a
// relative path or a folder on the way that cannot be read.
std::optional<std::filesystem::path> resolve_links(const std::filesystem::path& path, int* error);

}  // namespace fw
