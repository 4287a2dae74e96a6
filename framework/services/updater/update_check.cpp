// Update check; see update_check.h.
#include "framework/services/updater/update_check.h"

#include <cctype>

#include "common/percent_encode.h"
#include "framework/services/updater/update_version.h"

namespace fw {
namespace {

// Case-insensitive replace, since percent-encoding may use either case of hex.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  for (std::size_t at = 0; at + from.size() <= text.size();) {
    bool match = true;
    for (std::size_t i = 0; i < from.size() && match; ++i) match = same(text[at + i], from[i]);
    if (!match) {
      ++at;
      continue;
    }
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

UpdateTarget current_update_target() {
#if defined(__x86_64__)
  return {"linux", "x86_64", "run"};
#elif defined(__aarch64__)
  return {"linux", "aarch64", "run"};
#else
  return {"linux", "unknown", "run"};
#endif
}

std::vector<std::string> platform_keys(const UpdateTarget& target) {
  return {target.os + "-" + target.arch + "-" + target.bundle_type, target.os + "-" + target.arch};
}

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version,
                          const UpdateTarget& target) {
  std::string url(endpoint);
  const std::pair<std::string_view, std::string> values[] = {
      {"current_version", selvaro::percent_encode(current_version, selvaro::kUrlUnreserved)},
      {"target", target.os},
      {"arch", target.arch},
      {"bundle_type", target.bundle_type}};
  for (const auto& [name, value] : values) {
    replace_all(url, "{{" + std::string(name) + "}}", value);
    replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  return url;
}

Result<std::optional<FoundUpdate>> check_for_update(const std::vector<std::string>& endpoints,
                                                    const SemanticVersion& running,
                                                    const UpdateTarget& target, const HttpGet& get) {
  for (const std::string& endpoint : endpoints) {
    if (!uses_https(endpoint)) return Error{std::string(kInsecureEndpointText)};
  }
  const std::string current = format_semantic_version(running);
  std::optional<UpdateRelease> release;
  for (const std::string& endpoint : endpoints) {
    Result<HttpReply> reply = get(fill_endpoint(endpoint, current, target), "application/json");
    if (!reply) return Error{reply.error()};
    if (reply->status == 204) return std::optional<FoundUpdate>();
    if (reply->status < 200 || reply->status > 299) continue;
    Result<UpdateRelease> parsed = parse_update_release(reply->body);
    if (!parsed) return Error{parsed.error()};
    release = std::move(*parsed);
    break;
  }
  if (!release) return Error{std::string(kNoReleaseText)};

  // The package is looked up even when nothing newer is offered, so a feed
  // without this platform shows up at once.
  Result<UpdatePackage> package = select_update_package(*release, platform_keys(target));
  if (!package) return Error{package.error()};
  if (compare_precedence(release->version, running) <= 0) return std::optional<FoundUpdate>();
  return std::optional<FoundUpdate>(FoundUpdate{release->version_text, current, release->notes,
                                                release->pub_date, std::move(*package)});
}

}  // namespace fw
