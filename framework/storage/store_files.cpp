// Page storage files; see store_files.h.
#include "framework/storage/store_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

namespace fw {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error) { return std::strerror(error); }

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return Error{system_text(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return ok_status();
}

std::string random_hex() {
  std::random_device seed;
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
  return text;
}

}  // namespace

Status prepare_private_folder(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
      return Error{"\"" + folder.string() + "\" không phải là thư mục (có thể là một liên kết)"};
    }
    if ((info.st_mode & 07777) != 0700 && info.st_uid == ::geteuid()) ::chmod(folder.c_str(), 0700);
    return ok_status();
  }
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::error_code ignored;
    if (!fs::exists(folder.parent_path(), ignored)) {
      Status parent = prepare_private_folder(folder.parent_path());
      if (!parent) return parent;
    }
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{"không tạo được thư mục \"" + folder.string() + "\": " + system_text(errno)};
  }
  return ok_status();
}

FileFound look_at(const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return errno == ENOENT ? FileFound::nothing : FileFound::other;
  return S_ISREG(info.st_mode) ? FileFound::regular : FileFound::other;
}

Result<std::optional<std::string>> read_private_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Error{system_text(errno)};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Error{"không phải là tệp thường"};
  }
  // Room beyond the size it had, so that a parser that reads past the end
  // (simdjson) needs no copy, and a file that grew meanwhile is read whole.
  std::string text;
  text.resize(static_cast<std::size_t>(info.st_size) + kReadSlack);
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) text.resize(2 * text.size());
    const ssize_t got = ::read(fd, text.data() + have, text.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Error{system_text(error)};
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  text.resize(have);
  return std::optional<std::string>(std::move(text));
}

Status flush_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{system_text(errno)};
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) return Error{system_text(error)};
  return ok_status();
}

Status replace_private_file(const fs::path& file, std::string_view bytes) {
  const fs::path temporary = file.parent_path() / ("." + file.filename().string() + "." + random_hex() + ".tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"không tạo được tệp tạm \"" + temporary.string() + "\": " + system_text(errno)};
  Status wrote = write_all(fd, bytes);
  if (wrote && ::fsync(fd) != 0) wrote = Error{system_text(errno)};
  if (::close(fd) != 0 && wrote) wrote = Error{system_text(errno)};
  if (wrote && ::rename(temporary.c_str(), file.c_str()) != 0) wrote = Error{system_text(errno)};
  if (!wrote) {
    ::unlink(temporary.c_str());
    return Error{"không ghi được \"" + file.string() + "\": " + wrote.error()};
  }
  Status flushed = flush_folder(file.parent_path());
  if (!flushed) return Error{"không ghi được \"" + file.string() + "\": " + flushed.error()};
  return ok_status();
}

Result<fs::path> move_aside(const fs::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string stem = file.stem().string();
  const std::string extension = file.extension().string();
  for (int n = 1; n < 1000; ++n) {
    const std::string suffix = n == 1 ? "" : "-" + std::to_string(n);
    const fs::path aside = file.parent_path() / (stem + ".hong-" + stamp + suffix + extension);
    // Never over an earlier damaged file: each one is kept.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      flush_folder(file.parent_path());
      return aside;
    }
    if (errno != EEXIST) return Error{"không chuyển được \"" + file.string() + "\" sang chỗ khác: " + system_text(errno)};
  }
  return Error{"không chuyển được \"" + file.string() + "\" sang chỗ khác: quá nhiều tệp hỏng cùng lúc"};
}

void remove_leftover_temporaries(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.front() == '.' && name.ends_with(".tmp") && entry.is_regular_file(error) &&
        !entry.is_symlink(error)) {
      fs::remove(entry.path(), error);
    }
  }
}

}  // namespace fw
