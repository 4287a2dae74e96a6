// Linux install of an update package; see update_install.h.
#include "framework/services/updater/update_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

#include "framework/services/updater/update_log.h"

extern char** environ;

namespace fw {
namespace {

std::string system_error(const std::string& what, int error) { return what + ": " + std::strerror(error); }

}  // namespace

Result<PackageKind> recognise_package(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 4 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F') {
    return PackageKind::elf_program;
  }
  if (bytes.size() >= 2 && bytes[0] == '#' && bytes[1] == '!') return PackageKind::script;
  return Error{std::string(kInvalidPackageText)};
}

std::vector<std::string> installer_arguments(bool restart, std::span<const std::string> app_arguments) {
  std::vector<std::string> arguments{"--update"};
  if (!restart) return arguments;
  arguments.push_back("--restart");
  arguments.push_back("--args");
  arguments.insert(arguments.end(), app_arguments.begin(), app_arguments.end());
  return arguments;
}

void remove_earlier_installers(const std::filesystem::path& temp_folder,
                               const std::filesystem::path& legacy_folder) {
  std::error_code error;
  if (!legacy_folder.empty()) std::filesystem::remove_all(legacy_folder, error);
  if (temp_folder.empty()) return;
  for (auto it = std::filesystem::directory_iterator(temp_folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::filesystem::path& entry = it->path();
    if (!entry.filename().string().starts_with(kInstallerFolderPrefix)) continue;
    // The temporary folder is shared: only this user's own folders go, and a
    // link planted under the name is never followed.
    struct stat facts {};
    if (lstat(entry.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) || facts.st_uid != geteuid()) continue;
    // A folder of the last minutes (or of the future, after a clock change) may
    // be another update's, whose installer has yet to read itself.
    if (std::time(nullptr) - facts.st_mtime < std::chrono::seconds(kInstallerInUseFor).count()) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry, ignored);
  }
}

Result<std::filesystem::path> write_installer(std::span<const std::uint8_t> bytes,
                                              const std::filesystem::path& temp_folder) {
  if (temp_folder.empty()) return Error{"there is no temporary folder to put the update installer in"};
  std::error_code error;
  std::filesystem::create_directories(temp_folder, error);
  if (error) return Error{"cannot create the folder " + temp_folder.string() + ": " + error.message()};
  // mkdtemp makes the folder with mode 0700 under a name no one could predict.
  std::string pattern = (temp_folder / (std::string(kInstallerFolderPrefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return Error{system_error("cannot create a folder in " + temp_folder.string(), errno)};

  const std::filesystem::path path = std::filesystem::path(pattern) / "selvaro-update.run";
  // Close-on-exec, so that no process started meanwhile keeps it open for
  // writing (which would make starting it fail with "text file busy").
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (fd < 0) return Error{system_error("cannot create " + path.string(), errno)};
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      close(fd);
      std::filesystem::remove_all(path.parent_path(), error);
      return Error{system_error("cannot write " + path.string(), saved)};
    }
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) return Error{system_error("cannot write " + path.string(), errno)};
  return path;
}

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      int output_fd) {
  std::vector<char*> argv;
  std::string program_text = program.string();
  argv.push_back(program_text.data());
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
  }
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program_text.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return Error{system_error("failed to start the update installer " + program_text, rc)};
  return ok_status();
}

Status install_update(std::span<const std::uint8_t> bytes, const InstallRequest& request) {
  Result<PackageKind> kind = recognise_package(bytes);
  if (!kind) return Error{kind.error()};
  remove_earlier_installers(request.temp_folder, request.legacy_folder);
  Result<std::filesystem::path> installer = write_installer(bytes, request.temp_folder);
  if (!installer) return Error{installer.error()};
  // The installer runs after this process has ended: without its log nothing
  // would tell why an update did not come back. Not having one stops nothing.
  int log_fd = -1;
  if (!request.log_file.empty()) {
    Result<int> log = open_update_log(request.log_file);
    if (log) {
      log_fd = *log;
    } else {
      std::cerr << "selvaro: the update installer writes no log: " << log.error() << "\n";
    }
  }
  Status started = start_detached(*installer, installer_arguments(request.restart, request.app_arguments), log_fd);
  if (log_fd >= 0) close(log_fd);
  if (!started) {
    std::error_code ignored;
    std::filesystem::remove_all(installer->parent_path(), ignored);
    return started;
  }
  return ok_status();
}

}  // namespace fw
