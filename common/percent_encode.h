// percent_encode: bytes written as %XX except ASCII letters, digits and the
// characters the caller's grammar leaves as they are (RFC 3986 unreserved
// for a URL's query, RFC 5987 attr-char for a header parameter).
#pragma once

#include <string>
#include <string_view>

namespace selvaro {

inline std::string percent_encode(std::string_view bytes, std::string_view also_plain) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 (c != '\0' && also_plain.find(static_cast<char>(c)) != std::string_view::npos);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// RFC 3986 unreserved characters besides letters and digits.
inline constexpr std::string_view kUrlUnreserved = "-._~";

}  // namespace selvaro
