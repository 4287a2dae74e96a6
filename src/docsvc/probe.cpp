// Probing the document service's address; see probe.h.
#include "src/docsvc/probe.h"

#include <curl/curl.h>
#include <unistd.h>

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

// GET `path`; the status (0: no answer) and the body.
long get(const DocsvcAddress& address, const char* path, std::string& body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return 0;
  const std::string url = address.base_url() + path;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, 2000L);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(easy.get()) != CURLE_OK) return 0;
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::optional<std::string> reported_version(const DocsvcAddress& address) {
  std::string body;
  if (get(address, "/api/service", body) != 200) return std::nullopt;
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_object() || parsed.value("service", "") != "selvaro-docsvc") return std::nullopt;
  const auto version = parsed.find("version");
  if (version == parsed.end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

}  // namespace

Probe listener_of(const DocsvcAddress& address) {
  Probe probe;
  fw::Result<std::vector<ListeningSocket>> all = listening_sockets_on(address.port);
  if (!all) {
    probe.answer = ProbeAnswer::unknown_owner;
    probe.problem = all.error();
    return probe;
  }
  probe.sockets = sockets_serving(*all, address);
  if (probe.sockets.empty()) return probe;
  probe.answer = ProbeAnswer::our_service;
  for (const ListeningSocket& socket : probe.sockets) {
    if (socket.uid != geteuid()) probe.answer = ProbeAnswer::other_account;
  }
  return probe;
}

Probe probe_docsvc(const DocsvcAddress& address) {
  Probe probe = listener_of(address);
  if (probe.answer != ProbeAnswer::our_service) return probe;
  std::string body;
  if (get(address, "/api/templates", body) != 200 || !is_catalogue(body)) {
    probe.answer = ProbeAnswer::other_program;
    return probe;
  }
  probe.version = reported_version(address);
  return probe;
}

}  // namespace selvaro
