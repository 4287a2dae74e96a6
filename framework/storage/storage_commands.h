// The page storage's commands. They are the framework's own, not a service's:
// the bridge has checked the per-run key and that the page is the
// application's own (address and Origin) before they get here, as for the
// application's commands, and no page of another origin reaches them.
//   selvaro:storage|read    -> {"items": {key: value, ...}} or {"items": null}
//   selvaro:storage|set     header storage-key (URI-encoded), raw body: the value
//   selvaro:storage|remove  header storage-key
//   selvaro:storage|clear
// A change is answered once the store has it; the process waits for the
// store's writer before it ends.
#pragma once

#include "framework/bridge/command.h"
#include "framework/storage/page_store.h"

namespace fw {

// True when `call` is a storage command (it is then answered).
bool handle_storage_command(PageStore& store, Command& call, const Responder& responder);

}  // namespace fw
