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

// Only command names with this prefix are storage commands.
constexpr std::string_view kPrefix = "selvaro:storage|";

// Unsigned decimal only: absent, empty, signed, overflowing or trailing text gives nothing; "42"
// is 42, "42x" nothing.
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
    // Failures reject with the status text, keeping any kUnwritten or kOutOfStep prefix the page
    // looks for.
    if (outcome) responder.resolve(nullptr);
    else responder.reject(outcome.error());
  };
}

// The engine sends its texts as UTF-8; anything else is stored as the engine decodes it.
std::string body_text(Command& call) {
  // Valid UTF-8 is moved out of the call without a copy; other bytes are converted lossily.
  std::vector<std::uint8_t> bytes = is_valid_utf8(call.body) ? std::move(call.body) : utf8_lossy(call.body);
  return std::string(bytes.begin(), bytes.end());
}

// "at:removed:units,..." with the spans' texts one after another in `body`.
std::optional<std::vector<PageStore::Span>> spans_of(std::string_view list, std::string_view body) {
  std::vector<PageStore::Span> spans;
  // For example "3:2:4,10:0:1": at unit 3 remove 2 and insert the body's first 4 UTF-16 units;
  // then at 10 remove 0 and insert the next 1.
  while (!list.empty()) {
    // Without a comma the rest of the list is the last item; a trailing comma ends the loop.
    const std::size_t end = std::min(list.find(','), list.size());
    std::string_view item = list.substr(0, end);
    list.remove_prefix(std::min(end + 1, list.size()));
    std::uint64_t numbers[3] = {0, 0, 0};
    for (int field = 0; field < 3; ++field) {
      const std::size_t stop = std::min(item.find(':'), item.size());
      const auto [last, error] = std::from_chars(item.data(), item.data() + stop, numbers[field]);
      // Each field must be digits running up to its colon or the item's end.
      if (stop == 0 || error != std::errc() || last != item.data() + stop) return std::nullopt;
      item.remove_prefix(stop);
      if (field < 2) {
        if (item.empty()) return std::nullopt;
        item.remove_prefix(1);
      }
    }
    // A fourth field refuses the whole list.
    if (!item.empty()) return std::nullopt;
    const std::size_t bytes = utf8_bytes_of_units(body, numbers[2]);
    // The unit count must map to a byte length of the remaining body, or the list is refused.
    if (bytes == std::string_view::npos) return std::nullopt;
    spans.push_back({numbers[0], numbers[1], std::string(body.substr(0, bytes))});
    body.remove_prefix(bytes);
  }
  // No spans, or body bytes no span claimed, refuse the splice.
  if (spans.empty() || !body.empty()) return std::nullopt;
  return spans;
}

}  // namespace

std::string read_answer(const PageStore::View& view) {
  nlohmann::json head = {{"items", nullptr}, {"notices", view.notices}};
  std::size_t size = 0;
  if (view.items) {
    head["items"] = nlohmann::json::array();
    for (const auto& [key, value] : *view.items) {
      // Long values get a true flag and stay out of the tail; size counts only the bytes that do
      // go, so the text is reserved once.
      const bool left = value.units() >= kLeftToPage;
      head["items"].push_back(left ? nlohmann::json{key, value.units(), true} : nlohmann::json{key, value.units()});
      if (!left) size += value.bytes();
    }
  }
  std::string text = head.dump();
  text.reserve(text.size() + 1 + size);
  text += '\n';
  if (view.items) {
    for (const auto& [key, value] : *view.items) {
      // The tail follows the same map order as the head, so the page cuts values out in turn.
      if (value.units() < kLeftToPage) value.append_to(text);
    }
  }
  return text;
}

std::optional<std::string> read_item_answer(const PageStore::View& view, const std::string& key,
                                            std::uint64_t from) {
  // An absent key answers length null, units 0 and no text.
  const StoredText* value = nullptr;
  if (view.items) {
    const auto found = view.items->find(key);
    if (found != view.items->end()) value = &found->second;
  }
  std::string piece;
  std::uint64_t units = 0;
  if (value) {
    // Gives the units appended, capped near kReadPieceBytes, or nothing when `from` is not a
    // character's start in the value.
    const auto appended = value->append_piece_to(piece, from, kReadPieceBytes);
    if (!appended) return std::nullopt;
    units = *appended;
  }
  const nlohmann::json head = {{"length", value ? nlohmann::json(value->units()) : nlohmann::json(nullptr)},
                               {"applied", view.applied},
                               {"units", units}};
  std::string text = head.dump();
  text.reserve(text.size() + 1 + piece.size());
  text += '\n';
  text += piece;
  return text;
}

bool handle_storage_command(PageStore& store, Command& call, const Responder& responder) {
  // False lets other handlers take the call.
  if (!std::string_view(call.name).starts_with(kPrefix)) return false;
  const std::string_view command = std::string_view(call.name).substr(kPrefix.size());
  const auto key_header = call.headers.find("storage-key");
  const bool has_key = key_header != call.headers.end();
  const std::string key = has_key ? percent_decode(key_header->second) : std::string();
  // Without a number a change leaves the applied number as it was.
  const std::uint64_t number = number_header(call, "storage-number").value_or(0);

  // An absent key decodes to empty and passes this check.
  if (!is_valid_utf8({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()})) {
    responder.reject("storage-key is not UTF-8");
  } else if (command == "read") {
    const std::uint64_t from = number_header(call, "storage-from").value_or(0);
    store.read(
        [responder, key, has_key, from](Result<PageStore::View> view) {
          if (!view) return responder.reject(view.error());
          if (!has_key) return responder.resolve_text(read_answer(*view));
          std::optional<std::string> answer = read_item_answer(*view, key, from);
          if (answer) responder.resolve_text(std::move(*answer));
          else responder.reject("storage-from is not where a character of the value starts");
        },
        !has_key);
  } else if (command == "set" && has_key) {
    store.set(key, body_text(call), answer_with(responder), number);
  } else if (command == "splice" && has_key) {
    const auto length = number_header(call, "storage-length");
    const auto list = call.headers.find("storage-spans");
    std::optional<std::vector<PageStore::Span>> spans;
    // The body is parsed only when both headers are present.
    if (length && list != call.headers.end()) spans = spans_of(list->second, body_text(call));
    if (!spans) {
      responder.reject("splice needs storage-length and storage-spans that cut the body into its texts");
    } else {
      store.splices(key, std::move(*spans), *length, answer_with(responder), number);
    }
  } else if (command == "remove" && has_key) {
    store.remove(key, answer_with(responder), number);
  } else if (command == "clear") {
    store.clear(answer_with(responder), number);
  } else if (command == "flush") {
    store.flush(answer_with(responder));
  } else if (command == "adopted") {
    store.note_engine_storage_adopted(number_header(call, "storage-count").value_or(0));
    // Answered at once, before the store writes the history file.
    responder.resolve(nullptr);
  } else if (command == "set" || command == "remove" || command == "splice") {
    responder.reject("missing storage-key");
  } else {
    // An unknown name under the prefix is left unanswered here.
    return false;
  }
  return true;
}

}  // namespace fw
