// The options of the file service's write, sent by the page as JSON in the
// request header `options` ("{}" or absent: replace the file, creating it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw {

struct WriteOptions {
  bool append = false;      // add to the end instead of replacing the content
  bool create = true;       // create the file when it does not exist
  bool create_new = false;  // fail when the file already exists
  std::optional<unsigned> mode;  // permission bits of a new file (before the umask)
};

// Members: `append`, `create`, `createNew` (booleans), `mode` (number). Unknown
// members are ignored. `baseDir` is refused: the path's scope is checked before
// the options are read, so a base folder applied afterwards would escape it.
// On failure answers std::nullopt and sets *error (when given) to the reason.
std::optional<WriteOptions> parse_write_options(std::string_view options_json,
                                                std::string* error);

}  // namespace fw
