// The manifest builder: straight-line construction of the constant record
// from the generated configuration, the embedded-file descriptor, the default
// icon and the framework's page-global scripts.
#pragma once

#include "framework/assets/asset_table.h"
#include "framework/manifest.h"
#include "framework/result.h"

namespace selvaro {

// Fails only when the version text is not a semantic version.
fw::Result<fw::Manifest> build_manifest(fw::AssetTable embedded_files);

}  // namespace selvaro
