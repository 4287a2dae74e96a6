// ascii_lower: letters A-Z lowered and every other byte kept, for the
// case-insensitive tokens of HTTP and file names (header names, media types,
// extensions). Not for text a user reads.
#pragma once

#include <string>
#include <string_view>

namespace selvaro {

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace selvaro
