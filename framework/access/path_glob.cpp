// Glob matching for window labels and file paths; see path_glob.h for the dialect.
#include "path_glob.h"

#include <cstddef>
#include <vector>

namespace fw {
namespace {

// These four are the characters escape_glob must put in brackets.
bool is_glob_special(char c) { return c == '*' || c == '?' || c == '[' || c == ']'; }

// Length of the UTF-8 sequence that starts at text[i], so "?" takes a whole character.
std::size_t char_length(std::string_view text, std::size_t i) {
  // Counts the start byte plus each following UTF-8 continuation byte (10xxxxxx), so a two-byte
  // "é" is one step.
  std::size_t n = 1;
  while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Tries the bracket set at pattern[p] against c. Answers false in *well_formed when
// the set has no closing bracket (the "[" is then an ordinary character).
bool match_set(std::string_view pattern, std::size_t p, char c, std::size_t* set_end,
               bool* well_formed) {
  // After "[" or "[!", the first character is taken even if it is "]", so "[]]" matches "]" and
  // "[[]" matches "["; "a-z" is a range, and a "-" just before the closing "]" is literal.
  std::size_t i = p + 1;
  bool negate = false;
  if (i < pattern.size() && pattern[i] == '!') {
    negate = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    char low = pattern[i];
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      i += 2;
    }
    if (low <= c && c <= high) matched = true;
    ++i;
  }
  // Running off the end of the pattern means there is no closing bracket; *set_end is set only for
  // a well-formed set.
  if (i >= pattern.size()) {
    *well_formed = false;
    return false;
  }
  *well_formed = true;
  *set_end = i + 1;
  return matched != negate;
}

// Empty pieces are dropped, so "//a/b/" gives a and b.
std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool match_components(const std::vector<std::string_view>& pattern, std::size_t p,
                      const std::vector<std::string_view>& path, std::size_t t) {
  if (p == pattern.size()) return t == path.size();
  if (pattern[p] == "**") {
    for (std::size_t k = t; k <= path.size(); ++k) {
      if (match_components(pattern, p + 1, path, k)) return true;
    }
    return false;
  }
  if (t == path.size() || !glob_matches_name(pattern[p], path[t])) return false;
  return match_components(pattern, p + 1, path, t + 1);
}

}  // namespace

// Example: "a*b" becomes "a[*]b" and "]" becomes "[]]", each bracket set holding one literal
// character.
std::string escape_glob(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (is_glob_special(c)) {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

bool glob_matches_name(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star_p = std::string_view::npos;  // pattern position after the last "*"
  std::size_t star_t = 0;                       // name position that "*" has reached
  // Only the last "*" is retried: on a mismatch it takes one more character and matching resumes
  // after it; for "a*c" against "abbc" the star takes nothing, then "b", then "bb", after which
  // "c" matches.
  while (t < name.size()) {
    if (p < pattern.size()) {
      char pc = pattern[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        t += char_length(name, t);
        continue;
      }
      if (pc == '[') {
        std::size_t set_end = 0;
        bool well_formed = false;
        bool hit = match_set(pattern, p, name[t], &set_end, &well_formed);
        if (well_formed && hit) {
          p = set_end;
          ++t;
          continue;
        }
        // A "[" with no closing bracket matches only a literal "[" in the name.
        if (!well_formed && name[t] == '[') {
          ++p;
          ++t;
          continue;
        }
      } else if (pc == name[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    // Let the last "*" take one more character and retry from there.
    star_t += char_length(name, star_t);
    t = star_t;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool glob_matches_path(std::string_view pattern, std::string_view path) {
  bool pattern_absolute = !pattern.empty() && pattern.front() == '/';
  bool path_absolute = !path.empty() && path.front() == '/';
  // A relative pattern never matches an absolute path, nor the reverse, since splitting drops the
  // leading "/".
  if (pattern_absolute != path_absolute) return false;
  return match_components(split_components(pattern), 0, split_components(path), 0);
}

}  // namespace fw
