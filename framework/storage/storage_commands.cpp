// Page storage commands; see storage_commands.h.
#include "framework/storage/storage_commands.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/assets/asset_path.h"
#include "framework/assets/utf8_lossy.h"
#include "framework/storage/utf16_text.h"

namespace fw {
namespace {

constexpr std::string_view kPrefix = "selvaro:storage|";
// Values this long (UTF-16 code units) are read with their digest: the page
// leaves them to the shell and learns whether its own text is the stored one.
constexpr std::size_t kDigestFrom = 1 << 20;

std::optional<std::uint64_t> number_header(const Command& call, const std::string& name) {
  const auto found = call.headers.find(name);
  if (found == call.headers.end()) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = found->second.data() + found->second.size();
  const auto [stop, error] = std::from_chars(found->second.data(), end, value);
  if (error != std::errc() || stop != end || found->second.empty()) return std::nullopt;
  return value;
}

PageStore::Done answer_with(const Responder& responder) {
  return [responder](Status outcome) {
    if (outcome) responder.resolve(nullptr);
    else responder.reject(outcome.error());
  };
}

// The engine sends its texts as UTF-8; anything else is stored as the engine decodes it.
std::string body_text(Command& call) {
  std::vector<std::uint8_t> bytes = is_valid_utf8(call.body) ? std::move(call.body) : utf8_lossy(call.body);
  return std::string(bytes.begin(), bytes.end());
}

// "at:removed:units[:version],..." with the spans' texts one after another in `body`.
std::optional<std::vector<PageStore::Span>> spans_of(std::string_view list, std::string_view body) {
  std::vector<PageStore::Span> spans;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(','), list.size());
    std::string_view item = list.substr(0, end);
    list.remove_prefix(std::min(end + 1, list.size()));
    std::uint64_t numbers[4] = {0, 0, 0, 0};
    int fields = 0;
    for (; fields < 4 && !item.empty(); ++fields) {
      const std::size_t stop = std::min(item.find(':'), item.size());
      const auto [last, error] = std::from_chars(item.data(), item.data() + stop, numbers[fields]);
      if (stop == 0 || error != std::errc() || last != item.data() + stop) return std::nullopt;
      item.remove_prefix(stop);
      if (!item.empty()) {
        item.remove_prefix(1);
        if (item.empty()) return std::nullopt;  // a trailing ':'
      }
    }
    if (fields < 3 || !item.empty()) return std::nullopt;
    const std::size_t bytes = utf8_bytes_of_units(body, numbers[2]);
    if (bytes == std::string_view::npos) return std::nullopt;
    spans.push_back({numbers[0], numbers[1], std::string(body.substr(0, bytes)), numbers[3]});
    body.remove_prefix(bytes);
  }
  if (spans.empty() || !body.empty()) return std::nullopt;
  return spans;
}

}  // namespace

std::string read_answer(const PageStore::Contents& contents) {
  nlohmann::json head = {{"items", nullptr}, {"notices", contents.notices}};
  std::size_t size = 0;
  if (contents.items) {
    head["items"] = nlohmann::json::array();
    for (const auto& [key, value] : *contents.items) {
      const std::size_t length = utf16_length(value);
      if (length >= kDigestFrom) head["items"].push_back({key, length, utf16_digest(value)});
      else head["items"].push_back({key, length});
      size += value.size();
    }
  }
  std::string text = head.dump();
  text.reserve(text.size() + 1 + size);
  text += '\n';
  if (contents.items) {
    for (const auto& [key, value] : *contents.items) text += value;
  }
  return text;
}

std::string read_item_answer(const std::optional<PageStore::Item>& item) {
  const nlohmann::json head = {{"length", item ? nlohmann::json(utf16_length(item->value)) : nullptr},
                               {"version", item ? item->page_version : 0}};
  std::string text = head.dump();
  text += '\n';
  if (item) text += item->value;
  return text;
}

bool handle_storage_command(PageStore& store, Command& call, const Responder& responder) {
  if (!std::string_view(call.name).starts_with(kPrefix)) return false;
  const std::string_view command = std::string_view(call.name).substr(kPrefix.size());
  const auto key_header = call.headers.find("storage-key");
  const bool has_key = key_header != call.headers.end();
  const std::string key = has_key ? percent_decode(key_header->second) : std::string();
  // The page's number for the value a change makes (see PageStore).
  const std::uint64_t version = number_header(call, "storage-version").value_or(0);

  if (!is_valid_utf8({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()})) {
    responder.reject("storage-key is not UTF-8");
  } else if (command == "read" && has_key) {
    Result<std::optional<PageStore::Item>> item = store.read_item(key);
    if (!item) responder.reject(item.error());
    else responder.resolve_text(read_item_answer(*item));
  } else if (command == "read") {
    Result<PageStore::Contents> contents = store.read();
    if (!contents) responder.reject(contents.error());
    else responder.resolve_text(read_answer(*contents));
  } else if (command == "set" && has_key) {
    store.set(key, body_text(call), answer_with(responder), version);
  } else if (command == "splice" && has_key && call.headers.contains("storage-spans")) {
    const auto length = number_header(call, "storage-length");
    std::optional<std::vector<PageStore::Span>> spans;
    if (length) spans = spans_of(call.headers.at("storage-spans"), body_text(call));
    if (!spans) {
      responder.reject("splice needs storage-length and storage-spans that cut the body into its texts");
    } else {
      store.splices(key, std::move(*spans), *length, answer_with(responder));
    }
  } else if (command == "splice" && has_key) {
    const auto at = number_header(call, "storage-at");
    const auto removed = number_header(call, "storage-removed");
    const auto length = number_header(call, "storage-length");
    if (!at || !removed || !length) {
      responder.reject("splice needs storage-at, storage-removed and storage-length");
    } else {
      store.splice(key, *at, *removed, *length, body_text(call), answer_with(responder), version);
    }
  } else if (command == "remove" && has_key) {
    store.remove(key, answer_with(responder));
  } else if (command == "clear") {
    store.clear(answer_with(responder));
  } else if (command == "adopted") {
    store.note_engine_storage_adopted(number_header(call, "storage-count").value_or(0));
    responder.resolve(nullptr);
  } else if (command == "set" || command == "remove" || command == "splice") {
    responder.reject("missing storage-key");
  } else {
    return false;
  }
  return true;
}

}  // namespace fw
