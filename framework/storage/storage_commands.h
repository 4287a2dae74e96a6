// The page storage's commands. They are the framework's own, not a service's:
// the bridge has checked the per-run key and that the page is the
// application's own (address and Origin) before they get here, as for the
// application's commands, and no page of another origin reaches them.
//   selvaro:storage|read     -> text: a line of JSON, {"items": [[key, length], ...] | null,
//                            (a value of 2^20 code units or more: [key, length, digest],
//                            utf16_digest of it)
//                            "notices": [text, ...]}, then the values one after another,
//                            each `length` UTF-16 code units long (the page cuts them
//                            out of the one answer instead of parsing a copy of each)
//                            with header storage-key: {"length": n | null, "version": v},
//                            then that value alone; `v` is the storage-version of the
//                            last change written to it, 0 for none since a read of all
//   selvaro:storage|set      header storage-key (URI-encoded), raw body: the value; set and
//                            splice may carry storage-version, the page's number
//                            for the value the change makes
//   selvaro:storage|splice   headers storage-key, storage-at, storage-removed,
//                            storage-length (UTF-16 code units); raw body: the new text;
//                            or storage-key, storage-length and storage-spans
//                            "at:removed:units[:version],...": splices one after the other,
//                            their texts (`units` code units each) one after another
//   selvaro:storage|remove   header storage-key
//   selvaro:storage|clear
//   selvaro:storage|adopted  header storage-count: the page took over the engine's storage
// A change is answered once it is on disk, or with why it is not; a splice
// that does not fit the stored value is refused with a text starting
// "storage-out-of-step", and the page then sends the whole value.
#pragma once

#include <optional>
#include <string>

#include "framework/bridge/command.h"
#include "framework/storage/page_store.h"

namespace fw {

// The read command's answer for `contents`.
std::string read_answer(const PageStore::Contents& contents);
// The keyed read's answer for `item`.
std::string read_item_answer(const std::optional<PageStore::Item>& item);

// True when `call` is a storage command (it is then answered).
bool handle_storage_command(PageStore& store, Command& call, const Responder& responder);

}  // namespace fw
