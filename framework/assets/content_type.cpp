// Extension table and signature sniffing; see content_type.h. The signatures
// are a small subset of the WHATWG MIME-sniffing patterns: HTML documents,
// XML, PDF, common images, archives and WebAssembly. Script and style files
// have no signature, so they always go by their extension.
#include "framework/assets/content_type.h"

#include <array>
#include <cctype>
#include <string>

namespace fw {
namespace {

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

// The last row is all empty, and the empty check in the lookup skips it. Matching is exact and
// case-sensitive, so "STYLE.CSS" finds no row.
constexpr std::array<ExtensionType, 17> kExtensions{{
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
    {"", ""},
}};

// Compares raw bytes, so a buffer shorter than the prefix never matches.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  if (bytes.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(prefix[i])) return false;
  }
  return true;
}

// Case-insensitive match of an HTML opener followed by a space or ">".
bool html_opener_at(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
  // One byte is needed after the tag for the terminator, so "<P" at the very end of a file does
  // not count as HTML.
  if (bytes.size() < at + tag.size() + 1) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    // Only the file's byte is upper-cased, because the tags are written in upper case; "<html>"
    // and "<HTML>" both match, and "!" or "-" compare unchanged.
    if (std::toupper(bytes[at + i]) != static_cast<unsigned char>(tag[i])) return false;
  }
  const std::uint8_t next = bytes[at + tag.size()];
  return next == ' ' || next == '>' || next == '\t' || next == '\n' || next == '\r' || next == '\f';
}

// Only leading whitespace is skipped. Any other byte before the opener, such as a byte-order mark,
// stops the HTML check.
bool is_html(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' ||
                               bytes[at] == '\r' || bytes[at] == '\f')) {
    ++at;
  }
  // The order does not change the result: "<B" needs a terminator, so "<BODY>" fails "<B" on the
  // "O" and then matches "<BODY".
  static constexpr std::string_view kOpeners[] = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  for (std::string_view tag : kOpeners) {
    if (html_opener_at(bytes, at, tag)) return true;
  }
  return false;
}

}  // namespace

std::string_view content_type_for_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // A path with no dot, such as "docs", is typed as a page.
  if (dot == std::string_view::npos) return "text/html";
  // Only the last dot counts, even inside a folder name: "vendor.d/app" yields the extension
  // "d/app", which is unknown and so gives "text/html".
  const std::string_view extension = path.substr(dot + 1);
  for (const ExtensionType& row : kExtensions) {
    if (!row.extension.empty() && row.extension == extension) return row.type;
  }
  return "text/html";
}

// The first signature that matches wins, and HTML is checked before everything else.
std::string_view sniff_content_type(std::span<const std::uint8_t> bytes) {
  if (is_html(bytes)) return "text/html";
  if (starts_with(bytes, "<?xml")) return "text/xml";
  if (starts_with(bytes, "%PDF-")) return "application/pdf";
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return "image/gif";
  if (starts_with(bytes, "\xff\xd8\xff")) return "image/jpeg";
  // The length check comes first, because subspan(8) on a span shorter than 8 bytes is out of
  // range.
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") &&
      starts_with(bytes.subspan(8), "WEBP")) {
    return "image/webp";
  }
  // The length is given explicitly because the literal holds NUL bytes, and a view built from a C
  // string would stop at the first one.
  if (starts_with(bytes, std::string_view("\x00\x00\x01\x00", 4))) return "image/vnd.microsoft.icon";
  if (starts_with(bytes, "PK\x03\x04")) return "application/zip";
  if (starts_with(bytes, "\x1f\x8b\x08")) return "application/gzip";
  if (starts_with(bytes, std::string_view("\x00\x61\x73\x6d", 4))) return "application/wasm";
  if (starts_with(bytes, "wOFF")) return "font/woff";
  if (starts_with(bytes, "wOF2")) return "font/woff2";
  // Byte-order marks say "text", which defers to the extension.
  if (starts_with(bytes, "\xef\xbb\xbf") || starts_with(bytes, "\xfe\xff") ||
      starts_with(bytes, "\xff\xfe")) {
    return "text/plain";
  }
  // An empty view means that no signature was recognised.
  return {};
}

std::string_view content_type_for(std::string_view request_path, std::span<const std::uint8_t> bytes) {
  // Checked before sniffing, so an SVG file that starts with an XML declaration is typed by its
  // extension and not as "text/xml".
  const bool svg = request_path.size() >= 4 && request_path.substr(request_path.size() - 4) == ".svg";
  if (svg) return "image/svg+xml";
  const std::string_view sniffed = sniff_content_type(bytes);
  // Both "no signature" and "text/plain" defer to the extension. For example, a ".js" file that
  // starts with a byte-order mark is served as "text/javascript", while a ".txt" file that starts
  // with "<html " is served as "text/html".
  if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  return content_type_for_extension(request_path);
}

}  // namespace fw
