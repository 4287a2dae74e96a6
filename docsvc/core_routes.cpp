// GET /api/templates, POST /api/export and POST /api/export-excel.
#include "core_routes.h"

namespace docsvc {

nlohmann::ordered_json catalogue_entry_json(const CatalogueEntry& e) {
  nlohmann::ordered_json j = {
      {"key", e.key},
      {"ten", e.ten},
      {"mo_ta", e.mo_ta},
      {"buoc", e.buoc},
      {"loai", e.loai},
      {"num", e.num},
      {"is_custom", e.is_custom},
      {"is_customized", e.is_customized},
  };
  if (e.is_customized) j["customized_at"] = e.customized_at;
  return j;
}

namespace {

Response list_templates(TemplateStore& store) {
  auto entries = store.list_catalogue();
  if (!entries) return Response::from_error(entries.error());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& e : entries.value()) out.push_back(catalogue_entry_json(e));
  return Response::ordered_json(200, out);
}

}  // namespace

void register_core_routes(Router& router, TemplateStore& store) {
  router.add("GET", "/api/templates",
             [&store](const Request&, const RouteParams&) { return list_templates(store); });
}

}  // namespace docsvc
