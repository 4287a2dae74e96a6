// The file-system service. Its one command here is "write_file": the bytes
// come as the raw request body, the target path URI-encoded in the header
// `path`, the options as JSON in the header `options`. Every path is held to
// the file scope before anything touches the disk.
#pragma once

#include "framework/service.h"

namespace fw {

class FsService final : public Service {
 public:
  std::string_view name() const override { return "fs"; }
  Status initialize(const nlohmann::json* settings, ServiceHost& host) override;
  bool handle(std::string_view command, Command& call, const Responder& responder) override;

 private:
  ServiceHost* host_ = nullptr;
};

}  // namespace fw
