// Semantic-version precedence; see update_version.h.
#include "framework/services/updater/update_version.h"

#include <string_view>
#include <vector>

namespace fw {
namespace {

std::vector<std::string_view> split_identifiers(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool is_numeric(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int sign_of(int value) { return (value > 0) - (value < 0); }

// Numeric identifiers compare as numbers (no leading zeros, so a longer one is
// larger, whatever its size), and rank below alphanumeric ones, which compare
// in ASCII order.
int compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = is_numeric(a), b_num = is_numeric(b);
  if (a_num && b_num) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign_of(a.compare(b));
  }
  if (a_num != b_num) return a_num ? -1 : 1;
  return sign_of(a.compare(b));
}

int compare_number(std::uint64_t a, std::uint64_t b) { return (a > b) - (a < b); }

}  // namespace

int compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  if (int c = compare_number(a.major, b.major)) return c;
  if (int c = compare_number(a.minor, b.minor)) return c;
  if (int c = compare_number(a.patch, b.patch)) return c;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A release ranks above any of its pre-releases.
    return (a.pre_release.empty() ? 1 : 0) - (b.pre_release.empty() ? 1 : 0);
  }
  const std::vector<std::string_view> left = split_identifiers(a.pre_release);
  const std::vector<std::string_view> right = split_identifiers(b.pre_release);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    if (int c = compare_identifier(left[i], right[i])) return c;
  }
  return compare_number(left.size(), right.size());
}

std::string format_semantic_version(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

}  // namespace fw
