// percent_decode: %XX sequences back to their bytes. A "+" stays a "+" (it
// is a space only in form bodies, which neither program decodes here).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace selvaro {

// What to do with a "%" that is not followed by two hexadecimal digits.
enum class BrokenEscape {
  refuse,  // the text is not valid: nothing comes back
  keep,    // the "%" stays as it is, with what follows it
};

inline std::optional<std::string> percent_decode(std::string_view text, BrokenEscape broken) {
  auto hex_value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (hi >= 0 && lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (broken == BrokenEscape::refuse) {
      return std::nullopt;
    } else {
      out += '%';
    }
  }
  return out;
}

}  // namespace selvaro
