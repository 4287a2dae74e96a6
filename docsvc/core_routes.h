// The document service's own endpoints: the catalogue, the document export
// and the spreadsheet export.
#pragma once

#include "http/router.h"
#include "store/template_store.h"

namespace docsvc {

// Memory reserved per body byte (memory_budget.h), measured on registers and
// cases shaped like the page's.
inline constexpr std::size_t kExportMemoryPerByte = 8;
inline constexpr std::size_t kSpreadsheetMemoryPerByte = 8;

void register_core_routes(Router& router, TemplateStore& store);

// One catalogue entry as the page reads it.
nlohmann::ordered_json catalogue_entry_json(const CatalogueEntry& entry);

}  // namespace docsvc
