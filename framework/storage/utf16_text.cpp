// UTF-16 lengths of UTF-8; see utf16_text.h.
#include "framework/storage/utf16_text.h"

namespace fw {

// Every byte but a continuation byte starts a character of one code unit, and
// a four-byte character (lead byte 0xF0 and up) takes a second one.
std::size_t utf16_length(std::string_view text) {
  std::size_t length = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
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
