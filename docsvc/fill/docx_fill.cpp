// Placeholder filling of WordprocessingML with pugixml, packages with libzip.
#include "fill/docx_fill.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <vector>

#include "fill/package_reader.h"
#include "fill/form_regions.h"
#include "fill/paragraph_text.h"
#include "fill/zip_rewrite.h"

namespace docsvc {

namespace {

// A value as XML 1.0 can carry it: CR LF and lone CR become LF, and the
// control characters that XML forbids (a document holding one does not
// open in Word) are dropped.
std::string xml_safe(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == '\r') {
      out += '\n';
      if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else if (c < 0x20 && c != '\n' && c != '\t') {
      continue;
    } else if (c == 0xEF && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(value[i + 2]) == 0xBE || static_cast<unsigned char>(value[i + 2]) == 0xBF)) {
      i += 2;  // U+FFFE and U+FFFF are not characters of XML either
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::vector<std::string> split_lines(const std::string& value) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  for (;;) {
    std::size_t nl = value.find('\n', pos);
    lines.push_back(value.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return lines;
}

bool is_blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != kStopMark) return false;
  return true;
}

// A paragraph that Word numbers or bullets itself (w:numPr in its
// properties; numId 0 takes a style's numbering away).
bool is_numbered(pugi::xml_node p, const WordNames& n) {
  pugi::xml_node num = p.child(n.ppr.c_str()).child(n.num_pr.c_str());
  if (!num) return false;
  std::string_view id = num.child(n.num_id.c_str()).attribute(n.val.c_str()).value();
  return id != "0";
}

// A list line without the list's own number or bullet ("1. Ông A" -> "Ông
// A", "+ Căn cứ" -> "Căn cứ"), for a paragraph that is numbered already.
std::string without_list_marker(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::size_t digits = i;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  std::size_t after = std::string::npos;
  if (digits > i && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) after = digits + 1;
  else if (line.compare(i, 3, "\xE2\x80\x93") == 0 || line.compare(i, 3, "\xE2\x80\xA2") == 0) after = i + 3;  // – •
  else if (i < line.size() && (line[i] == '+' || line[i] == '-' || line[i] == '*')) after = i + 1;
  if (after == std::string::npos || after >= line.size() || line[after] != ' ') return line;
  while (after < line.size() && line[after] == ' ') ++after;
  return line.substr(0, i) + line.substr(after);
}

bool ends_with_name(std::string_view name, std::string_view local) {
  return name.size() > local.size() && name.ends_with(local) && name[name.size() - local.size() - 1] == ':';
}

// The paragraph ids of a part (w14:paraId, w14:textId): a copy of a
// paragraph gets fresh ones, as Word requires them unique in the part.
class ParagraphIds {
 public:
  // `present`: the part holds paragraph ids or bookmarks at all.
  ParagraphIds(pugi::xml_node root, bool present) : root_(root), present_(present) {}

  // Gives the copy new paragraph ids and drops the bookmarks it carried
  // over (a bookmark's name marks one place).
  void renew(pugi::xml_node copy, const WordNames& n) {
    if (!present_) return;
    if (!collected_) collect_all();
    std::vector<pugi::xml_node> bookmarks;
    visit(copy, [&](pugi::xml_node node) {
      std::string_view name = node.name();
      if (name == n.bookmark_start || name == n.bookmark_end) {
        bookmarks.push_back(node);
        return;
      }
      for (pugi::xml_attribute a : node.attributes())
        if (ends_with_name(a.name(), "paraId") || ends_with_name(a.name(), "textId")) a.set_value(fresh().c_str());
    });
    for (pugi::xml_node b : bookmarks) b.parent().remove_child(b);
  }

 private:
  template <typename F>
  static void visit(pugi::xml_node node, F&& f) {
    std::vector<pugi::xml_node> stack = {node};
    while (!stack.empty()) {
      pugi::xml_node x = stack.back();
      stack.pop_back();
      f(x);
      for (pugi::xml_node c = x.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) stack.push_back(c);
    }
  }

