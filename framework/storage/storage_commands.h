// The page storage's commands. They are the framework's own, not a service's:
// the bridge has checked the per-run key and that the page is the
// application's own (address and Origin) before they get here, as for the
// application's commands, and no page of another origin reaches them.
//   selvaro:storage|read     -> text: a line of JSON, {"items": [[key, length], ...] | null,
//                            "notices": [text, ...]}, then the values one after another,
//                            each `length` UTF-16 code units long (the page cuts them
//                            out of the one answer instead of parsing a copy of each)
//                            with header storage-key: {"length": n | null, "applied": a},
//                            then that value alone; `a` is the storage-number of the
//                            last change applied, 0 for none since a read of all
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

#include <string>

#include "framework/bridge/command.h"
#include "framework/storage/page_store.h"

namespace fw {

// The read command's answer for `view`.
std::string read_answer(const PageStore::View& view);
// The keyed read's answer for the value of `key` in `view`.
std::string read_item_answer(const PageStore::View& view, const std::string& key);

// True when `call` is a storage command (it is then answered).
bool handle_storage_command(PageStore& store, Command& call, const Responder& responder);

}  // namespace fw
