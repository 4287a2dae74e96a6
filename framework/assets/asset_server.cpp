// Embedded-file serving; see asset_server.h.
#include "framework/assets/asset_server.h"

#include <optional>

#include "framework/assets/asset_path.h"
#include "framework/assets/brotli_unpack.h"
#include "framework/assets/content_type.h"
#include "framework/assets/utf8_lossy.h"

namespace fw {

// The path is found once from the request address and is used both for the lookup keys and for the
// content type, so a fall-back to "index.html" is still typed by what was asked for.
AssetResponse serve_asset(const AssetTable& table, std::string_view url, std::string_view origin) {
  const std::string path = request_path(url, origin);
  AssetResponse response;
  // Added before the lookup, so the 500 answer carries the allow-origin header as well as a found
  // file does.
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));

  for (const std::string& key : lookup_keys(path)) {
    const AssetRecord* record = find_asset(table, key);
    if (!record) continue;
    std::optional<std::vector<std::uint8_t>> bytes = brotli_unpack(record->bytes);
    if (!bytes) continue;  // a damaged record counts as missing
    // HTML is decided by the key that matched, not by the path, so a request for "docs" that is
    // served by its ".html" key is still repaired to valid UTF-8.
    const bool html = key.size() >= 5 && key.compare(key.size() - 5, 5, ".html") == 0;
    response.body = html && !is_valid_utf8(*bytes) ? utf8_lossy(*bytes) : std::move(*bytes);
    response.content_type = std::string(content_type_for(path, response.body));
    return response;
  }

  // Reached when no key is in the table, or when every key that is present fails to decompress.
  response.status = 500;
  response.content_type = "text/plain";
  const std::string text = "asset not found: " + path;
  response.body.assign(text.begin(), text.end());
  return response;
}

}  // namespace fw
