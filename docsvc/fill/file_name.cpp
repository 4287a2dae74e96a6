// Cleaning, folding and encoding of download file names.
#include "fill/file_name.h"

#include <cstdint>
#include <string_view>

#include "common/percent_encode.h"

namespace docsvc {

namespace {

// Decodes one UTF-8 code point at `pos`, advancing it; invalid bytes give U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  // Reads the lead byte and, at most, the next three bytes; each call moves `pos` forward at least
  // one byte, so the callers' loops always end.
  unsigned char c = static_cast<unsigned char>(s[pos]);
  // The count of continuation bytes comes from the lead byte's high bits. For example, 0xE1 has (c
  // >> 4) == 14, which gives 2. A stray continuation byte (0x80–0xBF) or a byte 0xF8 and above
  // gives -1.
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (extra == 0) {
    ++pos;
    return c;
  }
  // A sequence cut short at the end of the text, or a bad lead byte, consumes only that one byte.
  // Decoding then goes on at the next byte.
  if (extra < 0 || pos + static_cast<std::size_t>(extra) >= s.size()) {
    ++pos;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead byte: 5 bits for a 2-byte sequence, 4 for a 3-byte one, 3
  // for a 4-byte one.
  char32_t cp = c & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    unsigned char cc = static_cast<unsigned char>(s[pos + i]);
    if ((cc & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  pos += extra + 1;
  return cp;
}

// Base letter of a Vietnamese letter (precomposed), or 0 when it is none.
char fold_vietnamese(char32_t cp) {
  static const struct {
    char base;
    std::u32string_view letters;
  } table[] = {
      {'a', U"àáảãạăằắẳẵặâầấẩẫậ"}, {'A', U"ÀÁẢÃẠĂẰẮẲẴẶÂẦẤẨẪẬ"},
      {'e', U"èéẻẽẹêềếểễệ"},       {'E', U"ÈÉẺẼẸÊỀẾỂỄỆ"},
      {'i', U"ìíỉĩị"},             {'I', U"ÌÍỈĨỊ"},
      {'o', U"òóỏõọôồốổỗộơờớởỡợ"}, {'O', U"ÒÓỎÕỌÔỒỐỔỖỘƠỜỚỞỠỢ"},
      {'u', U"ùúủũụưừứửữự"},       {'U', U"ÙÚỦŨỤƯỪỨỬỮỰ"},
      {'y', U"ỳýỷỹỵ"},             {'Y', U"ỲÝỶỸỴ"},
      {'d', U"đ"},                 {'D', U"Đ"},
  };
  // Only precomposed letters match. A decomposed letter reaches ascii_file_name as a base ASCII
  // letter plus combining marks.
  for (const auto& row : table)
    if (row.letters.find(cp) != std::u32string_view::npos) return row.base;
  return 0;
}

bool is_space(char32_t cp) {
  return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xA0 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string clean_file_name(std::string_view utf8) {
  std::string out;
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t start = pos;
    char32_t cp = next_code_point(utf8, pos);
    if (is_space(cp)) {
      // The flag is set only once something has been written, so leading blanks vanish. A run of
      // blanks leaves one flag, which becomes "_" only before a kept character, so trailing blanks
      // vanish too.
      pending_space = !out.empty();
      continue;
    }
    // U+FFFD is also what invalid bytes decode to. Both a literal U+FFFD and malformed UTF-8 are
    // dropped.
    if (cp < 0x20 || cp == 0x7F || cp == 0xFFFD) continue;
    if (cp < 0x80 && std::string_view("\\/:*?\"<>|").find(static_cast<char>(cp)) != std::string_view::npos)
      continue;
    if (pending_space) out += '_';
    pending_space = false;
    // The code point's original bytes are copied rather than re-encoded.
    out.append(utf8.substr(start, pos - start));
  }
  while (!out.empty() && (out.back() == '.' || out.back() == '_')) out.pop_back();
  // For example, "  .env " is "..env" after the loop's blank handling? No: it is ".env" after the
  // loop and becomes "env" here. Typed leading underscores are trimmed as well.
  std::size_t lead = 0;
  while (lead < out.size() && (out[lead] == '.' || out[lead] == '_')) ++lead;
  out.erase(0, lead);
  if (out.empty()) out = "tai_lieu";
  return out;
}

std::string ascii_file_name(std::string_view utf8) {
  std::string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = next_code_point(utf8, pos);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (char base = fold_vietnamese(cp)) {
      out += base;
    } else if (cp >= 0x300 && cp <= 0x36F) {
      // A combining mark of a decomposed letter: the letter is already out.
    } else {
      out += '_';
    }
  }
  return out;
}

// The listed characters are the punctuation of RFC 5987's attr-char.
std::string rfc5987_encode(std::string_view utf8) { return selvaro::percent_encode(utf8, "!#$&+-.^_`|~"); }

std::string fit_file_name(std::string_view utf8, std::size_t max_bytes) {
  if (utf8.size() <= max_bytes) return std::string(utf8);
  std::size_t dot = utf8.rfind('.');
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : utf8.substr(dot);
  // When there is no dot, or the "extension" alone would fill the limit, the whole name is cut as
  // the stem.
  if (extension.size() >= max_bytes) extension = {};
  std::string_view stem = utf8.substr(0, utf8.size() - extension.size());
  std::size_t room = max_bytes - extension.size();
  // Walk code points; remember the last boundary before a base character.
  std::size_t pos = 0, cut = 0;
  while (pos < stem.size()) {
    std::size_t start = pos;
    char32_t cp = next_code_point(stem, pos);
    bool combining = cp >= 0x300 && cp <= 0x36F;
    if (!combining) cut = start;
    // Example: with max_bytes 10, "abcdefghijkl.docx" gives room 5. At "f", cut is 5 and pos is 6,
    // which is past the room, so the result is "abcde.docx".
    if (pos > room) break;
    // Only a stem that fits whole keeps its last character. Otherwise the cut stays before the
    // base character whose bytes or marks overflow.
    if (pos == stem.size()) cut = pos;
  }
  std::string out(stem.substr(0, cut));
  while (!out.empty() && (out.back() == '_' || out.back() == '.' || out.back() == ' ')) out.pop_back();
  out += extension;
  return out;
}

std::string content_disposition(std::string_view utf8_name) {
  // Fitting runs on the cleaned name, and the ASCII form is derived from the fitted result, so
  // both filename forms name the same text.
  std::string cleaned = fit_file_name(clean_file_name(utf8_name));
  std::string ascii = ascii_file_name(cleaned);
  return "attachment; filename*=UTF-8''" + rfc5987_encode(cleaned) + "; filename=\"" + ascii + "\"";
}

}  // namespace docsvc
