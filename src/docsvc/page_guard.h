// The page-global script that keeps the page's requests away from a document
// service this window must not use. The page calls the service with fetch;
// before each request to the service's origin the script asks the shell
// (`docsvc_ready`) and, when the shell refuses, fails the request with the
// shell's text, so nothing is sent (not the catalogue request, not a case).
// While the shell starts the service again, the answer waits for it.
#pragma once

#include <string>
#include <string_view>

#include "framework/manifest.h"
#include "src/docsvc/address.h"

namespace selvaro {

inline constexpr std::string_view kDocsvcReadyCommand = "docsvc_ready";

// The script for the service at `address` (its origin "http://HOST:PORT").
fw::PageScript docsvc_page_guard(const DocsvcAddress& address);

}  // namespace selvaro
