// The glob dialect of the grants: "*" (any run of characters within one name),
// "?" (one character), "[...]" / "[!...]" (one character of / not of a set, with
// ranges), and "**" as a whole path component (any number of nested names,
// including none). A character inside brackets matches literally, which is how
// escape_glob makes any text match only itself.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// Wraps every "*", "?", "[" and "]" in brackets so the text matches literally.
std::string escape_glob(std::string_view text);

// Whole-text match of one name (a path component, a window label).
bool glob_matches_name(std::string_view pattern, std::string_view name);

// Match of a "/"-separated path against a "/"-separated pattern, component by
// component. Empty components are ignored; both must be absolute or both relative.
bool glob_matches_path(std::string_view pattern, std::string_view path);

}  // namespace fw
