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

std::optional<std::string> append_to(const fs::path& shown, const fs::path& target,
                                      std::span<const std::uint8_t> bytes,
                                      const WriteOptions& options) {
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
  if (options.create) flags |= O_CREAT;
  if (options.create_new) flags |= O_CREAT | O_EXCL;
  int fd = ::open(target.c_str(), flags, static_cast<mode_t>(options.mode.value_or(0666)));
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

}  // namespace

std::optional<std::string> write_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                                      const WriteOptions& options) {
  if (path.empty() || !path.has_filename()) return open_failure(path, path.empty() ? ENOENT : EISDIR);
  if (path.native().find('\0') != fs::path::string_type::npos) return open_failure(path, EINVAL);

  // Write where the scope check looked: through symbolic links to their targets.
  std::error_code ec;
  fs::path target = fs::weakly_canonical(path, ec);
  if (ec || target.empty()) target = path;

  struct stat existing {};
  bool exists = ::stat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return open_failure(path, errno);
  if (exists && S_ISDIR(existing.st_mode)) return open_failure(path, EISDIR);
  if (exists && options.create_new) return open_failure(path, EEXIST);
  if (!exists && !options.create && !options.create_new) return open_failure(path, ENOENT);

  if (options.append) return append_to(path, target, bytes, options);

  mode_t mode = exists ? (existing.st_mode & 07777) : static_cast<mode_t>(options.mode.value_or(0666));
  fs::path temporary;
  int fd = open_temporary(target, mode, &temporary);
  if (fd < 0) return open_failure(path, -fd);
  if (exists) {
    // A replaced file keeps its permissions and, where allowed, its owner.
    ::fchmod(fd, existing.st_mode & 07777);
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      // Not owning the file is normal for an ordinary user; keep our ownership.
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
    return write_failure(path, error);
  }
  sync_folder(target.parent_path());
  return std::nullopt;
}

}  // namespace fw
