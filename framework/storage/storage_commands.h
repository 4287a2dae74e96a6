// The page storage's commands. They are the framework's own, not a service's:
// the bridge has checked the per-run key and that the page is the
// application's own (address and Origin) before they get here, as for the
// application's commands, and no page of another origin reaches them.
//   selvaro:storage|read     -> text: a line of JSON, {"items": [[key, length] or
//                            [key, length, true], ...] | null, "notices": [text, ...]},
//                            then the values one after another, each `length` UTF-16
//                            code units long (the page cuts them out of the one answer
//                            instead of parsing a copy of each), except those marked
//                            true: values of kLeftToPage units or more, read by key
//                            with header storage-key (and storage-from, a code unit
//                            of the value, 0 if absent): {"length": n | null,
//                            "applied": a, "units": u}, then u units of the value from
//                            there (about kReadPieceBytes of it); `a` is the
//                            storage-number of the last change applied, 0 for none
//                            since a read of all. A long value goes in pieces because
//                            the engine gathers a synchronous answer at a cost that
//                            grows with the square of its length.
//   selvaro:storage|set      header storage-key (URI-encoded), raw body: the value
//   selvaro:storage|splice   headers storage-key, storage-length (UTF-16 code units of the
//                            value before) and storage-spans "at:removed:units,...":
//                            splices one after the other, their texts (`units` code
//                            units each) one after another in the raw body
//   selvaro:storage|remove   header storage-key
//   selvaro:storage|clear
//   selvaro:storage|flush    answered once every change applied is on disk
//   selvaro:storage|adopted  header storage-count: the page took over the engine's storage
// Changes may carry storage-number, the page's own number for them. A change
// is answered once it is on disk; one applied but not on disk yet is refused
// with a text starting "unwritten: " (the store writes it later); a splice
// that does not fit is refused with one starting "storage-out-of-step", and the
// page then sends the whole value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/bridge/command.h"
#include "framework/storage/page_store.h"

namespace fw {

// Values at least this long (UTF-16 code units) are not in the read of all.
inline constexpr std::uint64_t kLeftToPage = 1024 * 1024;
// About this many bytes of a value go in one keyed read.
inline constexpr std::size_t kReadPieceBytes = 2 * 1024 * 1024;

// The read command's answer for `view`.
std::string read_answer(const PageStore::View& view);
// The keyed read's answer for the value of `key` in `view` from code unit
// `from`; nothing when `from` cuts a character or lies past the value's end.
std::optional<std::string> read_item_answer(const PageStore::View& view, const std::string& key,
                                            std::uint64_t from = 0);

// True when `call` is a storage command (it is then answered).
bool handle_storage_command(PageStore& store, Command& call, const Responder& responder);

}  // namespace fw
