// Precedence of semantic versions (semver.org 2.0.0, rule 11): what decides
// whether the feed offers a version newer than the running one. Build
// metadata takes no part, so versions differing only in it are equal.
#pragma once

#include <string>

#include "framework/semver.h"

namespace fw {

// Negative when a < b, zero when equal in precedence, positive when a > b.
int compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

// "1.2.3-rc.1+build.5"
std::string format_semantic_version(const SemanticVersion& version);

}  // namespace fw
