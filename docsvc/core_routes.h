// The document service's own endpoints: the catalogue, the document export
// and the spreadsheet export.
#pragma once

#include "http/router.h"
#include "store/template_store.h"

namespace docsvc {

void register_core_routes(Router& router, TemplateStore& store);

// One catalogue entry as the page reads it.
nlohmann::ordered_json catalogue_entry_json(const CatalogueEntry& entry);

}  // namespace docsvc
