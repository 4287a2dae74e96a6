// A .docx package opened read-only from memory with libzip, closed without
// writing anything back.
#pragma once

#include <zip.h>

#include <memory>
#include <string_view>

namespace docsvc {

struct PackageCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ReadOnlyPackage = std::unique_ptr<zip_t, PackageCloser>;

// nullptr when libzip cannot read `docx`. `docx` must outlive the package.
ReadOnlyPackage open_read_only(std::string_view docx);

}  // namespace docsvc
