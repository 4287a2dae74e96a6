// UTF-16 lengths of UTF-8 text. The page counts positions in UTF-16 code
// units (JavaScript string indices); the store holds valid UTF-8 (what the
// engine sends is made valid before it is stored).
#pragma once

#include <cstddef>
#include <string_view>

namespace fw {

// The number of UTF-16 code units of valid UTF-8 `text`.
std::size_t utf16_length(std::string_view text);
// How many bytes of valid UTF-8 `text` hold its first `units` UTF-16 code
// units; npos when `text` is shorter or a character would be cut in two.
std::size_t utf8_bytes_of_units(std::string_view text, std::size_t units);

}  // namespace fw
