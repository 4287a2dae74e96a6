// The file service's scope: the grants' fixed patterns over the application's
// folders plus the service's own allowed set, which the save dialog widens by
// one file per pick. The own set lives in memory only, so a pick lasts for the
// rest of the run and no longer. Checks and additions come from several worker
// threads and are made under one lock.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app_folders.h"

namespace fw {

class FileScope {
 public:
  explicit FileScope(AppFolders folders);

  // True when `path` (absolute) may be touched: its canonical form (symbolic links
  // followed; for a path that does not exist yet, that of its nearest existing
  // parent with the rest appended) matches an allowed pattern, and neither that
  // form nor the path as given matches a denied one. Relative paths, and paths
  // holding a NUL byte, are refused.
  bool allows(const std::filesystem::path& path) const;

  // Adds the one file the user picked in the save dialog: the path as picked and
  // its canonical form, each escaped so that it matches only itself.
  void allow_picked_file(const std::filesystem::path& picked);

 private:
  AppFolders folders_;
  mutable std::mutex mutex_;
  std::vector<std::string> picked_patterns_;
};

// "forbidden path: " + the path as the command received it.
std::string forbidden_path_text(std::string_view path_as_received);

}  // namespace fw
