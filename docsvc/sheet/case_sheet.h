// The register as a sheet: one row per case in the order received, with the
// columns an inspector works from.
#pragma once

#include <nlohmann/json.hpp>

#include "sheet/biff8_writer.h"
#include "result.h"

namespace docsvc {

// `cases` is the array of case records; a member that is not an object is
// refused (400) with its position.
Result<Sheet> case_sheet(const nlohmann::json& cases);

}  // namespace docsvc
