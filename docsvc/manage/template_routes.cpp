// The template management endpoints: see template_routes.h.
#include "template_routes.h"

#include <string>
#include <vector>

#include "docx_check.h"
#include "form_rule_check.h"
#include "placeholder_lint.h"
#include "store/standard_catalogue.h"
#include "template_fields.h"

namespace docsvc {
namespace {

// The media type of every download, which goes with the ".docx" name given in download_template.
constexpr const char* kDocxType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

// The answer for a key that names no own template (a standard key
// included), or for any key while the own templates cannot be read.
Error unknown_custom(const TemplateStore& store, std::string_view key) {
  // While the store reports a problem, every key gets the internal answer, so a key is never
  // called unknown only because the own templates could not be read.
  if (!store.problem().empty()) return internal(kOwnTemplatesUnavailable);
  return not_found("Không tìm thấy mẫu tự thêm: " + std::string(key));
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The uploaded file of a form, checked; the store is not touched here.
Result<DocxContents> checked_upload(const Request& request) {
  // A missing file part and an empty one get the same answer; any other fault in the file comes
  // from check_docx.
  const MultipartPart* file = request.part("file");
  if (!file || file->data.empty()) return invalid("Vui lòng chọn file .docx.");
  return check_docx(file->data);
}

// The answer to an upload: its faulty placeholders and, for the replacement
// of a standard template, the form rules it lost.
nlohmann::json upload_answer(std::string_view done, const DocxContents& contents,
                             const StandardTemplate* replaced = nullptr) {
  // Placeholder warnings come first in `warnings` and lost form rules after them; the message
  // joins the two summaries in the same order.
  std::vector<PlaceholderWarning> warnings =
      lint_placeholders(contents.text_parts, placeholder_vocabulary());
  std::vector<LostRule> lost;
  // Lost rules are looked for only when a replaced standard template is passed, so an own
  // template's upload lists placeholder warnings alone.
  if (replaced) lost = lost_form_rules(contents.text_parts, replaced->docx);
  nlohmann::json list = nlohmann::json::array();
  for (const PlaceholderWarning& warning : warnings) list.push_back(warning_json(warning));
  for (const LostRule& rule : lost) list.push_back(lost_rule_json(rule));
  return {{"message", summarise_warnings(done, warnings) + summarise_lost_rules(lost)}, {"warnings", std::move(list)}};
}

Response replace_template(TemplateStore& store, const Request& request, const RouteParams& params) {
  const std::string& key = params.get("key");
  // The key is checked before the file, so an unknown key is told even when the upload is faulty
  // too; the entry also gives the name for the message.
  Result<CatalogueEntry> entry = store.entry(key);
  if (!entry) return Response::from_error(entry.error());
  Result<DocxContents> upload = checked_upload(request);
  if (!upload) return Response::from_error(upload.error());
  // The file part exists here because checked_upload refused a missing one; the file is written
  // only after every check has passed.
  if (Status stored = store.replace_file(key, request.part("file")->data); !stored)
    return Response::from_error(stored.error());
  // The warnings are built after storing and never undo it: they only shape the answer.
  return Response::json(200, upload_answer("Đã cập nhật mẫu " + in_quotes(entry->ten) + ".", *upload,
                                            find_standard_template(key)));
}

Response download_template(TemplateStore& store, const RouteParams& params) {
  const std::string& key = params.get("key");
  Result<TemplateFile> file = store.current_file(key);
  if (!file) return Response::from_error(file.error());
  // The download is named after the stored file name with ".docx" added.
  return Response::file(std::move(file->bytes), kDocxType, file->name + ".docx");
}

Response reset_template(TemplateStore& store, const RouteParams& params) {
  const std::string& key = params.get("key");
  // The entry is read before the reset, for its name in the message.
  Result<CatalogueEntry> entry = store.entry(key);
  if (!entry) return Response::from_error(entry.error());
  if (Status reset = store.reset(key); !reset) return Response::from_error(reset.error());
  return Response::json(200, nlohmann::json{{"message", "Đã khôi phục mẫu gốc " + in_quotes(entry->ten) + "."}});
}

Response add_custom_template(TemplateStore& store, const Request& request) {
  // The details are checked before the file, so a faulty form field is told first; the file is
  // stored only when both pass.
  Result<CustomMeta> meta = custom_meta_from_form(request);
  if (!meta) return Response::from_error(meta.error());
  Result<DocxContents> upload = checked_upload(request);
  if (!upload) return Response::from_error(upload.error());
  Result<std::string> key = store.add_custom(*meta, request.part("file")->data);
  if (!key) return Response::from_error(key.error());
  nlohmann::json answer = upload_answer("Đã thêm mẫu mới " + in_quotes(meta->ten) + ".", *upload);
  // The new key is added to the answer next to message and warnings.
  answer["key"] = *key;
  return Response::json(200, answer);
}

Response edit_custom_template(TemplateStore& store, const Request& request,
                              const RouteParams& params) {
  const std::string& key = params.get("key");
  // An unknown key is told before a faulty body.
  if (!store.is_custom(key)) return Response::from_error(unknown_custom(store, key));
  Result<nlohmann::json> body = request.json_body();
  if (!body) return Response::from_error(body.error());
  Result<CustomMeta> meta = custom_meta_from_json(*body);
  if (!meta) return Response::from_error(meta.error());
  if (Status edited = store.edit_custom(key, *meta); !edited)
    return Response::from_error(edited.error());
  return Response::json(200, nlohmann::json{{"message", "Đã lưu thay đổi mẫu " + in_quotes(meta->ten) + "."}});
}

Response delete_custom_template(TemplateStore& store, const RouteParams& params) {
  const std::string& key = params.get("key");
  // A standard key is answered as unknown here, so this route can only remove an own template; the
  // entry is read first for its name, before it is gone.
  if (!store.is_custom(key)) return Response::from_error(unknown_custom(store, key));
  Result<CatalogueEntry> entry = store.entry(key);
  if (!entry) return Response::from_error(entry.error());
  if (Status deleted = store.delete_custom(key); !deleted)
    return Response::from_error(deleted.error());
  return Response::json(200, nlohmann::json{{"message", "Đã xoá mẫu " + in_quotes(entry->ten) + "."}});
}

}  // namespace

// 256u << 10 is 262144 bytes, 256 KiB on top of the file limit.
std::size_t max_upload_body() { return upload_limits().max_file_bytes + (256u << 10); }

void register_template_routes(Router& router, TemplateStore& store) {
  // The routes keep this raw pointer, which is why the store must outlive the router.
  TemplateStore* s = &store;
  // An upload is held as its body and its parts, then inflated: every XML
  // part at most max_xml_part_bytes while it is checked, the fillable ones
  // (max_fillable_bytes) until the placeholder scan has read them.
  const DocxLimits& limits = upload_limits();
  // The two upload routes share these options; working_memory is two XML parts at their limit plus
  // the fillable bytes, e.g. 2 × 10 MB + 5 MB = 25 MB.
  const RouteOptions upload{
      .max_body = max_upload_body(),
      .memory_per_body_byte = 3,
      .working_memory = static_cast<std::size_t>(2 * limits.max_xml_part_bytes + limits.max_fillable_bytes)};
  router.add("POST", "/api/templates/custom",
             [s](const Request& r, const RouteParams&) { return add_custom_template(*s, r); },
             upload);
  // Edits carry only a JSON body, so this route keeps the router's default options.
  router.add("PUT", "/api/templates/custom/{key}",
             [s](const Request& r, const RouteParams& p) { return edit_custom_template(*s, r, p); });
  router.add("DELETE", "/api/templates/custom/{key}",
             [s](const Request&, const RouteParams& p) { return delete_custom_template(*s, p); });
  router.add("POST", "/api/templates/{key}",
             [s](const Request& r, const RouteParams& p) { return replace_template(*s, r, p); },
             upload);
  router.add("GET", "/api/templates/{key}/download",
             [s](const Request&, const RouteParams& p) { return download_template(*s, p); });
  router.add("DELETE", "/api/templates/{key}",
             [s](const Request&, const RouteParams& p) { return reset_template(*s, p); });
}

}  // namespace docsvc
