// The process service: "restart" starts the same executable again with its
// original arguments and then ends this process; "exit" ends it with a code.
#pragma once

#include <string_view>

#include "framework/service.h"

namespace fw {

class ProcessService final : public Service {
 public:
  std::string_view name() const override { return "process"; }
  Status initialize(const nlohmann::json* settings, ServiceHost& host) override;
  bool handle(std::string_view command, Command& call, const Responder& responder) override;

 private:
  void end_later(int status);
  ServiceHost* host_ = nullptr;
};

// The running executable and the arguments it was started with, as the
// kernel recorded them (argv[0] included).
struct ProcessImage {
  std::string executable;
  std::vector<std::string> arguments;
};
Result<ProcessImage> current_process_image();

// Set, in the environment of a process started by "restart", to the process id
// of the one it replaces: the new process waits for the old one to let go of the
// data folder instead of handing over to it as a second start would.
inline constexpr std::string_view kRestartedFromVariable = "SELVARO_RESTARTED_FROM";

// Starts `image` as a new, independent process with this environment and
// kRestartedFromVariable.
Status spawn_process(const ProcessImage& image);

}  // namespace fw
