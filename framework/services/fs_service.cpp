// File-system service; see fs_service.h. The write runs on a worker thread so
// a large file never stalls the window; the answer goes back on the main loop.
#include "framework/services/fs_service.h"

#include <thread>

#include "framework/access/file_scope.h"
#include "framework/access/file_write.h"
#include "framework/assets/asset_path.h"

namespace fw {

Status FsService::initialize(const nlohmann::json*, ServiceHost& host) {
  host_ = &host;
  return ok_status();
}

bool FsService::handle(std::string_view command, Command& call, const Responder& responder) {
  if (command != "write_file") return false;

  const auto path_header = call.headers.find("path");
  if (path_header == call.headers.end()) {
    responder.reject("missing file path: the header `path` is required");
    return true;
  }
  const std::string path_text = percent_decode(path_header->second);
  if (!call.has_raw_body) {
    responder.reject("write_file expects the file's bytes as the request body");
    return true;
  }
  const std::filesystem::path path(path_text);
  if (!host_->file_scope().allows(path)) {
    responder.reject(forbidden_path_text(path_text));
    return true;
  }
  const auto options_header = call.headers.find("options");
  const std::string options_json = options_header == call.headers.end() ? "{}" : options_header->second;
  std::string error;
  std::optional<WriteOptions> options = parse_write_options(options_json, &error);
  if (!options) {
    responder.reject(error);
    return true;
  }

  std::thread([path, bytes = std::move(call.body), options = *options, responder] {
    std::optional<std::string> failure = write_file(path, bytes, options);
    if (failure) {
      responder.reject(*failure);
    } else {
      responder.resolve(nullptr);
    }
  }).detach();
  return true;
}

}  // namespace fw
