// The private runtime folder; see runtime_folder.h.
#include "framework/instance/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fw {
namespace {

namespace fs = std::filesystem;

// Whether `folder` is a real folder (not a link) of this account that no other
// account may enter; `why` says what is wrong with it.
bool is_private_folder(const fs::path& folder, std::string& why) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
    why = "không phải là thư mục (có thể là một liên kết)";
  } else if (info.st_uid != ::geteuid()) {
    why = "thuộc về một tài khoản khác";
  } else if ((info.st_mode & 077) != 0) {
    why = "các tài khoản khác cũng vào được";
  } else {
    return true;
  }
  return false;
}

}  // namespace

Result<fs::path> runtime_folder() {
  fs::path folder;
  std::string why;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && is_private_folder(runtime, why)) {
    folder = fs::path(runtime) / "selvaro";
  } else {
    folder = fs::path("/tmp") / ("selvaro-" + std::to_string(::geteuid()));
  }
  // mkdir never follows a link at the folder's place: it fails with EEXIST,
  // and the check below refuses the link.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{"không tạo được thư mục \"" + folder.string() + "\": " + std::strerror(errno)};
  }
  if (!is_private_folder(folder, why)) {
    return Error{"không dùng được thư mục \"" + folder.string() + "\": " + why +
                 "; hãy xóa nó (chỉ tài khoản này được giữ nó) rồi mở lại ứng dụng"};
  }
  return folder;
}

}  // namespace fw
