// Answers a request on the page's origin from the embedded-file table: path
// rules, fall-backs to "index.html", decompression, content type, and the
// 500 "asset not found: " answer. Platform-free, so every backend shares it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/assets/asset_table.h"

namespace fw {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
  std::vector<std::uint8_t> body;
};

// `url` is the whole request address; `origin` the page's origin, e.g. "selvaro://localhost".
AssetResponse serve_asset(const AssetTable& table, std::string_view url, std::string_view origin);

}  // namespace fw
