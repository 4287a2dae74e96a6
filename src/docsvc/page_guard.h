// The page-global script that keeps the page's requests away from a document
// service this window must not use. The page calls the service with fetch;
// before each request to the service's origin the script asks the shell
// (`docsvc_ready`), which answers from what it last learnt of the service
// (nothing is looked up per request). While the shell starts the service
// again, the answer waits for it. When the shell refuses, nothing is sent
// (not the catalogue request, not a case): the request is answered, as the
// service answers what it refuses, with a 503 and the shell's text as the
// JSON `error`, so every page message names the real cause. After a refusal
// the script asks the shell to say when the service is back
// (`docsvc_back`), and then has the page load its catalogue again.
#pragma once

#include <string>
#include <string_view>

#include "framework/manifest.h"
#include "src/docsvc/address.h"

namespace selvaro {

inline constexpr std::string_view kDocsvcReadyCommand = "docsvc_ready";
inline constexpr std::string_view kDocsvcBackCommand = "docsvc_back";

// The script for the service at `address` (its origin "http://HOST:PORT").
fw::PageScript docsvc_page_guard(const DocsvcAddress& address);

}  // namespace selvaro
