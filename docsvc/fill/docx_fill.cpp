// Placeholder filling of WordprocessingML with pugixml, packages with libzip.
#include "fill/docx_fill.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <vector>

#include "fill/nfc.h"
#include "fill/placeholder_table.h"
#include "fill/zip_rewrite.h"

namespace docsvc {

namespace {

constexpr std::string_view wordml_ns = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The element names of the WordprocessingML namespace under the prefix the
// part uses ("w" in every part Word writes).
struct Names {
  std::string p, r, t, br, tab, cr, txbx, bookmark_start, bookmark_end;
  explicit Names(const std::string& prefix) {
    std::string q = prefix.empty() ? "" : prefix + ":";
    p = q + "p";
    r = q + "r";
    t = q + "t";
    br = q + "br";
    tab = q + "tab";
    cr = q + "cr";
    txbx = q + "txbxContent";
    bookmark_start = q + "bookmarkStart";
    bookmark_end = q + "bookmarkEnd";
  }
};

std::string wordml_prefix(const pugi::xml_node& root) {
  for (pugi::xml_attribute a : root.attributes()) {
    std::string_view name = a.name();
    if (a.value() != wordml_ns) continue;
    if (name == "xmlns") return "";
    if (name.starts_with("xmlns:")) return std::string(name.substr(6));
  }
  return "w";
}

// A paragraph's text in document order: every w:t of its runs, with a
// stop mark for tabs and breaks (a placeholder never spans them).
struct ParagraphText {
  std::vector<pugi::xml_node> pieces;    // w:t elements
  std::vector<std::size_t> starts;       // offset of each piece in `text`
  std::vector<std::size_t> lengths;      // its length there
  std::string text;
};

constexpr char stop_mark = '\x01';

// Walks with a stack of its own rather than recursing: a part nested far
// deeper than Word writes is filled, not a stack overflow.
void collect(const pugi::xml_node& node, const Names& n, ParagraphText& out) {
  thread_local std::vector<pugi::xml_node> resume;  // where each level above goes on
  resume.clear();
  pugi::xml_node child = node.first_child();
  for (;;) {
    if (!child) {
      if (resume.empty()) return;
      child = resume.back();
      resume.pop_back();
      continue;
    }
    pugi::xml_node next = child.next_sibling();
    if (child.type() == pugi::node_element) {
      std::string_view name = child.name();
      if (name == n.p || name == n.txbx) {
        // nested paragraphs are filled on their own
      } else if (name == n.t) {
        out.pieces.push_back(child);
        out.starts.push_back(out.text.size());
        std::string_view text = child.text().get();
        out.lengths.push_back(text.size());
        out.text += text;
      } else if (name == n.br || name == n.tab || name == n.cr) {
        out.text += stop_mark;
      } else if (pugi::xml_node first = child.first_child()) {
        resume.push_back(next);
        child = first;
        continue;
      }
    }
    child = next;
  }
}

struct Match {
  std::size_t begin, end;  // [begin, end) in the paragraph text
  const std::string* value;
};

std::vector<Match> find_placeholders(const std::string& text, const PlaceholderValues& values) {
  std::vector<Match> found;
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string::npos) {
    std::size_t close = text.find_first_of("<>", pos + 1);
    if (close == std::string::npos) break;
    if (text[close] == '<') {  // "<" with another "<" before any ">": start over there
      pos = close;
      continue;
    }
    std::string_view candidate(text.data() + pos, close + 1 - pos);
    const std::string* value = is_known_placeholder(candidate) ? values.find(candidate) : nullptr;
    // Typed in decomposed form ("tổ hợp" input): the same name after NFC.
    if (!value && may_need_nfc(candidate)) {
      std::string composed = nfc(candidate);
      if (is_known_placeholder(composed)) value = values.find(composed);
    }
    if (value) found.push_back({pos, close + 1, value});
    pos = close + 1;
  }
  return found;
}

std::size_t piece_at(const ParagraphText& pt, std::size_t offset) {
  std::size_t i = 0;
  while (i + 1 < pt.starts.size() && pt.starts[i + 1] <= offset) ++i;
  return i;
}

// Writes `text` into a w:t, splitting at line feeds into w:t, w:br, w:t...
// inside the same run, so every line keeps the run's formatting.
void write_piece(pugi::xml_node t, const std::string& text, const Names& n) {
  t.remove_attribute("xml:space");
  t.append_attribute("xml:space") = "preserve";
  std::size_t nl = text.find('\n');
  if (nl == std::string::npos) {
    t.text().set(text.c_str());
    return;
  }
  t.text().set(text.substr(0, nl).c_str());
  pugi::xml_node after = t;
  std::size_t pos = nl + 1;
  for (;;) {
    pugi::xml_node br = after.parent().insert_child_after(n.br.c_str(), after);
    std::size_t next = text.find('\n', pos);
    std::string line = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    pugi::xml_node line_t = br.parent().insert_child_after(n.t.c_str(), br);
    line_t.append_attribute("xml:space") = "preserve";
    line_t.text().set(line.c_str());
    after = line_t;
    if (next == std::string::npos) break;
    pos = next + 1;
  }
}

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

// Replaces the matches (given left to right) in the paragraph's pieces.
void replace_matches(ParagraphText& pt, const std::vector<Match>& matches,
                     const std::vector<std::string>& replacement, const Names& n) {
  std::vector<std::string> texts;
  texts.reserve(pt.pieces.size());
  for (std::size_t i = 0; i < pt.pieces.size(); ++i) texts.push_back(pt.text.substr(pt.starts[i], pt.lengths[i]));
  std::vector<bool> touched(pt.pieces.size(), false);
  // Right to left, so the offsets of the matches still to do stay valid.
  for (std::size_t m = matches.size(); m-- > 0;) {
    const Match& match = matches[m];
    std::size_t first = piece_at(pt, match.begin);
    for (std::size_t i = first; i < pt.pieces.size() && pt.starts[i] < match.end; ++i) {
      std::size_t from = std::max(match.begin, pt.starts[i]) - pt.starts[i];
      std::size_t to = std::min(match.end - pt.starts[i], pt.lengths[i]);
      if (to < from) to = from;
      texts[i].erase(from, to - from);
      if (i == first) texts[i].insert(from, replacement[m]);
      touched[i] = true;
    }
  }
  for (std::size_t i = 0; i < pt.pieces.size(); ++i)
    if (touched[i]) write_piece(pt.pieces[i], texts[i], n);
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
    if (c != ' ' && c != '\t' && c != stop_mark) return false;
  return true;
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
  void renew(pugi::xml_node copy, const Names& n) {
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
bool fill_paragraph(pugi::xml_node p, const PlaceholderValues& values, const Names& n, ParagraphIds& ids) {
  ParagraphText pt;
  collect(p, n, pt);
  if (pt.text.find('<') == std::string::npos) return false;
  std::vector<Match> matches = find_placeholders(pt.text, values);
  if (matches.empty()) return false;

  std::vector<std::string> replacement;
  for (const Match& m : matches) replacement.push_back(xml_safe(*m.value));

  // A list placeholder alone in its paragraph: one paragraph per person.
  if (matches.size() == 1) {
    const Match& m = matches[0];
    std::string_view name(pt.text.data() + m.begin, m.end - m.begin);
    if (is_list_placeholder(name) && is_blank(std::string_view(pt.text).substr(0, m.begin)) &&
        is_blank(std::string_view(pt.text).substr(m.end))) {
      std::vector<std::string> lines = split_lines(replacement[0]);
      pugi::xml_node after = p;
      for (std::size_t i = 1; i < lines.size(); ++i) {
        pugi::xml_node copy = p.parent().insert_copy_after(p, after);
        ids.renew(copy, n);
        ParagraphText copy_text;
        collect(copy, n, copy_text);
        replace_matches(copy_text, matches, {lines[i]}, n);
        after = copy;
      }
      replace_matches(pt, matches, {lines[0]}, n);
      return true;
    }
  }
  replace_matches(pt, matches, replacement, n);
  return true;
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

Result<FilledPart> fill_part_xml(std::string_view xml, const PlaceholderValues& values) {
  // A placeholder in text is always written "&lt;...": without one there is
  // nothing to fill and the part keeps its bytes. Comments, processing
  // instructions and blank text are kept, so a filled part differs from
  // its template only where values went in.
  if (xml.find("&lt;") == std::string_view::npos) return FilledPart{std::string(xml), false};
  pugi::xml_document doc;
  pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(),
                      pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_comments |
                          pugi::parse_pi,
                      pugi::encoding_utf8);
  if (!parsed) return invalid("Mẫu văn bản bị hỏng: không đọc được nội dung XML của mẫu.");
  Names names(wordml_prefix(doc.document_element()));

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
  for (pugi::xml_node p : paragraphs) changed |= fill_paragraph(p, values, names, ids);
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

Result<std::string> fill_docx(std::string_view docx, const PlaceholderValues& values) {
  // The usual package: copy it entry by entry, deflating only what changed.
  auto rewritten = rewrite_zip(docx, is_fillable_part,
                               [&](std::string_view, std::string_view xml) -> Result<std::optional<std::string>> {
                                 auto part = fill_part_xml(xml, values);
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
    auto part = fill_part_xml(xml, values);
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

}  // namespace docsvc
