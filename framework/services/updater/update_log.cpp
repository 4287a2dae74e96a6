// The update log; see update_log.h.
#include "framework/services/updater/update_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/access/app_folders.h"

namespace fw {

std::filesystem::path update_log_file(std::string_view identifier) {
  const std::filesystem::path state = resolve_state_folder(identifier);
  if (state.empty()) return {};
  return state / std::string(kUpdateLogName);
}

Result<int> open_update_log(const std::filesystem::path& file) {
  if (file.empty()) return Error{"there is no state folder for the update log (no home folder)"};
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return Error{"cannot create the folder " + file.parent_path().string() + ": " + error.message()};
  std::filesystem::path earlier = file;
  earlier += ".1";
  std::filesystem::rename(file, earlier, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return Error{"cannot keep the earlier update log as " + earlier.string() + ": " + error.message()};
  }
  // The application an earlier update started keeps writing to the file it
  // got, now under the earlier name: each run's lines stay with its update.
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"cannot open " + file.string() + ": " + std::strerror(errno)};
  return fd;
}

}  // namespace fw
