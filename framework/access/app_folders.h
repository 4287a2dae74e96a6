// The application's five per-user folders (the scope's path variables) and the
// web view's data folder inside the local-data folder.
//
// Linux, following the XDG base directories (unset, empty or relative values fall
// back to their defaults under HOME):
//   config      $XDG_CONFIG_HOME/<id>        (~/.config/<id>)
//   data        $XDG_DATA_HOME/<id>          (~/.local/share/<id>)
//   local_data  $XDG_DATA_HOME/<id>          Linux has no roaming profile, so
//                                            data and local data are one folder
//   cache       $XDG_CACHE_HOME/<id>         (~/.cache/<id>)
//   log         $XDG_DATA_HOME/<id>/logs
// Windows: config = data = the roaming application-data folder + <id>,
// local_data = cache = the local application-data folder + <id>, log = that + logs.
#pragma once

#include <filesystem>
#include <string_view>

namespace fw {

struct AppFolders {  // the five path variables, resolved
  std::filesystem::path config, data, local_data, cache, log;
};

// Folders of the current user for the application `identifier`. A folder that
// cannot be located (no home folder) stays empty, and the scope then grants
// nothing for it.
AppFolders resolve_app_folders(std::string_view identifier);

// The web view's data folder (persistent storage, the register). The shell gives
// WebKit exactly this folder, data and cache both inside it; the grants' denied
// pattern "$APPLOCALDATA/webkitgtk/**" covers it, so no file command reaches it.
std::filesystem::path webview_data_folder(const AppFolders& folders);

// The application's state folder, for what an administrator may look up later
// and the page must not write (it lies outside the file scope): on Linux
// $XDG_STATE_HOME/<id> (~/.local/state/<id>); on Windows the local-data folder.
std::filesystem::path resolve_state_folder(std::string_view identifier);

}  // namespace fw
