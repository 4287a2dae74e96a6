// The embedded-file table: brotli-compressed files keyed by "/" + their path
// inside the frontend folder, with a CHD perfect-hash index so that a key is
// found with one hash and one probe. The build-time embedding tool emits the
// table as constant data; at run time it is read-only and needs no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fw {

struct AssetRecord {
  std::string_view key;                 // "/index.html", "/vendor/core.js"
  std::span<const std::uint8_t> bytes;  // brotli stream
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

// The descriptor the manifest keeps: displacement pairs, records, hash key.
struct AssetTable {
  std::span<const Displacement> displacements;
  std::span<const AssetRecord> records;
  std::uint64_t hash_key = 0;
};

// Where CHD places a key: split of the 128-bit SipHash-1-3 of the key.
struct ChdHashes {
  std::uint32_t g;   // bits 32..63: selects the displacement pair
  std::uint32_t f1;  // bits 0..31
  std::uint32_t f2;  // bits 64..95
};
ChdHashes chd_hashes(std::string_view key, std::uint64_t hash_key);

// Record position for hashes under a displacement pair, before the final modulo.
inline std::uint32_t chd_displace(const ChdHashes& h, Displacement d) {
  return d.d2 + h.f1 * d.d1 + h.f2;  // wraps modulo 2^32 by design
}

// The record whose key is exactly `key`, or nullptr.
const AssetRecord* find_asset(const AssetTable& table, std::string_view key);

}  // namespace fw
