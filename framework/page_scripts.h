// The framework's page-global scripts: the core script, which creates
// window.__SELVARO__ with its command function, and one script per service
// that adds its member. The web view injects them at document start into the
// main frame of every page, before any script of the page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/manifest.h"

namespace fw {

// Placeholders the framework fills when it creates a web view.
inline constexpr std::string_view kRunKeyPlaceholder = "@SELVARO_RUN_KEY@";
inline constexpr std::string_view kBridgeBasePlaceholder = "@SELVARO_BRIDGE_BASE@";

// core, dialog, fs, process, updater, in that order.
std::vector<PageScript> framework_page_scripts();

// `source` with the placeholders replaced (the key is hex, the base an address).
std::string fill_page_script(std::string_view source, std::string_view run_key,
                             std::string_view bridge_base);

}  // namespace fw
