// File names that the service suggests for its downloads.
//
// A name is cleaned of the characters that Windows, macOS or Linux refuse in
// a file name, and carried in Content-Disposition twice: as an RFC 5987
// `filename*=UTF-8''...` value with the Vietnamese name, and as a plain
// ASCII `filename` (diacritics folded) for clients that read only that.
#pragma once

#include <string>
#include <string_view>

namespace docsvc {

// The longest file name that file systems take: 255 bytes of UTF-8.
constexpr std::size_t max_file_name_bytes = 255;

// Cuts the part before the extension (the last ".") so that the whole name
// fits in `max_bytes` of UTF-8, at a character boundary (a letter keeps its
// combining marks or goes with them).
std::string fit_file_name(std::string_view utf8, std::size_t max_bytes = max_file_name_bytes);

// Removes control characters and \ / : * ? " < > |, folds runs of white
// space into one "_", trims dots and blanks at the ends; "tai_lieu" when
// nothing is left.
std::string clean_file_name(std::string_view utf8);

// The name with Vietnamese letters folded to ASCII ("Đ" -> "D", "ế" -> "e")
// and any other non-ASCII character replaced by "_".
std::string ascii_file_name(std::string_view utf8);

// Percent-encodes every byte outside RFC 5987's attr-char set.
std::string rfc5987_encode(std::string_view utf8);

// attachment; filename*=UTF-8''<encoded>; filename="<ascii>", the name
// cleaned and fitted to 255 bytes.
// The extended form comes first: the page's reader takes the first form it finds.
std::string content_disposition(std::string_view utf8_name);

}  // namespace docsvc
