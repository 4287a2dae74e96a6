// Link resolution (POSIX); see link_resolution.h.
#include "link_resolution.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace fw {
namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows on one path before ELOOP.
constexpr int kMaxLinks = 40;

// Inserts the names at the front in their own order, so a link's target is walked before the rest
// of the path.
void push_front_parts(std::deque<fs::path>& pending, const fs::path& path) {
  std::deque<fs::path> parts;
  for (const fs::path& part : path.relative_path()) parts.push_back(part);
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

std::nullopt_t fail(int* error, int code) {
  if (error) *error = code;
  return std::nullopt;
}

}  // namespace

// Example: for /a/l/b with l pointing to ../x, pending a, l, b gives resolved /a at l, then
// pending .., x, b, and the result /x/b.
std::optional<fs::path> resolve_links(const fs::path& path, int* error) {
  if (!path.is_absolute()) return fail(error, EINVAL);
  std::deque<fs::path> pending;
  push_front_parts(pending, path);
  fs::path resolved = path.root_path();
  int links = 0;
  bool missing = false;  // below a missing name nothing can be a link
  while (!pending.empty()) {
    const fs::path name = pending.front();
    pending.pop_front();
    if (name.empty() || name == ".") continue;
    // ".." drops the last resolved name, so after a link it leaves the target's folder, not the
    // link's; at the root it stays at the root.
    if (name == "..") {
      resolved = resolved.parent_path();
      continue;
    }
    fs::path candidate = resolved / name;
    if (missing) {
      resolved = std::move(candidate);
      continue;
    }
    struct stat facts {};
    if (::lstat(candidate.c_str(), &facts) != 0) {
      if (errno != ENOENT) return fail(error, errno);
      missing = true;
      resolved = std::move(candidate);
      continue;
    }
    if (!S_ISLNK(facts.st_mode)) {
      resolved = std::move(candidate);
      continue;
    }
    if (++links > kMaxLinks) return fail(error, ELOOP);
    // A zero st_size falls back to 256 bytes; the extra byte lets a reply that fills the buffer be
    // seen as cut short.
    std::string target(static_cast<std::size_t>(facts.st_size > 0 ? facts.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(candidate.c_str(), target.data(), target.size());
    if (length < 0) return fail(error, errno);
    if (static_cast<std::size_t>(length) >= target.size()) return fail(error, ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(length));
    const fs::path link_target(target);
    // An absolute target restarts from the root; a relative one continues from the link's folder.
    if (link_target.is_absolute()) resolved = link_target.root_path();
    push_front_parts(pending, link_target);
  }
  return resolved;
}

}  // namespace fw
