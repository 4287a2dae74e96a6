// The full file; see store_full_file.h. Read with simdjson (a register of
// 20,000 cases is a 72 MB file), written a chunk at a time.
#include "framework/storage/store_full_file.h"

#include <simdjson.h>

namespace fw {
namespace {

// `value` as a JSON string: quotes, backslashes and control characters escaped.
void append_json_string(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t run = 0;  // start of the stretch without escapes
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c != '"' && c != '\\' && c >= 0x20) continue;
    out.append(value, run, i - run);
    run = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '\n': out.push_back('n'); break;
      case '\r': out.push_back('r'); break;
      case '\t': out.push_back('t'); break;
      default:
        out += "u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(value, run);
}

const char* kNotJson = "tệp bị cắt cụt hoặc không phải JSON";
const char* kNotStore = "tệp không có dạng của kho lưu trữ";

}  // namespace

std::string encode_full_file(const StoredItems& items, std::uint64_t journal) {
  std::size_t size = 64;
  for (const auto& [key, value] : items) size += key.size() + value.bytes() + value.bytes() / 8 + 8;
  std::string out;
  out.reserve(size);
  out += "{\"items\":{";
  bool first = true;
  for (const auto& [key, value] : items) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    append_json_string(out, key);
    out += "\":\"";
    value.for_each_part([&](std::string_view part) { append_json_string(out, part); });
    out.push_back('"');
  }
  out += "},\"journal\":" + std::to_string(journal) + "}";
  return out;
}

Result<FullFile> parse_full_file(const std::string& text) {
  if (text.empty()) return Error{"tệp rỗng"};
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  const bool padded = text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
  if (parser.parse(text.data(), text.size(), !padded).get(document) != simdjson::SUCCESS) return Error{kNotJson};
  simdjson::dom::object top, items;
  if (document.get(top) != simdjson::SUCCESS || top["items"].get(items) != simdjson::SUCCESS) {
    return Error{kNotStore};
  }
  FullFile file;
  simdjson::dom::element journal;
  if (top["journal"].get(journal) == simdjson::SUCCESS && journal.get(file.journal) != simdjson::SUCCESS) {
    return Error{kNotStore};
  }
  for (const auto [key, value] : items) {
    std::string_view text_value;
    if (value.get(text_value) != simdjson::SUCCESS) return Error{kNotStore};
    file.items[std::string(key)] = StoredText(text_value);
  }
  return file;
}

}  // namespace fw
