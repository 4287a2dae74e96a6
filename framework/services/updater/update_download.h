// The download of a found update: the package is fetched whole into memory
// over https and its minisign signature checked against the configured public
// key. Only bytes that verified come back; nothing is written here.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "framework/services/updater/update_check.h"
#include "framework/services/updater/update_fetch.h"

namespace fw {

Result<std::vector<std::uint8_t>> download_verified_package(const UpdatePackage& package,
                                                            std::string_view public_key_base64,
                                                            const HttpGet& get);

}  // namespace fw
