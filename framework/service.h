// A native service of the framework ("dialog", "fs", ...). The page calls its
// commands with keys "plugin:" + name + "|" + command, after the grant check.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/bridge/command.h"
#include "framework/result.h"

namespace fw {

class DialogHost;
class FileScope;
struct Manifest;

// What the framework lends a service for the run.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  virtual const Manifest& manifest() const = 0;
  virtual DialogHost& dialogs() = 0;
  virtual FileScope& file_scope() = 0;
  // Runs `task` on the main loop (from any thread).
  virtual void run_on_main(std::function<void()> task) = 0;
  // Ends the event loop and the process with `status`.
  virtual void end_process(int status) = 0;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Once, when the application is built, in registration order. `settings` is
  // the service's section of the plug-in settings, nullptr when it has none.
  virtual Status initialize(const nlohmann::json* settings, ServiceHost& host) = 0;
  // `command` is the part of the key after "|". Returns false when the service
  // has no such command (the framework then answers "not found").
  virtual bool handle(std::string_view command, Command& call, const Responder& responder) = 0;
};

}  // namespace fw
