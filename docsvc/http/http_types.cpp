// Request accessors and the common shapes of answers.
#include "http/http_types.h"

#include "fill/file_name.h"
#include "http/memory_budget.h"

namespace docsvc {

const std::string* Request::header(std::string_view name) const {
  // Exact lookup: the server lower-cased the map keys, but `name` is not lower-cased here, so
  // "Content-Type" finds nothing.
  auto it = headers.find(std::string(name));
  return it == headers.end() ? nullptr : &it->second;
}

const MultipartPart* Request::part(std::string_view name) const {
  // Parts are scanned in body order, so with a repeated field name only the first part is
  // returned.
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

namespace {

// Nesting of arrays and objects, outside strings, without parsing.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  // Only brackets are counted, to bound nesting before the recursive parser sees the text;
  // well-formedness is left to the parse. With limit 64, the 65th open bracket returns true.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // A backslash skips the next byte, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The first `limit` characters of a UTF-8 text.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) are not counted, so a cut always falls before a lead byte and
    // never splits a character. For "ấb" with limit 1, the three bytes of "ấ" count once and the
    // text is cut at byte 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == limit) return text.substr(0, i);
  }
  return text;
}

}  // namespace

// Without a lease any size passes; otherwise the lease takes all of `bytes` or nothing.
bool Request::reserve(std::size_t bytes) const { return !memory || memory->grow(bytes); }

Result<nlohmann::json> Request::json_body() const {
  // This runs before parsing, so deep input never reaches the parser; an empty body passes here
  // and then fails the parse.
  if (nests_deeper_than(body, kMaxJsonDepth))
    return invalid("Dữ liệu gửi lên lồng nhau quá sâu (tối đa " + std::to_string(kMaxJsonDepth) +
                   " cấp), không phải hồ sơ hợp lệ.");
  auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded())
    return invalid("Dữ liệu gửi lên không phải JSON hợp lệ.");
  return value;
}

int status_for(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::invalid: return 400;
    case ErrorKind::not_found: return 404;
    case ErrorKind::too_large: return 413;
    case ErrorKind::internal: return 500;
  }
  return 500;
}

namespace {

// Text that is not valid UTF-8 is replaced rather than failing the answer.
template <typename Json>
Response json_response(int status, const Json& value) {
  Response r;
  r.status = status;
  r.content_type = "application/json; charset=utf-8";
  // Compact output (indent -1) that keeps non-ASCII text as UTF-8.
  r.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

}  // namespace

Response Response::json(int status, const nlohmann::json& value) { return json_response(status, value); }

Response Response::ordered_json(int status, const nlohmann::ordered_json& value) {
  return json_response(status, value);
}

Response Response::error(int status, std::string_view message) {
  return json(status, nlohmann::json{{"error", std::string(message)}});
}

Response Response::from_error(const Error& error) {
  return Response::error(status_for(error.kind), error.message);
}

Response Response::file(std::string bytes, std::string media_type, std::string_view filename) {
  Response r;
  r.status = 200;
  r.content_type = std::move(media_type);
  r.body = std::move(bytes);
  std::size_t dot = filename.rfind('.');
  // The extension runs from the last dot, so "a.tar.gz" keeps ".gz"; a name with no dot is cut
  // whole.
  std::string_view extension = dot == std::string_view::npos ? std::string_view{} : filename.substr(dot);
  std::string_view stem = filename.substr(0, filename.size() - extension.size());
  // The stem limit counts characters but takes the extension in bytes. A 200-character stem with
  // ".docx" is cut to 145 characters, 150 in all.
  std::string name = std::string(utf8_prefix(stem, kMaxFileNameChars - extension.size())) +
                     std::string(extension);
  r.headers.emplace_back("Content-Disposition", content_disposition(name));
  r.exposes_content_disposition = true;
  return r;
}

}  // namespace docsvc
