// xml_escape: text made safe for XML character data and quoted attributes,
// for the programs and fixtures that write WordprocessingML by hand.
#pragma once

#include <string>
#include <string_view>

namespace selvaro {

inline std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace selvaro
