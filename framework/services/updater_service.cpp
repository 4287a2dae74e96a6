// Update checker service: settings only for now; see updater_service.h.
#include "framework/services/updater_service.h"

namespace fw {

Result<UpdaterSettings> parse_updater_settings(const nlohmann::json& section) {
  if (!section.is_object()) return Error{"the updater settings are not an object"};
  UpdaterSettings settings;
  const auto endpoints = section.find("endpoints");
  if (endpoints == section.end() || !endpoints->is_array()) {
    return Error{"the updater settings have no endpoints list"};
  }
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return Error{"an updater endpoint is not a text"};
    settings.endpoints.push_back(endpoint.get<std::string>());
  }
  const auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string()) {
    return Error{"the updater settings have no public key text"};
  }
  settings.pubkey = pubkey->get<std::string>();
  return settings;
}

Status UpdaterService::initialize(const nlohmann::json* settings, ServiceHost&) {
  if (!settings) return Error{"missing plug-in settings for updater"};
  Result<UpdaterSettings> parsed = parse_updater_settings(*settings);
  if (!parsed) return Error{parsed.error()};
  settings_ = std::move(*parsed);
  return ok_status();
}

bool UpdaterService::handle(std::string_view, Command&, const Responder&) { return false; }

}  // namespace fw
