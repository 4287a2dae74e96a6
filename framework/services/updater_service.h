// The update checker's service. It reads its section of the plug-in settings
// (feed endpoints, signature public key) when the application is built and
// answers two commands, each on a worker thread of its own:
//   check                 -> {rid, version, currentVersion, date, body} or null
//   download_and_install  {rid, restartAfterInstall} -> the verified package's
//                            installer is started and the process ends with 0
// The found update stays in the service under its `rid`, so the install uses
// exactly the package and signature that the check found.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/service.h"

namespace fw {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

// Reads {"endpoints": [text...], "pubkey": text}; other members are ignored.
Result<UpdaterSettings> parse_updater_settings(const nlohmann::json& section);

// How the service reaches the feed. The application uses the defaults; a test
// names its own certificate as the only one to trust.
struct UpdaterTransport {
  std::string ca_file;  // PEM; empty: the system's certificate store
};

class UpdaterService final : public Service {
 public:
  UpdaterService();
  explicit UpdaterService(UpdaterTransport transport);
  ~UpdaterService() override;

  std::string_view name() const override { return "updater"; }
  Status initialize(const nlohmann::json* settings, ServiceHost& host) override;
  bool handle(std::string_view command, Command& call, const Responder& responder) override;
  const UpdaterSettings& settings() const { return settings_; }

 private:
  struct State;
  void check(const Responder& responder);
  void download_and_install(const Command& call, const Responder& responder);

  UpdaterSettings settings_;
  UpdaterTransport transport_;
  ServiceHost* host_ = nullptr;
  std::shared_ptr<State> state_;
};

}  // namespace fw
