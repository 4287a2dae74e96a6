// Request-address and key rules of the embedded-file serving; see asset_path.h.
#include "framework/assets/asset_path.h"

#include "common/percent_decode.h"

namespace fw {

std::string percent_decode(std::string_view text) {
  return *selvaro::percent_decode(text, selvaro::BrokenEscape::keep);
}

// Query and fragment are cut first; an address outside the origin leaves rest empty and so becomes
// "index.html", as do the bare origin and "origin/".
std::string request_path(std::string_view url, std::string_view origin) {
  const std::size_t cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);

  std::string_view rest;
  // "selvaro://localhostx/..." is another host, not this origin.
  if (url.size() > origin.size() && url.substr(0, origin.size()) == origin &&
      url[origin.size()] == '/') {
    rest = url.substr(origin.size());
  }
  // Only one trailing "/" is removed, so "origin/docs/" gives "docs".
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

  std::string path = percent_decode(rest);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

// Splits on both "/" and "\" and drops empty and "." parts, so "a\./b//c" gives "/a/b/c" and an
// empty path gives "/".
std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key.push_back('/');
      key.append(part);
    }
    start = end + 1;
  }
  if (key.empty()) key.push_back('/');
  return key;
}

// Tried in order; for "docs": "/docs", "/docs.html", "/docs/index.html", then "/index.html".
std::vector<std::string> lookup_keys(std::string_view path) {
  const std::string text(path);
  return {asset_key(text), asset_key(text + ".html"), asset_key(text + "/index.html"),
          asset_key("index.html")};
}

}  // namespace fw
