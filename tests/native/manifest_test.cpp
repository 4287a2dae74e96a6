// The manifest as built: identity, window, page settings, plug-in settings,
// package information, icon, embedded files and page-global scripts.
#include <gtest/gtest.h>

#include <string>

#include "config/embedded_files.h"
#include "config/manifest_builder.h"
#include "framework/assets/brotli_unpack.h"
#include "framework/services/updater_service.h"

namespace {

TEST(Manifest, HoldsTheApplicationsIdentityWindowAndPageSettings) {
  fw::Result<fw::Manifest> built = selvaro::build_manifest(selvaro_embedded_files());
  ASSERT_TRUE(built.ok()) << built.error();
  const fw::Manifest& m = *built;
  EXPECT_EQ(m.config.identity.identifier, "vn.dunmarrow.selvaro");
  EXPECT_EQ(m.config.identity.product_name, "Selvaro");
  EXPECT_EQ(m.config.identity.version, "0.1.2");
  EXPECT_FALSE(m.config.identity.main_binary_name.has_value());

  ASSERT_EQ(m.config.app.windows.size(), 1u);
  const fw::WindowConfig& w = m.config.app.windows[0];
  const fw::WindowConfig defaults;
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Selvaro");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 1000);
  EXPECT_EQ(w.min_height, 700);
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  // Everything else keeps the framework's defaults.
  EXPECT_EQ(w.resizable, defaults.resizable);
  EXPECT_EQ(w.maximizable, defaults.maximizable);
  EXPECT_EQ(w.decorations, defaults.decorations);
  EXPECT_EQ(w.use_https_scheme, false);
  EXPECT_EQ(w.drag_drop_enabled, true);
  EXPECT_FALSE(w.data_directory || w.devtools || w.user_agent);

  EXPECT_FALSE(m.config.app.security.csp.has_value());
  EXPECT_FALSE(m.config.app.security.dev_csp.has_value());
  EXPECT_TRUE(m.config.app.security.headers.empty());
  EXPECT_TRUE(m.config.app.with_global_native_interface);
  EXPECT_EQ(m.config.build.frontend_dist, "../dist");
  EXPECT_EQ(m.config.bundle.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(m.page_origin, "selvaro://localhost");
}

TEST(Manifest, PluginSettingsHoldOnlyTheUpdaterWithEndpointAndKey) {
  fw::Result<fw::Manifest> built = selvaro::build_manifest(selvaro_embedded_files());
  ASSERT_TRUE(built.ok());
  const auto& plugins = built->config.plugins;
  ASSERT_EQ(plugins.size(), 1u);
  const nlohmann::json& updater = plugins.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater.begin().key(), "endpoints");
  EXPECT_EQ(updater.at("endpoints"), nlohmann::json::array({SELVARO_UPDATE_ENDPOINT}));
  EXPECT_EQ(updater.at("pubkey"), SELVARO_UPDATE_PUBKEY);
  EXPECT_TRUE(fw::parse_updater_settings(updater).ok());
  EXPECT_FALSE(fw::parse_updater_settings(nlohmann::json{{"endpoints", "x"}, {"pubkey", ""}}).ok());
  EXPECT_FALSE(fw::parse_updater_settings(nlohmann::json{{"endpoints", {"x"}}}).ok());
}

TEST(Manifest, PackageIconFilesAndScripts) {
  fw::Result<fw::Manifest> built = selvaro::build_manifest(selvaro_embedded_files());
  ASSERT_TRUE(built.ok());
  const fw::Manifest& m = *built;
  EXPECT_EQ(m.package.name, "Selvaro");
  EXPECT_EQ(m.package.version.major, 0u);
  EXPECT_EQ(m.package.version.minor, 1u);
  EXPECT_EQ(m.package.version.patch, 2u);
  EXPECT_TRUE(m.package.version.pre_release.empty() && m.package.version.build.empty());
  EXPECT_EQ(m.package.authors, "");
  EXPECT_EQ(m.package.description, "Selvaro");
  EXPECT_EQ(m.package.package_name, "selvaro");

  EXPECT_EQ(m.default_icon.width, 32u);
  EXPECT_EQ(m.default_icon.height, 32u);
  ASSERT_EQ(m.default_icon.rgba.size(), 4096u);
  auto pixel = [&](int x, int y) { return m.default_icon.rgba.subspan((y * 32 + x) * 4, 4); };
  EXPECT_EQ(pixel(0, 0)[3], 0);  // outside the curved corner
  EXPECT_EQ(pixel(31, 31)[3], 0);
  // The square's colour at an edge away from the sheet, and the white sheet.
  EXPECT_EQ(std::vector<std::uint8_t>(pixel(2, 16).begin(), pixel(2, 16).end()),
            (std::vector<std::uint8_t>{0xD6, 0x33, 0x6C, 0xFF}));
  EXPECT_EQ(std::vector<std::uint8_t>(pixel(10, 20).begin(), pixel(10, 20).end()),
            (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));

  EXPECT_EQ(m.assets.records.data(), selvaro_embedded_files().records.data());
  ASSERT_EQ(m.page_scripts.size(), 5u);
  const char* names[] = {"core", "dialog", "fs", "process", "updater"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m.page_scripts[i].name, names[i]);
}

TEST(EmbeddedFiles, AppJsCarriesTheConfiguredDocumentServiceAddress) {
  const fw::AssetRecord* app = fw::find_asset(selvaro_embedded_files(), "/app.js");
  ASSERT_NE(app, nullptr);
  const auto bytes = fw::brotli_unpack(app->bytes);
  ASSERT_TRUE(bytes.has_value());
  const std::string text(bytes->begin(), bytes->end());
  EXPECT_NE(text.find(std::string("\nconst API_BASE = '") + SELVARO_API_BASE + "';"), std::string::npos);
}

}  // namespace
