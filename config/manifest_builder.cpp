// Manifest builder; see manifest_builder.h. The order follows the record:
// identity and window, build/bundle/plug-in settings, package information,
// then icon, embedded files and page-global scripts.
#include "config/manifest_builder.h"

#include "config/default_icon.h"
#include "config/generated_configuration.h"
#include "framework/page_scripts.h"

namespace selvaro {

fw::Result<fw::Manifest> build_manifest(fw::AssetTable embedded_files) {
  fw::Manifest manifest;
  manifest.config = generated_configuration();

  const PackageTexts texts = generated_package_texts();
  fw::Result<fw::SemanticVersion> version =
      fw::parse_semantic_version(manifest.config.identity.version.value_or(""));
  if (!version) return fw::Error{version.error()};
  manifest.package = fw::PackageInfo{texts.name, std::move(*version), texts.authors, texts.description,
                                     texts.package_name};

  manifest.default_icon = default_window_icon();
  manifest.assets = embedded_files;
  manifest.page_scripts = fw::framework_page_scripts();
  manifest.page_origin = SELVARO_PAGE_ORIGIN;
  return manifest;
}

}  // namespace selvaro
