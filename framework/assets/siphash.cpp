// SipHash rounds and finalisation; see siphash.h.
#include "framework/assets/siphash.h"

#include <cstring>

namespace fw {
namespace {

// The rotation counts used here lie between 13 and 32, so neither shift ever reaches 64.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  // One mixing step of adds, rotations and xors over the four state words. C of these run for each
  // block, and D in each finalisation.
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
};

// Assembles the word byte by byte, so the result is little-endian whatever the host's byte order,
// and p needs no alignment.
inline std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
  return x;
}

// D is unused here; absorbing runs only the C compression rounds.
template <int C, int D>
SipState absorb(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t size, bool wide) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL,
             k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
  // The 128-bit form changes v1 before absorbing, so its output is not an extension of the 64-bit
  // hash of the same input.
  if (wide) s.v1 ^= 0xee;
  const auto* in = static_cast<const unsigned char*>(data);
  const std::size_t whole = size - (size % 8);
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = load_le64(in + i);
    s.v3 ^= m;
    for (int r = 0; r < C; ++r) s.round();
    s.v0 ^= m;
  }
  // The final block holds the low byte of the length in bits 56 to 63 and the 0 to 7 leftover
  // bytes from bit 0. For size 11, three bytes fill bits 0 to 23 and 11 fills the top byte; empty
  // input absorbs just this block, with no data bytes.
  std::uint64_t last = static_cast<std::uint64_t>(size & 0xff) << 56;
  for (std::size_t i = 0; i < size % 8; ++i) last |= static_cast<std::uint64_t>(in[whole + i]) << (8 * i);
  s.v3 ^= last;
  for (int r = 0; r < C; ++r) s.round();
  s.v0 ^= last;
  return s;
}

}  // namespace

template <int C, int D>
std::uint64_t siphash64(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t size) {
  SipState s = absorb<C, D>(k0, k1, data, size, false);
  // The constant xored into v2 differs between the widths (0xff here, 0xee in the 128-bit form),
  // which keeps the finalisations apart.
  s.v2 ^= 0xff;
  for (int r = 0; r < D; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

template <int C, int D>
Hash128 siphash128(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t size) {
  SipState s = absorb<C, D>(k0, k1, data, size, true);
  s.v2 ^= 0xee;
  for (int r = 0; r < D; ++r) s.round();
  const std::uint64_t low = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  // The second output word comes from D further rounds after xoring into v1.
  s.v1 ^= 0xdd;
  for (int r = 0; r < D; ++r) s.round();
  const std::uint64_t high = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return {low, high};
}

// These four instantiations are the only ones the header's extern declarations let other files
// link against.
template Hash128 siphash128<1, 3>(std::uint64_t, std::uint64_t, const void*, std::size_t);
template Hash128 siphash128<2, 4>(std::uint64_t, std::uint64_t, const void*, std::size_t);
template std::uint64_t siphash64<1, 3>(std::uint64_t, std::uint64_t, const void*, std::size_t);
template std::uint64_t siphash64<2, 4>(std::uint64_t, std::uint64_t, const void*, std::size_t);

}  // namespace fw
