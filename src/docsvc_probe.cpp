// Probing the document service's address; see docsvc_probe.h.
#include "src/docsvc_probe.h"

#include <curl/curl.h>

#include <memory>

#include <nlohmann/json.hpp>

namespace selvaro {
namespace {

// A catalogue is far below this; a larger answer is not the service's.
constexpr std::size_t kMaxCatalogueBytes = 4 * 1024 * 1024;

std::size_t append(char* data, std::size_t size, std::size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  if (body->size() + size * count > kMaxCatalogueBytes) return 0;
  body->append(data, size * count);
  return size * count;
}

bool is_catalogue(const std::string& body) {
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_array()) return false;
  for (const nlohmann::json& entry : parsed) {
    if (!entry.is_object() || !entry.contains("key")) return false;
  }
  return true;
}

}  // namespace

ProbeAnswer probe_docsvc(const DocsvcAddress& address) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return ProbeAnswer::nothing;
  const std::string url = address.base_url() + "/api/templates";
  std::string body;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, 2000L);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(easy.get());
  if (code == CURLE_COULDNT_CONNECT) return ProbeAnswer::nothing;
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status != 200) return ProbeAnswer::other_program;
  return is_catalogue(body) ? ProbeAnswer::our_service : ProbeAnswer::other_program;
}

}  // namespace selvaro
