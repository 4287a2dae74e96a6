// The start-up step that makes sure the page has its document service: the
// local one, started beside this program when the configured loopback address
// is free, kept up for the rest of the run and stopped when the application
// ends (a normal end, or SIGTERM, SIGINT or SIGHUP; a window killed outright
// leaves it to the service, which ends once no window holds its lock).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/bridge/command.h"
#include "framework/manifest.h"
#include "src/docsvc/launcher.h"

namespace selvaro {

// Whether the shell keeps the service at `base` (a loopback http address):
// then the page gets the guard script in front of it.
std::optional<fw::PageScript> docsvc_page_script(const std::string& base);

// `base` is the service's address as the page calls it; empty starts nothing.
// Answers the one message for the user when the service cannot be had; later
// news (it ended and cannot come back, another program took its address,
// it is back once the address is free) goes to `tell_user`, from any thread.
std::optional<std::string> start_docsvc(const std::string& base, std::string_view app_identifier,
                                        const std::string& app_version,
                                        std::function<void(const std::string&, DocsvcNews)> tell_user);

// The page's question before each request to the service (docsvc_ready):
// resolves when it may send it, rejects with the text that says why not.
void answer_docsvc_ready(const fw::Responder& responder);

// The page's guard asks this after a refusal (docsvc_back): it resolves once
// the service serves the window again, so the page loads its catalogue anew.
void answer_docsvc_back(const fw::Responder& responder);

}  // namespace selvaro
