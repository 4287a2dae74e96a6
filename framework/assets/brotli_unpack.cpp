// Streaming brotli decoder loop; see brotli_unpack.h.
#include "framework/assets/brotli_unpack.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace fw {

std::optional<std::vector<std::uint8_t>> brotli_unpack(std::span<const std::uint8_t> compressed) {
  constexpr std::size_t kChunk = 4096;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  // Output chunks are written straight into the tail of the buffer, which
  // starts at the compressed size and grows geometrically: no second copy.
  std::vector<std::uint8_t> out;
  out.reserve(compressed.size());
  std::size_t produced = 0;
  std::size_t consumed = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    const std::size_t feed = std::min(kChunk, compressed.size() - consumed);
    std::size_t available_in = feed;
    const std::uint8_t* next_in = compressed.data() + consumed;
    do {
      if (out.size() < produced + kChunk) out.resize(std::max(produced + kChunk, out.capacity()));
      std::size_t available_out = kChunk;
      std::uint8_t* next_out = out.data() + produced;
      result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                             &next_out, nullptr);
      produced += kChunk - available_out;
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    consumed += feed - available_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Trailing bytes after the end of the stream mean the record is damaged.
      if (consumed != compressed.size()) return std::nullopt;
      out.resize(produced);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (consumed == compressed.size()) return std::nullopt;  // truncated stream
  }
}

}  // namespace fw
