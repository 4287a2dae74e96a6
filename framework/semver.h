// Semantic versions (semver.org 2.0.0): parsing and precedence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace fw {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;  // without the "-"
  std::string build;        // without the "+"
};

Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace fw
