// The start-up step that makes sure the page has its document service: the
// local one, started beside this program when the configured loopback address
// is free, kept for the rest of the run and stopped when the application ends
// (a normal end, or SIGTERM, SIGINT or SIGHUP).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace selvaro {

// `base` is the service's address as the page calls it; empty starts nothing.
// Answers the one message for the user when the service cannot be had.
std::optional<std::string> start_document_service(const std::string& base, std::string_view app_identifier);

}  // namespace selvaro
