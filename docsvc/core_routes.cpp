// GET /api/templates, POST /api/export and POST /api/export-excel.
#include "core_routes.h"

#include <zip.h>

#include <chrono>
#include <ctime>

#include "sheet/register_reader.h"
#include "fill/case_values.h"
#include "fill/docx_fill.h"
#include "fill/package_reader.h"
#include "http/memory_budget.h"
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

// What filling a package holds at its peak: each part it fills as text,
// as a tree and as the filled text, and the package twice over (the copy
// being written and the answer). Read from the zip's directory alone.
std::size_t fill_memory_estimate(std::string_view docx) {
  std::size_t estimate = 2 * docx.size();
  const ReadOnlyPackage package = open_read_only(docx);
  if (!package) return estimate;
  zip_t* archive = package.get();
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    if ((stat.valid & ZIP_STAT_NAME) && (stat.valid & ZIP_STAT_SIZE) && is_fillable_part(stat.name))
      estimate += 4 * static_cast<std::size_t>(stat.size);
  }
  return estimate;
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
  if (!request.reserve(fill_memory_estimate(file->bytes))) return Response::error(503, kBusyMessage);
  // A form (the standard template, or one made from it that kept its
  // markers) prints a paper blank where the case has no value yet.
  auto filled = fill_case_docx(file->bytes, *ho_so, file->is_standard_version);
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
  auto sheet = read_register_sheet(request.body);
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
  // A case parses into several times its JSON size; filling reserves its
  // own share once the template is known.
  router.add("POST", "/api/export",
             [&store](const Request& r, const RouteParams&) { return export_document(store, r); },
             RouteOptions{.memory_per_body_byte = kExportMemoryPerByte});
  // The whole register travels in one request. It is read into the
  // sheet's rows as it is parsed (register_reader.h), so the body, the rows'
  // texts and the workbook are what is held at once.
  router.add("POST", "/api/export-excel",
             [](const Request& r, const RouteParams&) { return export_spreadsheet(r); },
             RouteOptions{.max_body = kSpreadsheetMaxBody, .memory_per_body_byte = kSpreadsheetMemoryPerByte});
}

}  // namespace docsvc
