// UTF-8 repair: every maximal ill-formed subsequence becomes U+FFFD, as the
// Unicode standard recommends, so that an HTML page is always valid UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace fw {

std::vector<std::uint8_t> utf8_lossy(std::span<const std::uint8_t> bytes);

// True when `bytes` is well-formed UTF-8 (then utf8_lossy would copy it unchanged).
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace fw
