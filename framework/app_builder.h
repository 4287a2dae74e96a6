// Building and running the application, in the order the application calls
// them: create a builder (it draws the per-run key), register native services,
// install the command handler, build from the manifest, run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/backend.h"
#include "framework/bridge/command.h"
#include "framework/manifest.h"
#include "framework/result.h"
#include "framework/service.h"

namespace fw {

class App;

class AppBuilder {
 public:
  // Draws the per-run command key; see run_key.h.
  static Result<AppBuilder> create();

  AppBuilder& register_service(std::unique_ptr<Service> service);
  // Replaces the default handler, which knows no command.
  AppBuilder& set_command_handler(CommandHandler handler);

  // Initialises the services in registration order with their plug-in
  // settings and takes over the manifest. `backend` defaults to the platform's.
  Result<std::unique_ptr<App>> build(Manifest manifest, std::unique_ptr<Backend> backend = nullptr);

  const std::string& run_key() const { return run_key_; }

 private:
  AppBuilder() = default;
  std::string run_key_;
  std::vector<std::unique_ptr<Service>> services_;
  CommandHandler handler_;
};

class App {
 public:
  virtual ~App() = default;
  // Creates the windows marked `create` once the loop runs, then runs the loop.
  // Never returns: the process ends with 0 when the last window closes, or
  // with 101 and "Failed to setup app: " when a window cannot be created.
  [[noreturn]] virtual void run() = 0;
};

}  // namespace fw