  void collect_all() {
    collected_ = true;
    visit(root_, [&](pugi::xml_node node) {
      for (pugi::xml_attribute a : node.attributes())
        if (ends_with_name(a.name(), "paraId") || ends_with_name(a.name(), "textId"))
          used_.insert(std::strtoul(a.value(), nullptr, 16));
    });
  }

  // Ids are 31-bit values written as 8 hex digits.
  std::string fresh() {
    while (used_.count(next_)) next_ = (next_ + 1) & 0x7FFFFFFF;
    used_.insert(next_);
    char text[9];
    std::snprintf(text, sizeof text, "%08lX", next_);
    return text;
  }

  pugi::xml_node root_;
  bool present_;
  bool collected_ = false;
  std::set<unsigned long> used_;
  unsigned long next_ = 0x10000001;
};

// Fills one paragraph; answers whether anything changed.
bool fill_paragraph(pugi::xml_node p, const PlaceholderValues& values, const WordNames& n, ParagraphIds& ids,
                    bool date_line) {
  ParagraphText pt = ParagraphText::of(p, n);
  if (pt.text.find('<') == std::string::npos) return false;
  std::vector<PlaceholderMatch> matches = find_placeholders(pt.text, values);
  if (matches.empty()) return false;

  std::vector<TextEdit> edits;
  for (const PlaceholderMatch& m : matches) {
    const std::string* value = date_line ? values.date_line_value(m.placeholder) : nullptr;
    edits.push_back({m.begin, m.end, xml_safe(value ? *value : *m.value)});
  }

  // A list placeholder alone in its paragraph: one paragraph per person.
  if (matches.size() == 1) {
    const PlaceholderMatch& m = matches[0];
    if (is_list_placeholder(m.placeholder) && is_blank(std::string_view(pt.text).substr(0, m.begin)) &&
        is_blank(std::string_view(pt.text).substr(m.end))) {
      std::vector<std::string> lines = split_lines(edits[0].text);
      if (is_numbered(p, n))
        for (std::string& line : lines) line = without_list_marker(line);
      pugi::xml_node after = p;
      for (std::size_t i = 1; i < lines.size(); ++i) {
        pugi::xml_node copy = p.parent().insert_copy_after(p, after);
        ids.renew(copy, n);
        ParagraphText copy_text = ParagraphText::of(copy, n);
        apply_edits(copy_text, {{m.begin, m.end, lines[i]}}, n);
        after = copy;
      }
      apply_edits(pt, {{m.begin, m.end, lines[0]}}, n);
      return true;
    }
  }
  apply_edits(pt, edits, n);
  return true;
}

// One entry of a package, inflated; nothing when it is missing or unreadable.
std::optional<std::string> package_entry(std::string_view docx, const char* name) {
  const ReadOnlyPackage package = open_read_only(docx);
  if (!package) return std::nullopt;
  zip_t* archive = package.get();
  std::optional<std::string> out;
  zip_stat_t st;
  zip_int64_t index = zip_name_locate(archive, name, 0);
  if (index >= 0 && zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
      (st.valid & ZIP_STAT_SIZE) && st.size <= (64u << 20)) {
    if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)) {
      std::string text(st.size, '\0');
      if (zip_fread(file, text.data(), st.size) == static_cast<zip_int64_t>(st.size)) out = std::move(text);
      zip_fclose(file);
    }
  }
  return out;
}

// The custom document properties (docProps/custom.xml) that hold text.
FormTexts custom_properties_of(std::string_view xml) {
  FormTexts texts;
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return texts;
  for (pugi::xml_node property : doc.document_element().children()) {
    pugi::xml_attribute name = property.attribute("name");
    pugi::xml_node value = property.first_child();
    if (name && value) texts.emplace(name.value(), value.child_value());
  }
  return texts;
}

