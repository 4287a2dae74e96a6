// Content type of an embedded file: ".svg" by extension, otherwise a known file
// signature in the bytes, otherwise (or when the signature says plain text) the
// extension of the request's path.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace fw {

// Type for the text after the last "." of `path`; "text/html" when unknown.
std::string_view content_type_for_extension(std::string_view path);

// Type recognised from the bytes' signature, or empty when none is recognised.
std::string_view sniff_content_type(std::span<const std::uint8_t> bytes);

// The full rule: `request_path` is the path asked for, not the fall-back found.
std::string_view content_type_for(std::string_view request_path, std::span<const std::uint8_t> bytes);

}  // namespace fw
