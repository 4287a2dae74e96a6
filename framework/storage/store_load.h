// The page store's files (see page_store.h) and their one reading at start:
// the full file, then the journals after it, with what cannot be read moved
// aside under a dated name and said, and everything before the damage kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "framework/storage/store_journal.h"

namespace fw {

inline constexpr std::string_view kFullFileName = "local-storage.json";
inline constexpr std::string_view kJournalPrefix = "local-storage.journal.";
inline constexpr std::string_view kJournalEndName = "local-storage.journal-end";
inline constexpr std::string_view kHistoryName = "store-history.json";

std::filesystem::path journal_file(const std::filesystem::path& folder, std::uint64_t generation);
// The generation a journal's file name gives, if it is one.
std::optional<std::uint64_t> journal_generation_of(const std::string& name);

// The journal end file: how many bytes of journal `generation` the store has
// written and flushed. Fixed width, so that a rewrite in place covers the one before.
std::string journal_end_text(std::uint64_t generation, std::uint64_t bytes);

struct LoadedStore {
  std::optional<StoredItems> items;  // nullopt: this folder never had a store
  std::vector<std::string> notices;  // what the user is told once (Vietnamese)
  std::uint64_t next_generation = 1;  // the journal appends go to, after every one found
  std::uint64_t full_bytes = 0;
  bool journal_left = false;  // a journal the full file does not hold was found
};

// An error only when the folder cannot be used (made, read, or a file moved aside).
Result<LoadedStore> load_store(const std::filesystem::path& folder);

}  // namespace fw
