// The update check: asks each configured feed endpoint in turn, reads the
// update manifest, picks this platform's package and compares the offered
// version with the running one.
//
// Platform keys on Linux are "linux-<arch>-run" (the package kind: a
// self-contained executable installer) and then "linux-<arch>".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/result.h"
#include "framework/semver.h"
#include "framework/services/updater/update_fetch.h"
#include "framework/services/updater/update_manifest.h"

namespace fw {

struct UpdateTarget {
  std::string os;           // "linux"
  std::string arch;         // "x86_64"
  std::string bundle_type;  // "run"
};

// The platform this build runs on.
UpdateTarget current_update_target();

// "<os>-<arch>-<bundle type>", then "<os>-<arch>".
std::vector<std::string> platform_keys(const UpdateTarget& target);

// Replaces {{current_version}} (percent-encoded), {{target}}, {{arch}} and
// {{bundle_type}}, written plainly or percent-encoded ("%7B%7B...%7D%7D").
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version,
                          const UpdateTarget& target);

struct FoundUpdate {
  std::string version;
  std::string current_version;
  std::string notes;
  std::optional<std::string> pub_date;
  UpdatePackage package;
};

inline constexpr std::string_view kInsecureEndpointText =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kNoReleaseText = "Could not fetch a valid release JSON from the remote";

// Nothing when the feed has no newer version (or answers 204).
Result<std::optional<FoundUpdate>> check_for_update(const std::vector<std::string>& endpoints,
                                                    const SemanticVersion& running,
                                                    const UpdateTarget& target, const HttpGet& get);

}  // namespace fw
