// The update checker's service. It reads its section of the plug-in settings
// (feed endpoints, signature public key) when the application is built; its
// commands belong to the update work and answer "not found" until they exist.
#pragma once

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

class UpdaterService final : public Service {
 public:
  std::string_view name() const override { return "updater"; }
  Status initialize(const nlohmann::json* settings, ServiceHost& host) override;
  bool handle(std::string_view command, Command& call, const Responder& responder) override;
  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

}  // namespace fw
