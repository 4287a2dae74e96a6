// Page storage commands; see storage_commands.h.
#include "framework/storage/storage_commands.h"

#include <string_view>
#include <vector>

#include "framework/assets/asset_path.h"
#include "framework/assets/utf8_lossy.h"

namespace fw {
namespace {

constexpr std::string_view kPrefix = "selvaro:storage|";

// A change is answered once the store has it. The disk write follows on the
// store's writer; when the last one failed, the answer says so, so that the
// page tells the user (the change stays and goes with the next write).
void settle(PageStore& store, const Status& accepted, const Responder& responder) {
  if (!accepted) {
    responder.reject(accepted.error());
  } else if (std::optional<std::string> failure = store.last_write_failure()) {
    responder.reject(*failure);
  } else {
    responder.resolve(nullptr);
  }
}

}  // namespace

bool handle_storage_command(PageStore& store, Command& call, const Responder& responder) {
  if (!std::string_view(call.name).starts_with(kPrefix)) return false;
  const std::string_view command = std::string_view(call.name).substr(kPrefix.size());
  const auto key_header = call.headers.find("storage-key");
  const bool has_key = key_header != call.headers.end();
  const std::string key = has_key ? percent_decode(key_header->second) : std::string();

  if (!is_valid_utf8({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()})) {
    responder.reject("storage-key is not UTF-8");
  } else if (command == "read") {
    Result<std::optional<PageStore::Items>> items = store.read();
    if (!items) {
      responder.reject(items.error());
    } else if (!*items) {
      responder.resolve({{"items", nullptr}});
    } else {
      responder.resolve({{"items", **items}});
    }
  } else if (command == "set" && has_key) {
    // The engine sends its texts as UTF-8; anything else would be stored as the engine decodes it.
    std::vector<std::uint8_t> bytes = is_valid_utf8(call.body) ? std::move(call.body) : utf8_lossy(call.body);
    std::string value(bytes.begin(), bytes.end());
    bytes = {};
    settle(store, store.set(key, std::move(value)), responder);
  } else if (command == "remove" && has_key) {
    settle(store, store.remove(key), responder);
  } else if (command == "clear") {
    settle(store, store.clear(), responder);
  } else if (command == "set" || command == "remove") {
    responder.reject("missing storage-key");
  } else {
    return false;
  }
  return true;
}

}  // namespace fw
