// Process service; see process_service.h. The arguments come from
// /proc/self/cmdline, so the application never has to keep argv itself.
#include "framework/services/process_service.h"

#include <cstdint>

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace fw {

Result<ProcessImage> current_process_image() {
  ProcessImage image;
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error{"cannot find the running executable: " + error.message()};
  image.executable = exe.string();
  // After an update replaced the file, the link names the old inode.
  static constexpr std::string_view kDeleted = " (deleted)";
  if (image.executable.size() > kDeleted.size() &&
      image.executable.compare(image.executable.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    image.executable.resize(image.executable.size() - kDeleted.size());
  }
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    image.arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (image.arguments.empty()) image.arguments.push_back(image.executable);
  return image;
}

Status spawn_process(const ProcessImage& image) {
  std::vector<char*> argv;
  for (const std::string& argument : image.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The environment as it is, plus who the new process comes after.
  const std::string prefix = std::string(kRestartedFromVariable) + "=";
  const std::string restarted = prefix + std::to_string(::getpid());
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) envp.push_back(*entry);
  }
  envp.push_back(const_cast<char*>(restarted.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, image.executable.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) return Error{"failed to restart the application: " + std::string(std::strerror(rc))};
  return ok_status();
}

// The command arrives inside the web view's request handler; the windows are
// taken down from the next turn of the loop, not from under that handler.
void ProcessService::end_later(int status) {
  ServiceHost* host = host_;
  host->run_on_main([host, status] { host->end_process(status); });
}

Status ProcessService::initialize(const nlohmann::json*, ServiceHost& host) {
  host_ = &host;
  return ok_status();
}

bool ProcessService::handle(std::string_view command, Command& call, const Responder& responder) {
  if (command == "exit") {
    int code = 0;
    const auto it = call.args.find("code");
    if (it != call.args.end() && !it->is_null()) {
      if (!it->is_number_integer() || it->get<std::int64_t>() < INT32_MIN || it->get<std::int64_t>() > INT32_MAX) {
        responder.reject("invalid args `code`: expected a whole number");
        return true;
      }
      code = it->get<int>();
    }
    responder.resolve(nullptr);
    end_later(code);
    return true;
  }
  if (command == "restart") {
    Result<ProcessImage> image = current_process_image();
    if (!image) {
      responder.reject(image.error());
      return true;
    }
    Status spawned = spawn_process(*image);
    if (!spawned) {
      responder.reject(spawned.error());
      return true;
    }
    responder.resolve(nullptr);
    end_later(0);
    return true;
  }
  return false;
}

}  // namespace fw
