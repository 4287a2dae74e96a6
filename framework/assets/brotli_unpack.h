// Whole-buffer brotli decompression through 4096-byte input and output chunks.
// Nothing is cached: each caller gets a fresh buffer of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fw {

// The decompressed bytes, or nullopt when the stream is corrupt or truncated.
std::optional<std::vector<std::uint8_t>> brotli_unpack(std::span<const std::uint8_t> compressed);

}  // namespace fw
