// A parser for multipart/form-data bodies (RFC 7578).
//
// The server has already bounded the body's size, so the parser works on the
// whole body in memory; it bounds the number of parts and refuses a body
// whose boundary never closes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/http_types.h"
#include "result.h"

namespace docsvc {

// The boundary parameter of a multipart/form-data Content-Type, or empty
// when the type is something else.
std::string multipart_boundary(std::string_view content_type);

Result<std::vector<MultipartPart>> parse_multipart(std::string_view body, std::string_view boundary,
                                                   std::size_t max_parts = 64);

}  // namespace docsvc
