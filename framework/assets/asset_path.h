// From a request address on the page's origin to the embedded-file path, and
// from a path to the table keys tried in order. Pure text rules, no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fw {

// Cut the query/fragment, strip the origin, drop one trailing "/", percent-decode
// as UTF-8, and map the empty result to "index.html"; otherwise drop one leading "/".
std::string request_path(std::string_view url, std::string_view origin);

// "/" + the components of `path` joined by "/": "/" and "\" both separate,
// empty and "." components are dropped.
std::string asset_key(std::string_view path);

// The keys to try for a path, first hit wins: the path, + ".html",
// + "/index.html", then "index.html".
std::vector<std::string> lookup_keys(std::string_view path);

// Percent-decoding as bytes (invalid escapes stay as written).
std::string percent_decode(std::string_view text);

}  // namespace fw
