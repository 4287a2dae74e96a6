// Well-formed UTF-8 per Unicode table 3-7; see utf8_lossy.h.
#include "framework/assets/utf8_lossy.h"

#include <cstring>

namespace fw {
namespace {

// Length of the well-formed sequence at `at`, or of its maximal ill-formed
// prefix as a negative number (at least one byte).
int sequence_length(std::span<const std::uint8_t> b, std::size_t at) {
  const std::uint8_t lead = b[at];
  if (lead < 0x80) return 1;
  int need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead == 0xE0) {
    need = 2; lo = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    need = 2;
  } else if (lead == 0xED) {
    need = 2; hi = 0x9F;
  } else if (lead == 0xF0) {
    need = 3; lo = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    need = 3;
  } else if (lead == 0xF4) {
    need = 3; hi = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    if (at + i >= b.size()) return -i;
    const std::uint8_t c = b[at + i];
    const std::uint8_t min = i == 1 ? lo : 0x80;
    const std::uint8_t max = i == 1 ? hi : 0xBF;
    if (c < min || c > max) return -i;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Runs of ASCII are the common case in a page; step over them eight at a time.
    while (at + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + at, 8);
      if (word & 0x8080808080808080ULL) break;
      at += 8;
    }
    if (at >= bytes.size()) break;
    const int n = sequence_length(bytes, at);
    if (n < 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

std::vector<std::uint8_t> utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const int n = sequence_length(bytes, at);
    if (n > 0) {
      out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + n);
      at += n;
    } else {
      out.insert(out.end(), {0xEF, 0xBF, 0xBD});
      at += -n;
    }
  }
  return out;
}

}  // namespace fw