FormTexts custom_properties(std::string_view docx) {
  std::optional<std::string> xml = package_entry(docx, "docProps/custom.xml");
  return xml ? custom_properties_of(*xml) : FormTexts();
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

Result<FilledPart> fill_part_xml(std::string_view xml, const PlaceholderValues& values, const FormTexts& texts) {
  // A placeholder in text is always written "&lt;...": without one there is
  // nothing to fill and the part keeps its bytes. Comments, processing
  // instructions and blank text are kept, so a filled part differs from
  // its template only where values went in.
  if (xml.find("&lt;") == std::string_view::npos && (!values.standard_form || !has_form_markers(xml)))
    return FilledPart{std::string(xml), false};
  pugi::xml_document doc;
  pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(),
                      pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_comments |
                          pugi::parse_pi,
                      pugi::encoding_utf8);
  if (!parsed) return invalid("Mẫu văn bản bị hỏng: không đọc được nội dung XML của mẫu.");
  WordNames names(wordml_prefix(doc.document_element()));
  // The form regions are a form's: a user's own template is not walked for them.
  std::optional<FormRegions> regions;
  if (values.standard_form) {
    controls_from_markers(doc.document_element(), names, texts);
    regions.emplace(doc.document_element(), names, values);
    regions->prepare();
  }

  std::vector<pugi::xml_node> paragraphs;
  std::vector<pugi::xml_node> stack = {doc.document_element()};
  stack.reserve(64);
  while (!stack.empty()) {
    pugi::xml_node node = stack.back();
    stack.pop_back();
    std::string_view name = node.name();
    if (name == names.p) paragraphs.push_back(node);
    // Property elements (w:rPr, w:pPr, w:tblPr...) and text never hold a
    // paragraph: no need to walk them.
    if (name.ends_with("Pr") || name == names.t) continue;
    for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling())
      if (child.type() == pugi::node_element) stack.push_back(child);
  }
  bool changed = false;
  ParagraphIds ids(doc.document_element(), xml.find("Id=\"") != std::string_view::npos ||
                                               xml.find("bookmark") != std::string_view::npos);
  for (pugi::xml_node p : paragraphs)
    changed |= fill_paragraph(p, values, names, ids, regions && regions->in_date_line(p));
  if (regions) {
    regions->finish();
    changed |= regions->changed();
  }
  if (!changed) return FilledPart{std::string(xml), false};

  StringWriter writer;
  writer.out.reserve(xml.size() + xml.size() / 4);
  doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return FilledPart{std::move(writer.out), true};
}

bool is_fillable_part(std::string_view name) {
  if (!name.starts_with("word/") || !name.ends_with(".xml")) return false;
  std::string_view base = name.substr(5, name.size() - 9);
  if (base.find('/') != std::string_view::npos) return false;
  if (base == "document" || base == "footnotes" || base == "endnotes") return true;
  for (std::string_view prefix : {"header", "footer"}) {
    if (!base.starts_with(prefix)) continue;
    std::string_view digits = base.substr(prefix.size());
    bool all_digits = true;
    for (char c : digits) all_digits &= (c >= '0' && c <= '9');
    if (all_digits) return true;
  }
  return false;
}

bool carries_form_markers(std::string_view docx) {
  std::optional<std::string> document = package_entry(docx, "word/document.xml");
  return document && has_form_markers(*document);
}

