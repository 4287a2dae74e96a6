// UTF-8 and entity references of an XML part; see xml_text_check.h.
#include "xml_text_check.h"

#include <glib.h>

#include <array>

namespace docsvc {
namespace {

// Bytes from 0x80 up count as name characters, so a UTF-8 letter in an entity name is read whole
// rather than ending the name.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool is_sound_reference(std::string_view name) {
  static constexpr std::array<std::string_view, 5> predefined = {"lt", "gt", "amp", "quot", "apos"};
  for (std::string_view p : predefined)
    if (name == p) return true;
  if (name.size() < 2 || name[0] != '#') return false;
  // Only a lower-case 'x' marks hex, so "#X41" is refused, as are "#" and "#x" with no digits.
  const bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  for (char c : digits) {
    bool digit = c >= '0' && c <= '9';
    bool hex_digit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hex_digit)) return false;
  }
  return true;
}

// The end of a markup section that holds literal "&": comments, CDATA
// sections and processing instructions; npos when `at` opens none.
std::size_t literal_section_end(std::string_view xml, std::size_t at) {
  struct Section {
    std::string_view open, close;
  };
  static constexpr Section sections[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  for (const Section& s : sections) {
    if (xml.substr(at, s.open.size()) != s.open) continue;
    std::size_t close = xml.find(s.close, at + s.open.size());
    // An unclosed section runs to the end of the text, so nothing after it is scanned.
    return close == std::string_view::npos ? xml.size() : close + s.close.size();
  }
  return std::string_view::npos;
}

}  // namespace

XmlTextProblem check_xml_text(std::string_view xml) {
  // A part that is not UTF-8 is told before any entity fault.
  if (!g_utf8_validate(xml.data(), static_cast<gssize>(xml.size()), nullptr))
    return {XmlTextFault::not_utf8, ""};
  for (std::size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] == '<') {
      std::size_t end = literal_section_end(xml, i);
      // end - 1 because the loop's ++i then lands just past the section.
      if (end != std::string_view::npos) i = end - 1;
      continue;
    }
    if (xml[i] != '&') continue;
    std::size_t j = i + 1;
    while (j < xml.size() && (is_name_char(xml[j]) || xml[j] == '#') && j - i < 40) ++j;
    std::string_view name = xml.substr(i + 1, j - i - 1);
    if (j < xml.size() && xml[j] == ';' && is_sound_reference(name)) {
      i = j;
      continue;
    }
    bool closed = j < xml.size() && xml[j] == ';';
    // The fault shows the whole reference with its ";" when closed, such as "&nbsp;", and
    // otherwise only the "&".
    return {XmlTextFault::undeclared_entity, std::string(xml.substr(i, closed ? j - i + 1 : 1))};
  }
  return {};
}

}  // namespace docsvc
