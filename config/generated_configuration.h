// The configuration record and package texts, as tools/manifest_codegen
// writes them from manifest.json.in at build time.
#pragma once

#include <string>

#include "framework/manifest.h"

namespace selvaro {

fw::Configuration generated_configuration();

struct PackageTexts {
  std::string name, authors, description, package_name;
};
PackageTexts generated_package_texts();

}  // namespace selvaro