namespace {

// The values for a package, asked with the first part filled (its name and
// text): a form's or a user template's.
using PackageValues = std::function<const PlaceholderValues&(std::string_view name, std::string_view xml)>;

bool has_or_marker(std::string_view xml) { return xml.find("\"selvaro_or_") != std::string_view::npos; }

Result<std::string> fill_package(std::string_view docx, const PackageValues& values_for) {
  // A form's or-phrases take their texts from the custom properties, which
  // a package usually holds before its body; read apart only when not.
  FormTexts texts;
  bool texts_read = false;
  auto texts_for = [&](const PlaceholderValues& values, std::string_view xml) -> const FormTexts& {
    if (values.standard_form && !texts_read && has_or_marker(xml)) {
      texts = custom_properties(docx);
      texts_read = true;
    }
    return texts;
  };
  constexpr std::string_view kCustomProperties = "docProps/custom.xml";
  // The usual package: copy it entry by entry, deflating only what changed.
  auto rewritten = rewrite_zip(
      docx, [](std::string_view name) { return is_fillable_part(name) || name == kCustomProperties; },
      [&](std::string_view name, std::string_view xml) -> Result<std::optional<std::string>> {
        if (name == kCustomProperties) {
          texts = custom_properties_of(xml);
          texts_read = true;
          return std::optional<std::string>();
        }
        const PlaceholderValues& values = values_for(name, xml);
        auto part = fill_part_xml(xml, values, texts_for(values, xml));
        if (!part) return part.error();
        if (!part->changed) return std::optional<std::string>();
        return std::optional<std::string>(std::move(part->xml));
      });
  if (rewritten) return std::move(*rewritten);

  // Any other package libzip reads: the general way.
  const Error broken = invalid("Mẫu văn bản bị hỏng: không phải tệp .docx đọc được.");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(docx.data(), docx.size(), 0, &error);
  if (!source) return internal("Không đủ bộ nhớ để xuất văn bản.");
  zip_t* archive = zip_open_from_source(source, 0, &error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return broken;
  }
  // The archive is written back into `source` on close; keep it for reading.
  zip_source_keep(source);
  auto cleanup = [&](bool discard) {
    if (archive && discard) zip_discard(archive);
    archive = nullptr;
    zip_source_free(source);
  };

  std::vector<std::unique_ptr<std::string>> filled_parts;  // alive until zip_close
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name || !is_fillable_part(name)) continue;
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      cleanup(true);
      return broken;
    }
    std::string xml(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!file) {
      cleanup(true);
      return broken;
    }
    zip_int64_t read = zip_fread(file, xml.data(), st.size);
    zip_fclose(file);
    if (read < 0 || static_cast<zip_uint64_t>(read) != st.size) {
      cleanup(true);
      return broken;
    }
    const PlaceholderValues& values = values_for(name, xml);
    auto part = fill_part_xml(xml, values, texts_for(values, xml));
    if (!part) {
      cleanup(true);
      return part.error();
    }
    if (!part->changed) continue;
    filled_parts.push_back(std::make_unique<std::string>(std::move(part->xml)));
    const std::string& data = *filled_parts.back();
    zip_source_t* replacement = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (!replacement || zip_file_replace(archive, static_cast<zip_uint64_t>(i), replacement, 0) != 0) {
      if (replacement) zip_source_free(replacement);
      cleanup(true);
      return internal("Không ghi được văn bản đã điền.");
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 6);
  }
  if (filled_parts.empty()) {
    cleanup(true);
    return std::string(docx);
  }
  if (zip_close(archive) != 0) {
    cleanup(true);
    return internal("Không ghi được văn bản đã điền.");
  }
  archive = nullptr;

  std::string out;
  zip_stat_t st;
  if (zip_source_stat(source, &st) != 0 || zip_source_open(source) != 0) {
    cleanup(false);
    return internal("Không ghi được văn bản đã điền.");
  }
  out.resize(st.size);
  zip_int64_t read = zip_source_read(source, out.data(), st.size);
  zip_source_close(source);
  cleanup(false);
  if (read < 0 || static_cast<zip_uint64_t>(read) != st.size) return internal("Không ghi được văn bản đã điền.");
  return out;
}

}  // namespace

Result<std::string> fill_docx(std::string_view docx, const PlaceholderValues& values) {
  return fill_package(docx, [&](std::string_view, std::string_view) -> const PlaceholderValues& { return values; });
}

Result<std::string> fill_case_docx(std::string_view docx, const nlohmann::json& ho_so, bool standard) {
  std::optional<PlaceholderValues> values;
  return fill_package(docx, [&](std::string_view name, std::string_view xml) -> const PlaceholderValues& {
    if (!values) {
      // Decided on the first part filled: the body, in the packages Word and
      // LibreOffice write.
      bool form = standard || (name == "word/document.xml" ? has_form_markers(xml) : carries_form_markers(docx));
      values = case_values(ho_so, form ? MissingValues::paper_blank : MissingValues::keep);
    }
    return *values;
  });
}

}  // namespace docsvc
