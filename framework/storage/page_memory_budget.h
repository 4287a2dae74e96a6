// How much memory the page may use before the engine is asked to collect.
//
// The page holds the stored register parsed (its text is left to the shell), and
// each save leaves the texts of the cases it wrote behind for the collector, which
// the engine does not hurry to run while the page stays within its room. The web
// process is therefore told to collect once it passes a fifth more than a freshly
// loaded page with this register needs (the engine acts some seconds later, at up
// to half as much again), measured in the window: about 200 MiB for the page and
// the engine, and 5 MiB for every MiB stored. A small register still gets room
// for a large one restored from a backup during the session.
#pragma once

#include <algorithm>
#include <cstdint>

namespace fw {

inline std::uint32_t page_memory_budget_mib(std::uint64_t stored_bytes) {
  const std::uint64_t loaded_mib = 200 + 5 * (stored_bytes >> 20);
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(300, loaded_mib * 6 / 5));
}

}  // namespace fw
