// The page storage's journal: every change the page makes is appended here as
// one record and flushed before the page is told it is stored, so a save costs
// what it changes, not the size of the register. The full file is rebuilt from
// the journal later, in the background (see page_store.h).
//
// A record is  u32 length | u32 CRC-32 of the payload | payload  (little
// endian); the payload is  u8 op | u32 key length | key | op's fields. A
// process killed while appending leaves at most an incomplete last record;
// whether that is all, or bytes the store had written are gone, the store
// tells from the journal's end it records beside it (see page_store.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "framework/storage/stored_text.h"

namespace fw {

enum class JournalOp : std::uint8_t { set = 1, splice = 2, remove = 3, clear = 4 };

struct JournalRecord {
  JournalOp op = JournalOp::set;
  std::string key;          // UTF-8
  std::uint64_t at = 0;     // splice: first replaced position (UTF-16 code units)
  std::uint64_t removed = 0;  // splice: code units replaced
  std::string text;         // set: the value; splice: what replaces them (UTF-8)
};

std::string encode_record(const JournalRecord& record);

enum class JournalEnd {
  whole,       // every byte read as a record
  cut,         // an incomplete record at the end (a torn append, or a file cut short)
  damaged,     // a complete record failed its check, or did not apply
};

struct JournalScan {
  std::uint64_t good_bytes = 0;  // the records up to here were read whole
  JournalEnd end = JournalEnd::whole;
};

// Reads records from the start of `bytes` and hands each to `take` until the
// end, an incomplete record, a damaged one, or `take` answering false (the
// record does not apply: damaged too).
JournalScan scan_journal(std::string_view bytes, const std::function<bool(JournalRecord&&)>& take);

// The stored items, the form records apply to.
using StoredItems = std::map<std::string, StoredText>;

// False (and `items` unchanged) when a splice does not fit the value it names.
bool apply_record(StoredItems& items, JournalRecord&& record);

}  // namespace fw
