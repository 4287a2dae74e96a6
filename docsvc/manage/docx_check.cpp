// Upload checks for Word templates: see docx_check.h.
#include "docx_check.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <set>

#include <pugixml.hpp>

#include "common/ascii_lower.h"
#include "fill/docx_fill.h"
#include "fill/xml_depth.h"
#include "xml_text_check.h"
#include "zip_entry_names.h"

namespace docsvc {
namespace {

constexpr std::string_view kContentTypes = "[Content_Types].xml";
constexpr std::string_view kDocument = "word/document.xml";
constexpr std::string_view kPackageRelationships = "_rels/.rels";

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool is_xml_part(std::string_view name) {
  std::string lower = selvaro::ascii_lower(name);
  return ends_with(lower, ".xml") || ends_with(lower, ".rels");
}

// A name shown in a message: short enough for a notification line.
std::string shown_name(std::string_view name) {
  if (name.size() <= 80) return std::string(name);
  std::size_t cut = 80;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + "…";
}

// The name two entries for the same part share.
std::string part_name_key(std::string_view name) {
  std::string key = selvaro::ascii_lower(name);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

std::string shown_size(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string((bytes + 1023) >> 10) + " KB";
}

Error bomb_error() {
  return invalid("File .docx khi giải nén quá lớn hoặc có tỷ lệ nén bất thường (nghi là bom nén), "
                 "không thể nhận.");
}

// Inflates one entry, counting the bytes as they come out. `keep` receives
// them when the caller needs the part's text.
Status inflate_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                     const DocxLimits& limits, std::uint64_t& total, std::string* keep) {
  const std::uint64_t max_entry = keep ? std::min(limits.max_entry_bytes, limits.max_xml_part_bytes)
                                       : limits.max_entry_bytes;
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file)
    return invalid("Không đọc được thành phần \"" + shown_name(stat.name) +
                   "\" của file .docx (file bị hỏng hoặc được mã hoá).");
  const std::uint64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
  std::array<char, 64 * 1024> buffer;
  std::uint64_t inflated = 0;
  for (;;) {
    zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0)
      return invalid("Không đọc được thành phần \"" + shown_name(stat.name) +
                     "\" của file .docx (dữ liệu nén bị hỏng).");
    if (got == 0) break;
    inflated += static_cast<std::uint64_t>(got);
    total += static_cast<std::uint64_t>(got);
    if (keep && inflated > max_entry && inflated <= limits.max_entry_bytes)
      return too_large("Thành phần \"" + shown_name(stat.name) + "\" của file .docx quá lớn (tối đa " +
                       shown_size(limits.max_xml_part_bytes) + " khi giải nén); mẫu văn bản không cần lớn như vậy.");
    if (inflated > limits.max_entry_bytes || total > limits.max_total_bytes) return bomb_error();
    if (inflated > limits.ratio_floor_bytes && inflated > compressed * limits.max_ratio)
      return bomb_error();
    if (keep) keep->append(buffer.data(), static_cast<std::size_t>(got));
  }
  return done();
}

Status check_xml(std::string_view name, const std::string& xml) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype);
  if (!parsed)
    return invalid("Thành phần \"" + shown_name(name) +
                   "\" của file .docx không phải XML hợp lệ; hãy lưu lại file bằng Word rồi tải lên.");
  for (pugi::xml_node node : doc.children()) {
    if (node.type() == pugi::node_doctype)
      return invalid("Thành phần \"" + shown_name(name) +
                     "\" của file .docx có khai báo DOCTYPE/ENTITY, không được phép vì lý do an toàn.");
  }
  XmlTextProblem text = check_xml_text(xml);
  if (text.fault == XmlTextFault::not_utf8)
    return invalid("Thành phần \"" + shown_name(name) +
                   "\" của file .docx không phải văn bản UTF-8 hợp lệ; hãy lưu lại file bằng Word rồi tải lên.");
  if (text.fault == XmlTextFault::undeclared_entity)
    return invalid("Thành phần \"" + shown_name(name) + "\" của file .docx dùng thực thể không được khai báo \"" +
                   shown_name(text.reference) + "\"; hãy lưu lại file bằng Word rồi tải lên.");
  if (xml_nests_deeper_than(doc))
    return invalid("Thành phần \"" + shown_name(name) + "\" của file .docx lồng nhau quá sâu (quá " +
                   std::to_string(kMaxXmlDepth) + " cấp), Word không tạo ra tài liệu như vậy.");
  return done();
}

// The package's main part must be the one filling fills: a package whose
// relationships point elsewhere opens in Word on a part that no export
// ever fills.
Status check_main_part(const std::string& relationships) {
  const Error wrong = invalid("File .docx không hợp lệ: phần nội dung chính của tài liệu không phải \"" +
                              std::string(kDocument) + "\" (\"" + std::string(kPackageRelationships) +
                              "\"); hãy lưu lại file bằng Word rồi tải lên.");
  pugi::xml_document doc;
  if (!doc.load_buffer(relationships.data(), relationships.size())) return wrong;
  for (pugi::xml_node rel : doc.document_element().children()) {
    std::string_view type = rel.attribute("Type").value();
    if (!type.ends_with("/officeDocument")) continue;
    std::string_view target = rel.attribute("Target").value();
    if (target.starts_with("/")) target.remove_prefix(1);
    if (target == kDocument) return done();
    return wrong;
  }
  return wrong;
}

}  // namespace

