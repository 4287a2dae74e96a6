// The update feed's reply: a JSON update manifest naming the offered version,
// its notes and publication date, and the signed package for each platform
// (or one package for all). Parsing checks the format; picking the platform's
// package follows the fallback keys in order.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/result.h"
#include "framework/semver.h"

namespace fw {

struct UpdatePackage {
  std::string url;
  std::string signature;  // base64 of the whole minisign signature file
};

struct UpdateRelease {
  std::string version_text;             // as the feed wrote it
  SemanticVersion version;
  std::string notes;                    // empty when absent
  std::optional<std::string> pub_date;  // RFC 3339 when present
  // The `platforms` object as received; null when the reply has none.
  nlohmann::json platforms;
  // Without `platforms`: the one package for every platform.
  std::optional<UpdatePackage> any_platform;
};

// A body that is not JSON, or breaks the format, fails with the reason.
Result<UpdateRelease> parse_update_release(std::string_view body);

// The first key whose entry has a text `url` and `signature`; fails naming the
// keys tried when none has.
Result<UpdatePackage> select_update_package(const UpdateRelease& release,
                                            std::span<const std::string> keys);

// "2026-12-16T10:21:44Z", "2026-12-16t10:21:44.5+07:00": date, time and offset,
// each field within its range (February 29 only in leap years).
bool is_rfc3339_date_time(std::string_view text);

}  // namespace fw
