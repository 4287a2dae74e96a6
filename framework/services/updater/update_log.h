// The update log: what the update installer and the application it starts
// again write, in a file an administrator can look up after an update went
// wrong. It lies in the state folder ($XDG_STATE_HOME/<id>/update.log), which
// no page command reaches. Each update starts a new log and keeps the one
// before as "update.log.1"; the restarted application writes to the log of
// the update that started it.
#pragma once

#include <filesystem>
#include <string_view>

#include "framework/result.h"

namespace fw {

inline constexpr std::string_view kUpdateLogName = "update.log";

// The log file of the application `identifier`; empty without a home folder.
std::filesystem::path update_log_file(std::string_view identifier);

// Opens a new log at `file` for writing (appending, close-on-exec, never
// through a link) after moving an earlier one aside, and answers its
// descriptor, which the caller closes.
Result<int> open_update_log(const std::filesystem::path& file);

}  // namespace fw
