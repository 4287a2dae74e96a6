// multipart/form-data parsing; see multipart.h.
#include "http/multipart.h"

#include <algorithm>

#include "common/ascii_lower.h"

namespace docsvc {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value of parameter `name` in a header value like `form-data; name="x"`.
// Quoted values may hold ";" and backslash escapes.
bool header_parameter(std::string_view value, std::string_view name, std::string* out) {
  // The search starts after the first ';', so the leading token is never read as a parameter. The
  // first parameter whose lower-cased key equals `name` wins, so `name` must be lower case.
  std::size_t pos = value.find(';');
  while (pos != std::string_view::npos) {
    ++pos;
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
    std::size_t eq = value.find('=', pos);
    // A segment with no '=' anywhere after it ends the search with false.
    if (eq == std::string_view::npos) return false;
    std::string key = selvaro::ascii_lower(trim(value.substr(pos, eq - pos)));
    std::size_t v = eq + 1;
    std::string parsed;
    if (v < value.size() && value[v] == '"') {
      ++v;
      while (v < value.size() && value[v] != '"') {
        // A backslash makes the next byte literal, so a\"b gives a"b. A quote that is never closed
        // runs to the end of the value.
        if (value[v] == '\\' && v + 1 < value.size()) ++v;
        parsed += value[v++];
      }
      // Bytes between the closing quote and the next ';' are skipped.
      pos = value.find(';', v);
    } else {
      std::size_t end = value.find(';', v);
      parsed = std::string(trim(value.substr(v, end == std::string_view::npos ? end : end - v)));
      pos = end;
    }
    if (key == name) {
      *out = parsed;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string multipart_boundary(std::string_view content_type) {
  std::string type = selvaro::ascii_lower(trim(content_type.substr(0, content_type.find(';'))));
  if (type != "multipart/form-data") return {};
  std::string boundary;
  if (!header_parameter(content_type, "boundary", &boundary)) return {};
  // An empty return means the body is not form data or has no usable boundary, so callers test for
  // empty.
  if (boundary.empty() || boundary.size() > 70) return {};
  return boundary;
}

Result<std::vector<MultipartPart>> parse_multipart(std::string_view body, std::string_view boundary,
                                                   std::size_t max_parts) {
  const Error bad = invalid("Dữ liệu tải lên (multipart) không hợp lệ.");
  const std::string delimiter = "--" + std::string(boundary);
  std::vector<MultipartPart> parts;

  // Bytes before the first delimiter (a preamble) are skipped.
  std::size_t pos = body.find(delimiter);
  if (pos == std::string_view::npos) return bad;
  pos += delimiter.size();
  for (;;) {
    // Bytes after the closing delimiter are ignored, and "--b--" on its own yields zero parts.
    if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
    if (body.substr(pos, 2) != "\r\n") return bad;
    pos += 2;
    // This is checked before each part is parsed, so with max_parts 3 the fourth part fails at its
    // opening delimiter.
    if (parts.size() >= max_parts) return invalid("Dữ liệu tải lên có quá nhiều phần.");

    std::size_t headers_end = body.find("\r\n\r\n", pos);
    if (headers_end == std::string_view::npos) return bad;
    MultipartPart part;
    std::string_view headers = body.substr(pos, headers_end - pos);
    bool has_disposition = false;
    while (!headers.empty()) {
      std::size_t eol = headers.find("\r\n");
      std::string_view line = headers.substr(0, eol);
      headers = eol == std::string_view::npos ? std::string_view{} : headers.substr(eol + 2);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return bad;
      std::string name = selvaro::ascii_lower(trim(line.substr(0, colon)));
      std::string_view value = trim(line.substr(colon + 1));
      // Headers other than these two are ignored. A repeated Content-Disposition overwrites what
      // the earlier one set.
      if (name == "content-disposition") {
        if (selvaro::ascii_lower(trim(value.substr(0, value.find(';')))) != "form-data") return bad;
        if (!header_parameter(value, "name", &part.name)) return bad;
        // The filename is optional; an empty one marks a plain field.
        header_parameter(value, "filename", &part.filename);
        has_disposition = true;
      } else if (name == "content-type") {
        part.content_type = std::string(value);
      }
    }
    if (!has_disposition) return bad;

    std::size_t data_start = headers_end + 4;
    // A delimiter is followed by CRLF or by "--"; anything else is data.
    const std::string marker = "\r\n" + delimiter;
    std::size_t next = data_start;
    for (;;) {
      next = body.find(marker, next);
      if (next == std::string_view::npos) return bad;
      std::string_view after = body.substr(next + marker.size(), 2);
      // A boundary string inside the data that is followed by other bytes stays data, and the
      // search resumes past it.
      if (after == "\r\n" || after == "--") break;
      next += marker.size();
    }
    // The CRLF before the delimiter belongs to the delimiter, so "...\r\n\r\nhi\r\n--b--" gives
    // the data "hi".
    part.data = std::string(body.substr(data_start, next - data_start));
    parts.push_back(std::move(part));
    // This lands just past the delimiter, on the CRLF or "--" that the loop's top checks.
    pos = next + 2 + delimiter.size();
  }
}

}  // namespace docsvc
