// UTF-16 lengths of UTF-8; see utf16_text.h.
#include "framework/storage/utf16_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace fw {

// Every byte but a continuation byte starts a character of one code unit, and
// a four-byte character (lead byte 0xF0 and up) takes a second one.
// Eight bytes at a time: a continuation byte has its top bit set and the next
// one clear; a four-byte lead has its top four bits set.
std::size_t utf16_length(std::string_view text) {
  constexpr std::uint64_t kTop = 0x8080808080808080ull;
  std::size_t length = 0, at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + at, 8);
    const std::uint64_t continuation = x & ~(x << 1) & kTop;
    const std::uint64_t four = x & (x << 1) & (x << 2) & (x << 3) & kTop;
    length += 8 - std::popcount(continuation) + std::popcount(four);
  }
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    length += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
  }
  return length;
}

std::size_t utf8_bytes_of_units(std::string_view text, std::size_t units) {
  std::size_t at = 0;
  while (units > 0) {
    if (at >= text.size()) return std::string_view::npos;
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t code_units = width == 4 ? 2 : 1;
    if (code_units > units || width > text.size() - at) return std::string_view::npos;
    units -= code_units;
    at += width;
  }
  return at;
}

}  // namespace fw
