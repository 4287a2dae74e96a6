// The template management endpoints.
//
//   POST   /api/templates/{key}            replace a template's file (multipart `file`)
//   GET    /api/templates/{key}/download   the file the template fills from
//   DELETE /api/templates/{key}            back to the standard file
//   POST   /api/templates/custom           add an own template (multipart)
//   PUT    /api/templates/custom/{key}     edit an own template's details
//   DELETE /api/templates/custom/{key}     remove an own template
//
// Uploads pass docx_check before anything is written, so a refused upload
// leaves the store as it was; an accepted one is scanned for faulty
// placeholders, which the answer lists in `warnings` and sums up in `message`.
#pragma once

#include <cstddef>

#include "http/router.h"
#include "store/template_store.h"

namespace docsvc {

// Largest upload request: the file's own limit plus room for the form's
// boundaries and text parts.
std::size_t max_upload_body();

// `store` must outlive the router.
void register_template_routes(Router& router, TemplateStore& store);

}  // namespace docsvc
