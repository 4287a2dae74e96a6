// The command grants and the file service's fixed scope: constant data resolved
// from config/grants at build time (grants_table.cpp is generated) and consulted
// by the command check and the file scope for the whole run.
#pragma once

#include <span>
#include <string_view>

namespace fw {

// One way a key may be granted. A local entry serves the application's own pages
// only; the program grants no remote page anything.
struct GrantEntry {
  bool local = true;
  std::span<const std::string_view> window_patterns;   // globs on the window label
  std::span<const std::string_view> webview_patterns;  // globs on the web view label
};

// A command key ("plugin:" + service + "|" + command) and its entries.
struct GrantRow {
  std::string_view key;
  std::span<const GrantEntry> entries;
};

struct GrantSet {
  std::span<const GrantRow> granted;
  std::span<const GrantRow> denied;               // searched before the granted table
  std::span<const std::string_view> fs_allowed;   // global scope "fs", in stored order
  std::span<const std::string_view> fs_denied;
  bool check_application_commands = false;        // false: own pages call them freely
};

// The grants compiled into this program; built once, never changed.
const GrantSet& grant_set();

}  // namespace fw
