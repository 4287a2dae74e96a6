// The application manifest: the one record of constant settings the
// application hands to the framework when it builds (identity, window, page
// settings, plug-in settings, package information, default icon, embedded
// files, page-global scripts). Built once, read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/assets/asset_table.h"
#include "framework/semver.h"

namespace fw {

struct Identity {
  std::string identifier;                      // names the per-user folders
  std::string product_name;
  std::optional<std::string> version;          // answered unchanged by the version command
  std::optional<std::string> main_binary_name;
};

// One window. Sizes are logical pixels of the inner (content) area.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title = "Window";
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height, x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true;
  bool visible = true, focus = true, focusable = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, skip_taskbar = false;
  bool content_protected = false, visible_on_all_workspaces = false;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool use_https_scheme = false;
  bool zoom_hotkeys_enabled = false, incognito = false, javascript_disabled = false;
  std::optional<bool> devtools;
  std::optional<std::string> theme, background_color, user_agent, additional_browser_args,
      proxy_url, data_directory, data_store_identifier;
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
};

struct AppSection {
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  bool with_global_native_interface = false;
};

struct BuildSection {
  std::string frontend_dist;
  std::optional<std::string> dev_url;
};

struct VersionResource {
  std::string company, file_description, product_name, file_version, product_version;
};

struct BundleSection {
  std::vector<std::string> icons;
  VersionResource version_info;     // used by a Windows build only
  std::string common_controls_version;  // used by a Windows build only
};

struct Configuration {
  Identity identity;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  std::map<std::string, nlohmann::json> plugins;  // service name -> its settings
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // row by row from the top, 4 bytes a pixel
};

// One of the framework's page-global scripts; `source` may hold the run-key
// placeholder that the framework fills when it creates the web view.
struct PageScript {
  std::string name;
  std::string source;
};

struct Manifest {
  Configuration config;
  PackageInfo package;
  Icon default_icon;
  AssetTable assets;
  std::vector<PageScript> page_scripts;  // core, then dialog, fs, process, updater
  std::string page_origin;               // the fixed origin the embedded files are served on
};

}  // namespace fw
