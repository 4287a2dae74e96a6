// Strict semantic-version parser: no leading zeros, no "v" prefix, no blanks.
#include "framework/semver.h"

#include <cctype>
#include <limits>

namespace fw {
namespace {

bool parse_number(std::string_view part, std::uint64_t* out) {
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return false;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    if (value > (std::numeric_limits<std::uint64_t>::max() - (c - '0')) / 10) return false;
    value = value * 10 + (c - '0');
  }
  *out = value;
  return true;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones of the
// pre-release have no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view id = text.substr(start, end - start);
    if (id.empty()) return false;
    bool numeric = true;
    for (char c : id) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
      if (!std::isdigit(static_cast<unsigned char>(c))) numeric = false;
    }
    if (numeric_rule && numeric && id.size() > 1 && id[0] == '0') return false;
    if (end == text.size()) return true;
    start = end + 1;
  }
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const Error bad{"invalid semantic version: \"" + std::string(text) + "\""};
  SemanticVersion v;
  std::string_view core = text;
  const std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return bad;
    core = core.substr(0, plus);
  }
  const std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre_release, true)) return bad;
    core = core.substr(0, dash);
  }
  const std::size_t dot1 = core.find('.');
  if (dot1 == std::string_view::npos) return bad;
  const std::size_t dot2 = core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return bad;
  if (!parse_number(core.substr(0, dot1), &v.major) ||
      !parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), &v.minor) ||
      !parse_number(core.substr(dot2 + 1), &v.patch)) {
    return bad;
  }
  return v;
}

}  // namespace fw
