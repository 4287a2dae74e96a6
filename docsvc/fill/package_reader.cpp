// Read-only packages; see package_reader.h.
#include "fill/package_reader.h"

namespace docsvc {

ReadOnlyPackage open_read_only(std::string_view docx) {
  zip_error_t error;
  zip_error_init(&error);
  // With freep 0, libzip reads `docx` in place and does not free it, so the bytes must outlive the
  // package.
  zip_source_t* source = zip_source_buffer_create(docx.data(), docx.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  // A failed open leaves the source with the caller, so it is freed here. On success the archive
  // owns it.
  if (!archive && source) zip_source_free(source);
  return ReadOnlyPackage(archive);
}

}  // namespace docsvc
