// Parsed requests and answers of the document service's HTTP layer.
//
// The server (http_server) turns what libmicrohttpd hands it into a Request
// before any handler runs: method, URI-decoded path segments, lower-cased
// header names, the whole body, and for multipart/form-data bodies the parts.
// Handlers answer with a Response; CORS and logging are added by the server,
// so handlers never deal with them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.h"

namespace docsvc {

class MemoryLease;

struct MultipartPart {
  std::string name;          // the form field name
  std::string filename;      // empty when the part is not a file
  std::string content_type;  // empty when the part declared none
  std::string data;
};

struct Request {
  std::string method;                        // "GET", "POST", ...
  std::string path;                          // raw path, still percent-encoded
  std::vector<std::string> segments;         // path split on "/", each URI-decoded
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;                          // the raw body
  std::vector<MultipartPart> parts;          // filled for multipart/form-data bodies
  MemoryLease* memory = nullptr;             // the request's share of the memory budget

  // A header's value, or nullptr when absent. `name` in lower case.
  const std::string* header(std::string_view name) const;
  // The first multipart part with that field name, or nullptr.
  const MultipartPart* part(std::string_view name) const;
  // The body parsed as JSON; a Vietnamese 400 error when it is not JSON
  // or nests deeper than kMaxJsonDepth.
  Result<nlohmann::json> json_body() const;
  // Reserves working memory beyond the body before a large piece of work;
  // false when the budget has no room (answer 503 with kBusyMessage).
  // Always true for a request made without the server (tests).
  bool reserve(std::size_t bytes) const;
};

// The page's records nest a few levels; anything far deeper is not one,
// and code that walks JSON recursively must never meet it.
inline constexpr std::size_t kMaxJsonDepth = 64;

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set on file answers so that the page may read their Content-Disposition.
  bool exposes_content_disposition = false;

  static Response json(int status, const nlohmann::json& value);
  // The same, keeping the members in the order they were written.
  static Response ordered_json(int status, const nlohmann::ordered_json& value);
  // {"error": message} with the status.
  static Response error(int status, std::string_view message);
  // The status that fits the error's kind, and its message.
  static Response from_error(const Error& error);
  // A file download: the bytes, their media type and the suggested name
  // (Content-Disposition with an ASCII `filename` and `filename*=UTF-8''`).
  // A name longer than kMaxFileNameChars is cut, its extension kept: the
  // header must fit the server's answer, and file systems take 255 at most.
  static Response file(std::string bytes, std::string media_type, std::string_view filename);
};

inline constexpr std::size_t kMaxFileNameChars = 150;

int status_for(ErrorKind kind);

}  // namespace docsvc
