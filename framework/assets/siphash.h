// SipHash-c-d keyed hashing (Aumasson & Bernstein), 64- and 128-bit outputs.
// The embedded-file index uses SipHash-1-3 in its 128-bit form; 2-4 is kept
// because the published reference vectors are for it and share the rounds code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fw {

struct Hash128 {
  std::uint64_t low;   // first output word: bits 0..63
  std::uint64_t high;  // second output word: bits 64..127
};

template <int CompressionRounds, int FinalizationRounds>
Hash128 siphash128(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t size);

template <int CompressionRounds, int FinalizationRounds>
std::uint64_t siphash64(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t size);

inline Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  return siphash128<1, 3>(k0, k1, bytes.data(), bytes.size());
}

extern template Hash128 siphash128<1, 3>(std::uint64_t, std::uint64_t, const void*, std::size_t);
extern template Hash128 siphash128<2, 4>(std::uint64_t, std::uint64_t, const void*, std::size_t);
extern template std::uint64_t siphash64<1, 3>(std::uint64_t, std::uint64_t, const void*, std::size_t);
extern template std::uint64_t siphash64<2, 4>(std::uint64_t, std::uint64_t, const void*, std::size_t);

}  // namespace fw
