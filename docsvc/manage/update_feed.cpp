// The update feed: see update_feed.h.
#include "update_feed.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace docsvc {
namespace {

constexpr int kForbidden = 403;

bool is_safe_segment(const std::string& segment) {
  if (segment == "." || segment == "..") return false;
  // A decoded "%2F" or "%5C" must not smuggle a separator into one segment.
  return segment.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

bool is_inside(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end() && path_at != path.end();
}

std::string media_type(const std::filesystem::path& path) {
  return path.extension() == ".json" ? "application/json" : "application/octet-stream";
}

}  // namespace

Result<UpdateFeed> UpdateFeed::open(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(dir, ec);
  if (ec || !std::filesystem::is_directory(root, ec))
    return invalid("Thư mục cập nhật \"" + dir + "\" không tồn tại hoặc không phải thư mục.");
  return UpdateFeed(std::move(root));
}

Result<std::filesystem::path> UpdateFeed::resolve(const std::vector<std::string>& segments) const {
  const Error refused = invalid("Đường dẫn nằm ngoài thư mục cập nhật, bị từ chối.");
  const Error missing = not_found("Không có tệp cập nhật này.");
  if (segments.empty()) return missing;
  std::filesystem::path path = root_;
  for (const std::string& segment : segments) {
    if (!is_safe_segment(segment)) return refused;
    // "/updates/" or "a//b": an empty name names no file.
    if (segment.empty()) return missing;
    path /= segment;
  }
  // The segments alone cannot climb, but a link inside the folder can point
  // anywhere: the check is on where the path really leads.
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return missing;
  if (!is_inside(root_, real)) return refused;
  if (!std::filesystem::is_regular_file(real, ec)) return missing;
  return real;
}

Response UpdateFeed::answer(const std::vector<std::string>& segments) const {
  Result<std::filesystem::path> path = resolve(segments);
  if (!path) {
    const Error& error = path.error();
    return Response::error(error.kind == ErrorKind::invalid ? kForbidden : status_for(error.kind),
                           error.message);
  }
  std::ifstream in(*path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Response::error(500, "Không đọc được tệp cập nhật.");
  Response response;
  response.status = 200;
  response.content_type = media_type(*path);
  response.body = std::move(bytes);
  // A new release replaces latest.json under the same name.
  response.headers.emplace_back("Cache-Control", "no-cache");
  return response;
}

void register_update_feed(Router& router, std::shared_ptr<const UpdateFeed> feed) {
  auto handler = [feed](const Request&, const RouteParams& params) {
    return feed->answer(params.rest);
  };
  router.add("GET", "/updates/{path*}", handler);
  router.add("HEAD", "/updates/{path*}", handler);
}

}  // namespace docsvc
