// A zip archive's entry names as its central directory holds them, byte for
// byte. libzip hands a name out as a C string with each NUL turned into a
// space, so "word/document.xml\0x" reads as "word/document.xml x" there,
// while readers that cut names at the NUL see a second main part.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docsvc {

// Nothing when the central directory cannot be walked (no end record, an
// entry that runs past the end of the archive).
std::optional<std::vector<std::string>> central_directory_names(std::string_view archive);

// True when `name` holds a NUL or another control character.
bool has_control_character(std::string_view name);

}  // namespace docsvc
