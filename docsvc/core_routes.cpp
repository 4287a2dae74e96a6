// GET /api/templates, POST /api/export and POST /api/export-excel.
#include "core_routes.h"

#include <chrono>
#include <ctime>

#include "sheet/case_sheet.h"
#include "fill/case_values.h"
#include "fill/docx_fill.h"
#include "sheet/xls_workbook.h"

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

constexpr const char* docx_media_type =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

Response export_document(TemplateStore& store, const Request& request) {
  auto body = request.json_body();
  if (!body) return Response::from_error(body.error());
  if (!body->is_object()) return Response::error(400, "Dữ liệu xuất văn bản phải là một đối tượng JSON.");
  auto key = body->find("template_key");
  if (key == body->end() || !key->is_string() || key->get<std::string>().empty())
    return Response::error(400, "Thiếu mã mẫu văn bản (template_key).");
  auto ho_so = body->find("ho_so");
  if (ho_so == body->end() || !ho_so->is_object())
    return Response::error(400, "Thiếu hồ sơ cần xuất (ho_so).");

  auto file = store.current_file(key->get<std::string>());
  if (!file) return Response::from_error(file.error());
  // A standard form prints a paper blank where the case has no value yet.
  auto filled = fill_docx(file->bytes, case_values(*ho_so, file->is_standard_version ? MissingValues::paper_blank
                                                                                       : MissingValues::keep));
  if (!filled) {
    // The stored template itself is unreadable: not the caller's fault.
    Error e = filled.error();
    if (e.kind == ErrorKind::invalid)
      e = internal(e.message + " Hãy thay mẫu bằng tệp .docx khác hoặc khôi phục mẫu chuẩn.");
    return Response::from_error(e);
  }
  std::string name = file->name;
  std::string company = record_text(*ho_so, "ten_dn");
  if (!company.empty()) name += " " + company;
  return Response::file(std::move(filled.value()), docx_media_type, name + ".docx");
}

std::string utc_date() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &utc);
  return buffer;
}

Response export_spreadsheet(const Request& request) {
  auto body = request.json_body();
  if (!body) return Response::from_error(body.error());
  if (!body->is_object() || !body->contains("ho_so") || !(*body)["ho_so"].is_array())
    return Response::error(400, "Dữ liệu xuất Excel phải có danh sách hồ sơ (ho_so).");
  auto sheet = case_sheet((*body)["ho_so"]);
  if (!sheet) return Response::from_error(sheet.error());
  auto xls = build_xls(sheet.value());
  if (!xls) return Response::from_error(xls.error());
  return Response::file(std::move(xls.value()), "application/vnd.ms-excel",
                        "DanhSach_KiemTra_" + utc_date() + ".xls");
}

}  // namespace

void register_core_routes(Router& router, TemplateStore& store) {
  router.add("GET", "/api/templates",
             [&store](const Request&, const RouteParams&) { return list_templates(store); });
  router.add("POST", "/api/export",
             [&store](const Request& r, const RouteParams&) { return export_document(store, r); });
  // The whole register travels in one request.
  router.add("POST", "/api/export-excel",
             [](const Request& r, const RouteParams&) { return export_spreadsheet(r); },
             RouteOptions{64u << 20});
}

}  // namespace docsvc
