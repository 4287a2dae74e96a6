// CHD lookup over the embedded-file table; see asset_table.h.
#include "framework/assets/asset_table.h"

#include "framework/assets/siphash.h"

namespace fw {

// k0 is fixed at 0 and the table's hash_key is k1. g and f1 are the upper and lower halves of the
// low word, and f2 is the lower half of the high word; the upper half of the high word is unused.
ChdHashes chd_hashes(std::string_view key, std::uint64_t hash_key) {
  const Hash128 h = siphash13_128(0, hash_key, key);
  return {static_cast<std::uint32_t>(h.low >> 32), static_cast<std::uint32_t>(h.low),
          static_cast<std::uint32_t>(h.high)};
}

const AssetRecord* find_asset(const AssetTable& table, std::string_view key) {
  // Either span being empty would make a modulo below divide by zero.
  if (table.displacements.empty() || table.records.empty()) return nullptr;
  const ChdHashes h = chd_hashes(key, table.hash_key);
  const Displacement d = table.displacements[h.g % table.displacements.size()];
  const AssetRecord& record = table.records[chd_displace(h, d) % table.records.size()];
  // The index also places an absent key on some record, so the stored key has to match exactly.
  if (record.key.size() != key.size() || record.key != key) return nullptr;
  return &record;
}

}  // namespace fw
