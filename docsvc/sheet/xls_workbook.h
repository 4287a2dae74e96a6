// The .xls file: a BIFF8 workbook stream inside an OLE2 compound file,
// whose container libgsf writes.
#pragma once

#include <string>

#include "sheet/biff8_writer.h"
#include "result.h"

namespace docsvc {

Result<std::string> build_xls(const Sheet& sheet);

}  // namespace docsvc
