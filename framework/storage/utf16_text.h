// UTF-8 <-> UTF-16 for the page storage. The page counts positions in UTF-16
// code units (JavaScript string indices), so the store applies a change to a
// value held as UTF-16; the files hold UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fw {

// Malformed bytes become U+FFFD, one per byte, as the engine decodes them.
std::u16string utf8_to_utf16(std::string_view text);
// Lone surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
// The length `utf8_to_utf16(text)` would have.
std::size_t utf16_length(std::string_view text);
// A digest of the UTF-16 code units of `text`, as 16 hex digits: two 32-bit
// lanes, each unit folded into both (FNV-1a; a multiply by 0x5bd1e995 and a
// rotation by 13). The page computes the same of a text it builds, to tell
// whether that is the stored one without reading it.
std::string utf16_digest(std::string_view text);
// How many bytes of `text` hold its first `units` UTF-16 code units; npos when
// `text` is shorter or a character would be cut in two.
std::size_t utf8_bytes_of_units(std::string_view text, std::size_t units);

}  // namespace fw