const DocxLimits& upload_limits() {
  static const DocxLimits limits;
  return limits;
}

bool is_unsafe_entry_name(std::string_view name) {
  if (name.empty()) return true;
  if (name.front() == '/' || name.front() == '\\') return true;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

Result<DocxContents> check_docx(std::string_view bytes, const DocxLimits& limits) {
  if (bytes.empty()) return invalid("File tải lên rỗng; hãy chọn một file .docx.");
  if (bytes.size() > limits.max_file_bytes)
    return too_large("File quá lớn: tối đa " + shown_size(limits.max_file_bytes) +
                     " cho một mẫu .docx.");

  const Error not_docx =
      invalid("File không phải tài liệu Word .docx (không đọc được dạng nén của .docx).");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_error_fini(&error);
  if (!source) return internal("Lỗi nội bộ khi đọc file tải lên.");
  zip_error_init(&error);
  std::unique_ptr<zip_t, ZipCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return not_docx;
  }

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return not_docx;
  if (static_cast<std::uint64_t>(count) > limits.max_entries)
    return invalid("File .docx có quá nhiều thành phần (tối đa " +
                   std::to_string(limits.max_entries) + "), không thể nhận.");

  // Names first: nothing is inflated from an archive that is refused anyway.
  // libzip shows a NUL in a name as a space, so the raw names are looked at.
  const std::optional<std::vector<std::string>> raw_names = central_directory_names(bytes);
  if (!raw_names) return not_docx;
  for (const std::string& name : *raw_names)
    if (has_control_character(name))
      return invalid("File .docx chứa tên thành phần có ký tự điều khiển, không đúng định dạng .docx; hãy lưu lại "
                     "file bằng Word rồi tải lên.");
  std::vector<zip_stat_t> stats(static_cast<std::size_t>(count));
  std::set<std::string> seen;
  bool has_types = false, has_document = false, has_relationships = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t& stat = stats[static_cast<std::size_t>(i)];
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_NAME))
      return not_docx;
    std::string_view name = stat.name;
    if (is_unsafe_entry_name(name))
      return invalid("File .docx chứa đường dẫn không hợp lệ \"" + shown_name(name) +
                     "\", không thể nhận.");
    // Part names are compared without case and with a backslash read as "/": two
    // entries for one part would let the check read one and a later reader
    // (Word, LibreOffice) the other, or refuse the package.
    if (!seen.insert(part_name_key(name)).second)
      return invalid("File .docx chứa hai thành phần trùng tên \"" + shown_name(name) +
                     "\" (chỉ khác chữ hoa/thường hoặc dấu gạch chéo), không thể nhận.");
    // A package part name separates its segments with "/" only; a reader
    // that takes a backslash for one opens another part than the one checked.
    if (name.find('\\') != std::string_view::npos)
      return invalid("File .docx chứa tên thành phần có dấu gạch chéo ngược \"" + shown_name(name) +
                     "\", không đúng định dạng .docx; hãy lưu lại file bằng Word rồi tải lên.");
    if (stat.valid & ZIP_STAT_ENCRYPTION_METHOD && stat.encryption_method != ZIP_EM_NONE)
      return invalid("File .docx được đặt mật khẩu; hãy bỏ mật khẩu rồi tải lên.");
    // Office packages are stored or deflated; Word and LibreOffice cannot
    // open a part compressed otherwise (bzip2, LZMA...), though libzip can.
    if (!(stat.valid & ZIP_STAT_COMP_METHOD) ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE))
      return invalid("Thành phần \"" + shown_name(name) +
                     "\" của file .docx được nén theo cách Word không đọc được; hãy lưu lại file bằng Word rồi "
                     "tải lên.");
    has_types = has_types || name == kContentTypes;
    has_document = has_document || name == kDocument;
    has_relationships = has_relationships || name == kPackageRelationships;
  }
  if (!has_types)
    return invalid("File không phải tài liệu Word .docx: thiếu thành phần \"[Content_Types].xml\".");
  if (!has_document)
    return invalid("File không phải tài liệu Word .docx: thiếu thành phần \"word/document.xml\".");
  if (!has_relationships)
    return invalid("File không phải tài liệu Word .docx: thiếu thành phần \"_rels/.rels\".");

  DocxContents contents;
  std::uint64_t total = 0, fillable = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const zip_stat_t& stat = stats[static_cast<std::size_t>(i)];
    std::string_view name = stat.name;
    const bool xml = is_xml_part(name);
    std::string text;
    Status inflated = inflate_entry(archive.get(), static_cast<zip_uint64_t>(i), stat, limits,
                                    total, xml ? &text : nullptr);
    if (!inflated) return inflated.error();
    if (!xml) continue;
    Status well_formed = check_xml(name, text);
    if (!well_formed) return well_formed.error();
    if (name == kPackageRelationships) {
      if (Status main = check_main_part(text); !main) return main.error();
      continue;
    }
    if (!is_fillable_part(name)) continue;
    fillable += text.size();
    if (fillable > limits.max_fillable_bytes)
      return too_large("Nội dung văn bản của file .docx quá lớn (tối đa " +
                       shown_size(limits.max_fillable_bytes) + " khi giải nén); mẫu văn bản không cần lớn như vậy.");
    contents.text_parts.push_back({std::string(name), std::move(text)});
  }
  return contents;
}

}  // namespace docsvc
