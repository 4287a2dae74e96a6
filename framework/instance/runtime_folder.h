// A folder of this account's own for a running program's locks and sockets,
// outside every folder the page's file commands may reach: "selvaro" in
// $XDG_RUNTIME_DIR when that is an absolute path to a folder of this account
// that no other account may enter, else /tmp/selvaro-<uid>. The folder is
// made 0700 when missing; one that is a link, another account's, or open to
// other accounts is refused, never used or repaired, since whoever put it
// there could then see or replace what lies in it.
#pragma once

#include <filesystem>

#include "framework/result.h"

namespace fw {

Result<std::filesystem::path> runtime_folder();

}  // namespace fw
