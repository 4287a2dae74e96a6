// SipHash against the reference implementation's published vectors (SipHash
// 2-4, key 00..0f, message i = bytes 00..i-1), and the CHD split of the
// 128-bit SipHash-1-3 the table index uses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/assets/asset_table.h"
#include "framework/assets/siphash.h"

namespace {

constexpr std::uint64_t kK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kK1 = 0x0f0e0d0c0b0a0908ULL;

std::string message(std::size_t length) {
  std::string m;
  for (std::size_t i = 0; i < length; ++i) m.push_back(static_cast<char>(i));
  return m;
}

TEST(SipHash, Matches64BitReferenceVectors) {
  const struct {
    std::size_t length;
    std::uint64_t hash;
  } vectors[] = {{0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {2, 0x0d6c8009d9a94f5aULL},
                 {7, 0xab0200f58b01d137ULL}, {8, 0x93f5f5799a932462ULL}, {15, 0xa129ca6149be45e5ULL},
                 {16, 0x3f2acc7f57c29bdbULL}, {63, 0x958a324ceb064572ULL}};
  for (const auto& v : vectors) {
    const std::string m = message(v.length);
    EXPECT_EQ((fw::siphash64<2, 4>(kK0, kK1, m.data(), m.size())), v.hash) << v.length;
  }
}

TEST(SipHash, Matches128BitReferenceVectors) {
  const struct {
    std::size_t length;
    std::uint8_t bytes[16];
  } vectors[] = {
      {0, {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6, 0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93}},
      {1, {0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44, 0x34, 0x76, 0x59, 0x11, 0x9b, 0x22, 0xfc, 0x45}},
      {2, {0x81, 0x77, 0x22, 0x8d, 0xa4, 0xa4, 0x5d, 0xc7, 0xfc, 0xa3, 0x8b, 0xde, 0xf6, 0x0a, 0xff, 0xe4}},
      {3, {0x9c, 0x70, 0xb6, 0x0c, 0x52, 0x67, 0xa9, 0x4e, 0x5f, 0x33, 0xb6, 0xb0, 0x29, 0x85, 0xed, 0x51}},
  };
  for (const auto& v : vectors) {
    const std::string m = message(v.length);
    const fw::Hash128 h = fw::siphash128<2, 4>(kK0, kK1, m.data(), m.size());
    std::uint8_t bytes[16];
    for (int i = 0; i < 8; ++i) {
      bytes[i] = static_cast<std::uint8_t>(h.low >> (8 * i));
      bytes[8 + i] = static_cast<std::uint8_t>(h.high >> (8 * i));
    }
    EXPECT_EQ(std::memcmp(bytes, v.bytes, 16), 0) << v.length;
  }
}

TEST(SipHash, TheIndexSplitsSipHash13With128BitsAndKeyWordZero) {
  const std::uint64_t hash_key = 0x1234567890abcdefULL;
  for (const char* key : {"/index.html", "/vendor/core.js", ""}) {
    const fw::Hash128 h = fw::siphash128<1, 3>(0, hash_key, key, std::strlen(key));
    const fw::ChdHashes split = fw::chd_hashes(key, hash_key);
    EXPECT_EQ(split.g, static_cast<std::uint32_t>(h.low >> 32)) << key;
    EXPECT_EQ(split.f1, static_cast<std::uint32_t>(h.low)) << key;
    EXPECT_EQ(split.f2, static_cast<std::uint32_t>(h.high)) << key;
    // 1-3 is a different function from 2-4, and the first key word is 0.
    const fw::Hash128 other = fw::siphash128<2, 4>(0, hash_key, key, std::strlen(key));
    EXPECT_NE(h.low, other.low) << key;
    EXPECT_NE(fw::chd_hashes(key, hash_key).f1, fw::chd_hashes(key, hash_key + 1).f1) << key;
  }
  // The displacement arithmetic wraps modulo 2^32.
  EXPECT_EQ(fw::chd_displace({0, 0xffffffffu, 2}, {3, 5}), (5u + 0xffffffffu * 3u + 2u));
}

}  // namespace
