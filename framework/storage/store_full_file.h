// The page storage's full file, "local-storage.json":
//   {"items": {"<key>": "<value>", ...}, "journal": <generation>}
// `journal` names the last journal whose changes the file holds; it is absent
// in files of earlier versions, which held no journal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/result.h"
#include "framework/storage/store_journal.h"

namespace fw {

struct FullFile {
  StoredItems items;
  std::uint64_t journal = 0;
};

std::string encode_full_file(const StoredItems& items, std::uint64_t journal);

// The error says, in Vietnamese, why the text is no store file. Parsed in
// place when `text` has room for the parser's padding (see read_private_file).
Result<FullFile> parse_full_file(const std::string& text);

}  // namespace fw
