// Request accessors and the common shapes of answers.
#include "http/http_types.h"

#include "fill/file_name.h"

namespace docsvc {

const std::string* Request::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it == headers.end() ? nullptr : &it->second;
}

const MultipartPart* Request::part(std::string_view name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

Result<nlohmann::json> Request::json_body() const {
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
  r.headers.emplace_back("Content-Disposition", content_disposition(filename));
  r.exposes_content_disposition = true;
  return r;
}

}  // namespace docsvc
