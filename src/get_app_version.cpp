// get_app_version; see get_app_version.h.
#include "src/get_app_version.h"

#include "framework/manifest.h"

namespace selvaro {

fw::Result<std::string> get_app_version(const fw::AppContext* app) {
  if (!app || !app->manifest) return fw::Error{"the application context is not available"};
  return app->manifest->config.identity.version.value_or("");
}

}  // namespace selvaro
