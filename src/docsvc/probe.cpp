// Probing the document service's address; see probe.h.
#include "src/docsvc/probe.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <memory>

#include "common/socket_owner.h"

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

sockaddr_storage end_of(const char* ip, int port) {
  sockaddr_storage end{};
  auto& a4 = reinterpret_cast<sockaddr_in&>(end);
  auto& a6 = reinterpret_cast<sockaddr_in6&>(end);
  if (inet_pton(AF_INET, ip, &a4.sin_addr) == 1) {
    a4.sin_family = AF_INET;
    a4.sin_port = htons(static_cast<std::uint16_t>(port));
  } else if (inet_pton(AF_INET6, ip, &a6.sin6_addr) == 1) {
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(static_cast<std::uint16_t>(port));
  }
  return end;
}

// Called once the connection stands, before anything is sent: the socket
// at its other end (by the connection's exact ends) must be this user's.
// A connection waiting to be accepted has the uid of the listener that
// took it, and no inode yet.
int check_server_end(void* foreign, char* server_ip, char* local_ip, int server_port, int local_port) {
  const TcpSocketAnswer answer = find_tcp_socket(end_of(server_ip, server_port), end_of(local_ip, local_port));
  const bool ours = answer && *answer && (*answer)->uid == geteuid() && (*answer)->state != TCP_TIME_WAIT &&
                    (*answer)->state != TCP_CLOSE && (*answer)->state != TCP_LISTEN;
  if (ours) return CURL_PREREQFUNC_OK;
  *static_cast<bool*>(foreign) = true;
  return CURL_PREREQFUNC_ABORT;
}

// GET `path`; the status (0: no answer, or an answer never asked for
// because the connection's other end is not this user's: `foreign`) and
// the body.
long get(const DocsvcAddress& address, const char* path, std::string& body, bool* foreign = nullptr) {
  bool other_end = false;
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
  curl_easy_setopt(easy.get(), CURLOPT_PREREQFUNCTION, &check_server_end);
  curl_easy_setopt(easy.get(), CURLOPT_PREREQDATA, &other_end);
  const CURLcode done = curl_easy_perform(easy.get());
  if (foreign) *foreign = other_end;
  if (done != CURLE_OK) return 0;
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
  bool foreign = false;
  const long status = get(address, "/api/templates", body, &foreign);
  if (foreign) {
    // Another account's program took the address between the look and the connection.
    probe.answer = ProbeAnswer::other_account;
    return probe;
  }
  if (status != 200 || !is_catalogue(body)) {
    probe.answer = ProbeAnswer::other_program;
    return probe;
  }
  probe.version = reported_version(address);
  return probe;
}

}  // namespace selvaro
