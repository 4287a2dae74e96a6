// Atomic file write (POSIX); see file_write.h for why it goes through a
// temporary file. Appending cannot be atomic and writes the target in place.
#include "file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <vector>

#include "link_resolution.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

std::string failure(const char* what, const fs::path& path, int error) {
  return std::string(what) + path.string() + " with error: " +
         std::system_category().message(error);
}

std::string open_failure(const fs::path& path, int error) {
  return failure("failed to open file at path: ", path, error);
}

std::string write_failure(const fs::path& path, int error) {
  return failure("failed to write bytes to file at path: ", path, error);
}

// Writes everything or answers the errno of the first failure (0 on success).
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

// Flushes and closes; answers the errno of the first failure (0 on success).
int sync_and_close(int fd) {
  int error = 0;
  if (::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// Makes the rename itself durable; a failure here does not undo the write.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Only permission bits: set-user-ID, set-group-ID and sticky never come from the page.
mode_t permission_bits(unsigned mode) { return static_cast<mode_t>(mode & 0777); }

std::optional<std::string> append_to(const fs::path& shown, const fs::path& target,
                                      std::span<const std::uint8_t> bytes,
                                      const WriteOptions& options) {
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
  if (options.create) flags |= O_CREAT;
  if (options.create_new) flags |= O_CREAT | O_EXCL;
  int fd = ::open(target.c_str(), flags, permission_bits(options.mode.value_or(0666)));
  if (fd < 0) return open_failure(shown, errno);
  int error = write_all(fd, bytes);
  if (error != 0) {
    ::close(fd);
    return write_failure(shown, error);
  }
  if ((error = sync_and_close(fd)) != 0) return write_failure(shown, error);
  return std::nullopt;
}

// Opens a fresh temporary file next to `target`; answers the fd or -errno.
int open_temporary(const fs::path& target, mode_t mode, fs::path* temporary) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 64; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx",
                  static_cast<unsigned long long>(random()));
    *temporary = target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp");
    int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

// Reads the whole file behind `fd` from the start; false when it cannot.
bool read_back(int fd, std::vector<std::uint8_t>& content) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return false;
  content.resize(static_cast<std::size_t>(facts.st_size));
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::pread(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Puts `bytes` into the open file from its start and cuts it to their length;
// answers the errno of the first failure (0 on success).
int overwrite(int fd, std::span<const std::uint8_t> bytes) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
  if (int error = write_all(fd, bytes); error != 0) return error;
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return errno;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// The write for a file the user may write but not replace (its folder is not
// writable, or it belongs to someone else): in place. The old content is
// read first and put back when the new one cannot be written whole, so a
// failed write still leaves the file as it was.
std::optional<std::string> write_in_place(const fs::path& shown, const fs::path& target,
                                          std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> old_content;
  int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  bool restorable = fd >= 0 && read_back(fd, old_content);
  if (fd >= 0 && !restorable) {
    ::close(fd);
    fd = -1;
  }
  // A file the user may write but not read is written without a copy to restore.
  if (fd < 0) fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return open_failure(shown, errno);
  int error = overwrite(fd, bytes);
  if (error != 0) {
    if (restorable) overwrite(fd, old_content);
    ::close(fd);
    return write_failure(shown, error);
  }
  if (::close(fd) != 0) return write_failure(shown, errno);
  return std::nullopt;
}

bool is_permission_error(int error) { return error == EACCES || error == EPERM; }

}  // namespace

std::optional<std::string> write_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                                      const WriteOptions& options) {
  if (path.empty() || !path.has_filename()) return open_failure(path, path.empty() ? ENOENT : EISDIR);
  if (path.native().find('\0') != fs::path::string_type::npos) return open_failure(path, EINVAL);

  // Write where the scope check looked: through symbolic links, dangling ones
  // too, to their targets. The last step is opened without following a link,
  // so a link put in place after the check is refused, not followed.
  int resolve_error = 0;
  std::optional<fs::path> resolved = resolve_links(path, &resolve_error);
  if (!resolved) return open_failure(path, resolve_error);
  const fs::path target = *resolved;
  if (!target.has_filename()) return open_failure(path, EISDIR);

  struct stat existing {};
  bool exists = ::lstat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return open_failure(path, errno);
  if (exists && S_ISLNK(existing.st_mode)) return open_failure(path, ELOOP);
  if (exists && S_ISDIR(existing.st_mode)) return open_failure(path, EISDIR);
  if (exists && options.create_new) return open_failure(path, EEXIST);
  if (!exists && !options.create && !options.create_new) return open_failure(path, ENOENT);

  if (options.append) return append_to(path, target, bytes, options);

  if (exists) {
    // The file's own permissions decide, as for a plain write: a file the user
    // could not open for writing is not replaced by one they could.
    int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (probe < 0) return open_failure(path, errno);
    ::close(probe);
  }

  mode_t mode = exists ? (existing.st_mode & 0777) : permission_bits(options.mode.value_or(0666));
  fs::path temporary;
  int fd = open_temporary(target, mode, &temporary);
  if (fd < 0) {
    if (exists && is_permission_error(-fd)) return write_in_place(path, target, bytes);
    return open_failure(path, -fd);
  }
  if (exists) {
    // A replaced file keeps its permissions and its owner; where the owner
    // cannot be kept, the file is written in place instead of changing hands.
    ::fchmod(fd, existing.st_mode & 0777);
    struct stat own {};
    bool same_owner = ::fstat(fd, &own) == 0 && own.st_uid == existing.st_uid && own.st_gid == existing.st_gid;
    if (!same_owner && ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
      return write_in_place(path, target, bytes);
    }
  }

  int error = write_all(fd, bytes);
  if (error != 0) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return write_failure(path, error);
  }
  if ((error = sync_and_close(fd)) != 0) {
    ::unlink(temporary.c_str());
    return write_failure(path, error);
  }

  if (options.create_new) {
    // link() refuses an existing name, so a file that appeared meanwhile survives.
    int linked = ::link(temporary.c_str(), target.c_str());
    int link_error = errno;
    ::unlink(temporary.c_str());
    if (linked != 0) {
      return link_error == EEXIST ? open_failure(path, link_error) : write_failure(path, link_error);
    }
  } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    // A folder with the sticky bit lets only the owner replace the name.
    if (exists && is_permission_error(error)) return write_in_place(path, target, bytes);
    return write_failure(path, error);
  }
  sync_folder(target.parent_path());
  return std::nullopt;
}

}  // namespace fw
