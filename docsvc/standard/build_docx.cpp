// Build-time tool: turns the readable sources of the standard templates into
// .docx files, and compiles built files into a C++ source for the program.
//
//   build_docx docx SOURCE.txt LEGAL_BASES.txt OUT.docx
//   build_docx embed OUT.cpp KEY=FILE.docx...
//
// A source is a list of lines, one paragraph or block each (see
// standard/README.md for the directives); the legal bases it cites come from
// the one table of legal_bases.txt. The output is WordprocessingML in the
// form of a Vietnamese administrative document (Decree 30/2020/NĐ-CP): A4,
// Times New Roman 13, margins of 2/1.5/3 cm, the heading table (issuing body
// and number on the left, the national heading and the place and date on
// the right), the title and summary with a short rule under it, the bases,
// the body, and the signature table with "Nơi nhận". Text that depends on
// what the case holds is marked with bookmarks that the filling acts on
// (fill/form_markers.h). Entries carry a fixed date so the build is
// reproducible.
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/xml_escape.h"
#include "fill/document_numbers.h"
#include "fill/written_date.h"

namespace {

using selvaro::xml_escape;

// What a phrase prints when its first placeholder has no data and the
// source names no other text: the paper form's long blank.
const std::string kPhraseBlank = "…………………………";

struct RunStyle {
  bool bold = false;
  bool italic = false;
  int size = 0;  // half-points; 0 keeps the default (13 pt)
};

// One run; the hyphens of document numbers are Word's non-breaking ones.
std::string run(const std::string& text, RunStyle style) {
  std::string rpr;
  if (style.bold) rpr += "<w:b/><w:bCs/>";
  if (style.italic) rpr += "<w:i/><w:iCs/>";
  if (style.size) rpr += "<w:sz w:val=\"" + std::to_string(style.size) + "\"/><w:szCs w:val=\"" +
                         std::to_string(style.size) + "\"/>";
  std::string out = "<w:r>";
  if (!rpr.empty()) out += "<w:rPr>" + rpr + "</w:rPr>";
  const std::string marked = docsvc::with_nonbreaking_hyphens(text);
  const std::string_view nbh = docsvc::kNonBreakingHyphen;
  std::size_t pos = 0;
  for (;;) {
    std::size_t cut = marked.find(nbh, pos);
    std::string part = marked.substr(pos, cut == std::string::npos ? std::string::npos : cut - pos);
    if (!part.empty()) out += "<w:t xml:space=\"preserve\">" + xml_escape(part) + "</w:t>";
    if (cut == std::string::npos) break;
    out += "<w:noBreakHyphen/>";
    pos = cut + nbh.size();
  }
  return out + "</w:r>";
}

// The form's markers (fill/form_markers.h): bookmarks named
// "selvaro_<rule>_<n>" around the text a rule acts on, which Word and
// LibreOffice keep through their saves. An or-phrase's text without data is
// a custom document property of the bookmark's name.
class Markers {
 public:
  // "selvaro_<rule>_<n>", n counting per rule from 1.
  std::string name(const std::string& rule) { return "selvaro_" + rule + "_" + std::to_string(++counts_[rule]); }
  // A group of paragraphs sharing one rule: "selvaro_<rule>_<group>_<n>".
  int group(const std::string& rule) { return ++groups_[rule]; }
  std::string member(const std::string& rule, int group) {
    return "selvaro_" + rule + "_" + std::to_string(group) + "_" + std::to_string(++members_[rule + std::to_string(group)]);
  }

  // Runs inside one paragraph, marked.
  std::string around(const std::string& name, const std::string& runs) {
    std::string id = std::to_string(next_id_++);
    return "<w:bookmarkStart w:id=\"" + id + "\" w:name=\"" + name + "\"/>" + runs + "<w:bookmarkEnd w:id=\"" + id +
           "\"/>";
  }
  // A whole paragraph marked: the bookmark spans its runs.
  std::string paragraph(const std::string& name, const std::string& p) {
    if (p == "<w:p/>") return "<w:p>" + around(name, "") + "</w:p>";
    std::size_t open = p.find("</w:pPr>");
    open = open == std::string::npos ? p.find('>') + 1 : open + 8;
    std::size_t close = p.rfind("</w:p>");
    return p.substr(0, open) + around(name, p.substr(open, close - open)) + p.substr(close);
  }

  void or_text(const std::string& name, const std::string& text) { or_texts_.emplace_back(name, text); }
  const std::vector<std::pair<std::string, std::string>>& or_texts() const { return or_texts_; }

 private:
  int next_id_ = 1;
  std::map<std::string, int> counts_, groups_, members_;
  std::vector<std::pair<std::string, std::string>> or_texts_;
};

Markers markers;

// Text with **bold** stretches, {{Ông (bà) <name>}} honorifics and
// [[phrase|text without data]] phrases.
std::string rich_runs(const std::string& text, RunStyle base, std::string* error) {
  std::string out, current;
  RunStyle style = base;
  auto flush = [&] {
    if (!current.empty()) out += run(current, style);
    current.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "**") == 0) {
      flush();
      style.bold = !style.bold;
      ++i;
      continue;
    }
    if (text.compare(i, 2, "{{") == 0 || text.compare(i, 2, "[[") == 0) {
      const bool honorific = text[i] == '{';
      std::size_t close = text.find(honorific ? "}}" : "]]", i + 2);
      if (close == std::string::npos) {
        *error = std::string("no closing ") + (honorific ? "}}" : "]]");
        return out;
      }
      std::string inner = text.substr(i + 2, close - i - 2);
      flush();
      if (honorific) {
        out += markers.around(markers.name("hon"), rich_runs(inner, style, error));
      } else {
        std::size_t bar = inner.find('|');
        std::string fallback = bar == std::string::npos ? kPhraseBlank : inner.substr(bar + 1);
        std::string name = markers.name("or");
        markers.or_text(name, docsvc::with_nonbreaking_hyphens(fallback));
        out += markers.around(name, rich_runs(inner.substr(0, bar), style, error));
      }
      i = close + 1;
      continue;
    }
    current += text[i];
  }
  flush();
  return out;
}

struct ParaStyle {
  const char* align = "both";
  int first_line = 0;  // twips
  int before = 0, after = 80;
  bool keep_next = false;
};

std::string paragraph(const std::string& runs, ParaStyle p) {
  std::string out = "<w:p><w:pPr>";
  if (p.keep_next) out += "<w:keepNext/>";
  out += "<w:spacing w:before=\"" + std::to_string(p.before) + "\" w:after=\"" + std::to_string(p.after) +
         "\" w:line=\"288\" w:lineRule=\"auto\"/>";
  if (p.first_line) out += "<w:ind w:firstLine=\"" + std::to_string(p.first_line) + "\"/>";
  out += "<w:jc w:val=\"" + std::string(p.align) + "\"/></w:pPr>" + runs + "</w:p>";
  return out;
}

// A short rule: an empty paragraph of a small font with a bottom border,
// `width` twips long and centred in a column `column` twips wide.
std::string rule_paragraph(int width, int column, int after) {
  int indent = (column - width) / 2;
  return "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"auto\"/></w:pBdr>"
         "<w:spacing w:before=\"0\" w:after=\"" +
         std::to_string(after) + "\" w:line=\"120\" w:lineRule=\"exact\"/><w:ind w:left=\"" + std::to_string(indent) +
         "\" w:right=\"" + std::to_string(indent) +
         "\"/><w:jc w:val=\"center\"/><w:rPr><w:sz w:val=\"4\"/><w:szCs w:val=\"4\"/></w:rPr></w:pPr></w:p>";
}

// The text width of the page (A4 less the margins) and the heading's columns.
constexpr int kTextWidth = 9355;
constexpr int kHeadingLeft = 3686, kHeadingRight = 5670;

std::string cell(const std::string& content, int width) {
  return "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/></w:tcPr>" +
         (content.empty() ? "<w:p/>" : content) + "</w:tc>";
}

// A row that never breaks across pages (a signature block stays whole).
std::string table(const std::vector<std::string>& cells, const std::vector<int>& widths, bool whole_row = false) {
  std::string out =
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:jc w:val=\"center\"/><w:tblBorders>"
      "<w:top w:val=\"nil\"/><w:left w:val=\"nil\"/><w:bottom w:val=\"nil\"/><w:right w:val=\"nil\"/>"
      "<w:insideH w:val=\"nil\"/><w:insideV w:val=\"nil\"/></w:tblBorders><w:tblLayout w:type=\"fixed\"/>"
      "<w:tblLook w:val=\"0000\"/></w:tblPr><w:tblGrid>";
  for (int w : widths) out += "<w:gridCol w:w=\"" + std::to_string(w) + "\"/>";
  out += "</w:tblGrid><w:tr>";
  if (whole_row) out += "<w:trPr><w:cantSplit/></w:trPr>";
  for (std::size_t i = 0; i < cells.size(); ++i) out += cell(cells[i], widths[i]);
  out += "</w:tr></w:tbl>";
  return out;
}

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Splits "directive: text" into its parts.
bool directive(const std::string& line, std::string* name, std::string* text) {
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  std::string head = line.substr(0, colon);
  if (head.empty() || head.find(' ') != std::string::npos || head.find('<') != std::string::npos) return false;
  *name = head;
  *text = trim(line.substr(colon + 1));
  return true;
}

// The table of legal bases (legal_bases.txt): one row per text, cited from
// the sources as @{key} (the full citation), @{key:short} (without its
// title) or @{key:ref} (its name alone: "Nghị định số 125/2020/NĐ-CP").
class LegalBases {
 public:
  struct Text {
    std::string kind, number, date, issuer, title;
    std::vector<std::string> amended_by;
  };

  // Reads the table; answers an error text, empty when it is sound.
  std::string load(const std::string& table) {
    std::istringstream lines(table);
    std::string raw;
    int line_number = 0;
    while (std::getline(lines, raw)) {
      ++line_number;
      std::string line = trim(raw);
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> cells;
      std::size_t pos = 0;
      for (;;) {
        std::size_t bar = line.find('|', pos);
        cells.push_back(trim(line.substr(pos, bar == std::string::npos ? bar : bar - pos)));
        if (bar == std::string::npos) break;
        pos = bar + 1;
      }
      std::string where = "legal bases line " + std::to_string(line_number) + ": ";
      if (cells.size() != 7) return where + "7 columns expected";
      Text text{cells[1], cells[2], cells[3], cells[4], cells[5], {}};
      if (!text.date.empty() && docsvc::written_date(text.date).empty()) return where + "not a date: " + text.date;
      for (std::size_t at = 0; !cells[6].empty() && at != std::string::npos;) {
        std::size_t comma = cells[6].find(',', at);
        text.amended_by.push_back(trim(cells[6].substr(at, comma == std::string::npos ? comma : comma - at)));
        at = comma == std::string::npos ? comma : comma + 1;
      }
      if (!texts_.emplace(cells[0], std::move(text)).second) return where + "key given twice: " + cells[0];
    }
    for (const auto& [key, text] : texts_)
      for (const std::string& by : text.amended_by)
        if (!texts_.count(by)) return "legal bases: " + key + " is amended by an unknown key " + by;
    return {};
  }

  // Expands every @{key...} of a source line.
  std::string expand(const std::string& line, std::string* error) const {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
      std::size_t at = line.find("@{", pos);
      if (at == std::string::npos) break;
      std::size_t close = line.find('}', at);
      if (close == std::string::npos) {
        *error = "no closing } after @{";
        return line;
      }
      std::string ref = line.substr(at + 2, close - at - 2);
      std::string form;
      if (std::size_t colon = ref.find(':'); colon != std::string::npos) {
        form = ref.substr(colon + 1);
        ref.resize(colon);
      }
      auto it = texts_.find(ref);
      if (it == texts_.end() || (form != "" && form != "short" && form != "ref")) {
        *error = "unknown legal basis @{" + line.substr(at + 2, close - at - 2) + "}";
        return line;
      }
      out += line.substr(pos, at - pos);
      out += form == "ref" ? name(it->second) : form == "short" ? issued(it->second) : full(it->second);
      pos = close + 1;
    }
    return out + line.substr(pos);
  }

 private:
  static bool is_law(const Text& t) { return t.kind == "Luật"; }

  // "Nghị định số 125/2020/NĐ-CP", "Luật Quản lý thuế".
  static std::string name(const Text& t) {
    if (is_law(t)) return "Luật " + t.title;
    return t.number.empty() ? t.kind + " " + t.title : t.kind + " số " + t.number;
  }

  static std::string number_and_date(const Text& t) {
    std::string out;
    if (!t.number.empty()) out += " số " + t.number;
    if (!t.date.empty()) out += " ngày " + docsvc::written_date(t.date);
    return out;
  }

  // "Thông tư số 80/2021/TT-BTC ngày 29 tháng 9 năm 2021 của Bộ trưởng Bộ Tài chính".
  static std::string issued(const Text& t) {
    if (is_law(t)) return "Luật " + t.title + number_and_date(t);
    std::string out = t.kind + number_and_date(t);
    if (!t.issuer.empty()) out += " của " + t.issuer;
    return out;
  }

  // "Luật số 67/2020/QH14 ngày 13 tháng 11 năm 2020", as an amending text is cited.
  static std::string amending(const Text& t) {
    std::string out = t.kind + number_and_date(t);
    if (!is_law(t) && !t.issuer.empty()) out += " của " + t.issuer;
    return out;
  }

  std::string full(const Text& t) const {
    std::string out = issued(t);
    if (!is_law(t) && !t.title.empty()) out += " " + t.title;
    for (std::size_t i = 0; i < t.amended_by.size(); ++i)
      out += (i == 0 ? ", được sửa đổi, bổ sung bởi " : " và ") + amending(texts_.at(t.amended_by[i]));
    return out;
  }

  std::map<std::string, Text> texts_;
};

struct Builder {
  const LegalBases* bases_table = nullptr;
  std::string body;
  std::size_t last_paragraph = std::string::npos;  // offset of the last body paragraph
  std::string bases;                               // the legal bases being gathered
  int bases_group = 0;                             // their marker group
  std::string title;                               // the document's title, for its properties
  std::string error;
  int line_number = 0;

  // Text with the legal bases it cites written out, as runs.
  std::string runs(const std::string& text, RunStyle style) {
    std::string expanded = bases_table->expand(text, &error);
    return rich_runs(expanded, style, &error);
  }
  std::string centered(const std::string& text, RunStyle style, int after = 0) {
    ParaStyle p;
    p.align = "center";
    p.after = after;
    return paragraph(text.empty() ? "" : runs(text, style), p);
  }

  // The legal bases gathered so far go into the body as one region.
  void close_bases() {
    if (bases.empty()) return;
    body += bases;
    bases.clear();
  }

  // The last paragraph above a signature block goes with it to a new page.
  void keep_last_with_next() {
    if (last_paragraph == std::string::npos) return;
    const std::string ppr = "<w:p><w:pPr>";
    if (body.compare(last_paragraph, ppr.size(), ppr) == 0 &&
        body.compare(last_paragraph + ppr.size(), 12, "<w:keepNext/") != 0)
      body.insert(last_paragraph + ppr.size(), "<w:keepNext/>");
  }
  // A body paragraph; an optional one is printed only when one of its
  // placeholders has the case's data, a basis joins the legal bases.
  void add_paragraph(const std::string& xml, bool optional = false, bool basis = false) {
    if (!basis) close_bases();
    std::string& target = basis ? bases : body;
    std::string chunk = optional ? markers.paragraph(markers.member("if", markers.group("if")), xml) : xml;
    if (basis) {
      if (bases.empty()) bases_group = markers.group("basis");
      chunk = markers.paragraph(markers.member("basis", bases_group), chunk);
    }
    std::size_t at = target.size() + chunk.find("<w:p>");
    target += chunk;
    if (!basis) last_paragraph = at;
  }

  void heading(const std::vector<std::pair<std::string, std::string>>& items) {
    close_bases();
    std::string left, right;
    std::string number, date;
    for (const auto& [name, text] : items) {
      if (name == "left") left += centered(text, {false, false, 24});
      else if (name == "left*") left += centered(text, {true, false, 24});
      else if (name == "number") number = text;
      else if (name == "date") date = text;
      else error = "unknown heading item " + name;
    }
    if (!left.empty()) left += rule_paragraph(1400, kHeadingLeft, 120);
    if (!number.empty()) left += centered(number, {false, false, 24});
    right += centered("CỘNG HÒA XÃ HỘI CHỦ NGHĨA VIỆT NAM", {true, false, 24});
    right += centered("Độc lập - Tự do - Hạnh phúc", {true, false, 26});
    right += rule_paragraph(3120, kHeadingRight, 120);
    if (!date.empty()) right += markers.paragraph(markers.name("date"), centered(date, {false, true, 26}));
    body += table({left, right}, {kHeadingLeft, kHeadingRight});
  }

  void signature(const std::vector<std::pair<std::string, std::string>>& items) {
    close_bases();
    std::string left, right;
    std::string name;
    bool recipients = false;
    for (const auto& [key, text] : items) {
      if (key == "recipient") {
        if (!recipients) {
          ParaStyle p;
          p.align = "left";
          p.after = 0;
          p.before = 120;
          left += paragraph(run("Nơi nhận:", {true, true, 24}), p);
          recipients = true;
        }
        ParaStyle p;
        p.align = "left";
        p.after = 0;
        left += paragraph(runs(text, {false, false, 22}), p);
      } else if (key == "role") {
        right += centered(text, {true, false, 26});
      } else if (key == "name") {
        name = text;
      } else {
        error = "unknown signature item " + key;
      }
    }
    for (int i = 0; i < 4; ++i) right += centered("", {});
    right += centered(name, {true, false, 26});
    keep_last_with_next();
    body += table({left, right}, {4535, 4820}, true);
  }

  // Side-by-side signature places of minutes. "col: TITLE | NOTE" starts a
  // column, "sign: NAME" is a place to sign, "group?: TITLE | NOTE" heads
  // places printed only when one of them has a person; "sign?:" is printed
  // only when the case has that person. `\n` in a title breaks the line.
  void signers(const std::vector<std::pair<std::string, std::string>>& items) {
    close_bases();
    std::vector<std::string> cells;
    int group = 0;  // the optional group the places belong to, 0 for none
    auto heading = [&](const std::string& text, int before) {
      std::size_t bar = text.find('|');
      std::string titles = trim(text.substr(0, bar));
      std::string note = bar == std::string::npos ? "" : trim(text.substr(bar + 1));
      std::vector<std::pair<std::string, RunStyle>> lines;
      std::size_t pos = 0;
      for (;;) {
        std::size_t nl = titles.find("\\n", pos);
        lines.emplace_back(titles.substr(pos, nl == std::string::npos ? nl : nl - pos), RunStyle{true, false, 26});
        if (nl == std::string::npos) break;
        pos = nl + 2;
      }
      if (!note.empty()) lines.emplace_back(note, RunStyle{false, true, 24});
      std::string out;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        ParaStyle p;
        p.align = "center";
        p.after = 0;
        p.before = i == 0 ? before : 0;
        std::string xml = paragraph(runs(lines[i].first, lines[i].second), p);
        out += group ? markers.paragraph(markers.member("if", group), xml) : xml;
      }
      return out;
    };
    for (const auto& [key, text] : items) {
      if (key == "col") {
        group = 0;
        cells.push_back(heading(text, 0));
      } else if (key == "group?" && !cells.empty()) {
        group = markers.group("if");
        cells.back() += heading(text, 360);
      } else if ((key == "sign" || key == "sign?") && !cells.empty()) {
        // Room to sign above the name.
        ParaStyle p;
        p.align = "center";
        p.before = 1300;
        p.after = 0;
        std::string xml = paragraph(runs(text, {true, false, 26}), p);
        if (key == "sign?") xml = markers.paragraph(markers.member("if", markers.group("if")), xml);
        if (group) xml = markers.paragraph(markers.member("if", group), xml);
        cells.back() += xml;
      } else {
        error = "unknown signers item " + key;
        return;
      }
    }
    if (cells.empty()) return;
    std::vector<int> widths(cells.size(), kTextWidth / static_cast<int>(cells.size()));
    keep_last_with_next();
    body += table(cells, widths, true);
  }

  void line(std::string name, const std::string& text) {
    // "line?:", "basis?:": printed only when the case has data for it.
    bool optional = name.size() > 1 && name.back() == '?';
    if (optional) name.pop_back();
    if (optional && name != "line" && name != "basis" && name != "p" && name != "italic") {
      error = "only line, basis, p and italic can be optional";
      return;
    }
    if (name == "title") {
      if (title.empty()) title = text;
      ParaStyle p;
      p.align = "center";
      p.before = 240;
      p.after = 0;
      p.keep_next = true;
      add_paragraph(paragraph(runs(text, {true, false, 28}), p));
    } else if (name == "subtitle") {
      // The summary line, and the short rule under it.
      ParaStyle p;
      p.align = "center";
      p.after = 40;
      p.keep_next = true;
      add_paragraph(paragraph(runs(text, {true, false, 26}), p));
      body += rule_paragraph(2268, kTextWidth, 160);
    } else if (name == "center") {
      // A centered bold line heads what follows ("QUYẾT ĐỊNH:", an opinion
      // block): never the last line of a page.
      ParaStyle p;
      p.align = "center";
      p.before = 120;
      p.after = 120;
      p.keep_next = true;
      add_paragraph(paragraph(runs(text, {true, false, 26}), p));
    } else if (name == "p") {
      ParaStyle p;
      p.first_line = 567;
      // A paragraph bold throughout is a section heading: it stays with
      // the first lines of its section.
      p.keep_next = text.size() > 4 && text.starts_with("**") && text.ends_with("**") &&
                    text.find("**", 2) == text.size() - 2;
      add_paragraph(paragraph(runs(text, {}), p), optional);
    } else if (name == "line") {
      ParaStyle p;
      p.first_line = 567;
      p.after = 40;
      add_paragraph(paragraph(runs(text, {}), p), optional);
    } else if (name == "italic" || name == "basis") {
      ParaStyle p;
      p.first_line = 567;
      p.after = name == "basis" ? 40 : 80;
      add_paragraph(paragraph(runs(text, {false, true, 0}), p), optional, name == "basis");
    } else if (name == "dots") {
      // One line of dots to write on by hand, as long as the text width.
      ParaStyle p;
      p.align = "left";
      p.after = 40;
      std::string dots;
      for (int i = 0; i < 34; ++i) dots += "…";
      add_paragraph(paragraph(run(dots, {}), p));
    } else if (name == "blank") {
      add_paragraph("<w:p/>");
    } else {
      error = "unknown directive " + name;
    }
  }
};

const char* const content_types =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)"
    R"(<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>)"
    R"(<Override PartName="/word/header2.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>)"
    R"(<Override PartName="/docProps/custom.xml" ContentType="application/vnd.openxmlformats-officedocument.custom-properties+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
    R"(</Types>)";

const char* const package_rels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
    R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties" Target="docProps/custom.xml"/>)"
    R"(</Relationships>)";

const char* const document_rels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>)"
    R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header2.xml"/>)"
    R"(</Relationships>)";

const char* const styles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="Times New Roman" w:cs="Times New Roman"/>)"
    R"(<w:sz w:val="26"/><w:szCs w:val="26"/><w:lang w:val="vi-VN" w:eastAsia="en-US" w:bidi="ar-SA"/></w:rPr></w:rPrDefault>)"
    R"(<w:pPrDefault><w:pPr><w:spacing w:after="80" w:line="288" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Header"><w:name w:val="header"/><w:basedOn w:val="Normal"/><w:pPr><w:spacing w:after="0"/><w:jc w:val="center"/></w:pPr></w:style>)"
    R"(<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/><w:tblPr><w:tblInd w:w="0" w:type="dxa"/>)"
    R"(<w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>)"
    R"(</w:styles>)";

const char* const settings =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:defaultTabStop w:val="720"/><w:characterSpacingControl w:val="doNotCompress"/><w:compat><w:doNotExpandShiftReturn/><w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat>)"
    R"(</w:settings>)";

// The page number, centred in the top margin from the second page on
// (Decree 30/2020/NĐ-CP); the first page's header is empty.
const char* const page_number_header =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:p><w:pPr><w:pStyle w:val="Header"/><w:jc w:val="center"/></w:pPr>)"
    R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r>)"
    R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>2</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)"
    R"(</w:hdr>)";

const char* const first_page_header =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:pPr><w:pStyle w:val="Header"/></w:pPr></w:p></w:hdr>)";

// The or-phrases' texts without data, one custom property each.
std::string custom_xml(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::string out = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" +
                    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" )"
                    R"(xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)";
  int pid = 2;
  for (const auto& [name, text] : texts)
    out += R"(<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid=")" + std::to_string(pid++) + R"(" name=")" +
           name + R"("><vt:lpwstr>)" + xml_escape(text) + "</vt:lpwstr></property>";
  return out + "</Properties>";
}

std::string document_xml(const std::string& body) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" +
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)" +
         body +
         R"(<w:sectPr><w:headerReference w:type="default" r:id="rId3"/><w:headerReference w:type="first" r:id="rId4"/>)"
         R"(<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="850" w:bottom="1134" w:left="1701" )"
         R"(w:header="567" w:footer="567" w:gutter="0"/><w:titlePg/></w:sectPr></w:body></w:document>)";
}

std::string core_xml(const std::string& title) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" +
         R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
         R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
         R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>)" +
         xml_escape(title) +
         R"(</dc:title><dc:language>vi-VN</dc:language>)"
         R"(<dcterms:created xsi:type="dcterms:W3CDTF">2026-01-01T00:00:00Z</dcterms:created></cp:coreProperties>)";
}

const char* const app_xml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>selvaro-docsvc</Application></Properties>)";

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

int build(const std::string& source_path, const std::string& bases_path, const std::string& out_path) {
  std::string source, bases_table;
  if (!read_file(source_path, &source) || !read_file(bases_path, &bases_table)) {
    std::cerr << "build_docx: cannot read " << source_path << " or " << bases_path << "\n";
    return 1;
  }
  LegalBases legal_bases;
  if (std::string problem = legal_bases.load(bases_table); !problem.empty()) {
    std::cerr << bases_path << ": " << problem << "\n";
    return 1;
  }
  Builder b;
  b.bases_table = &legal_bases;
  std::istringstream lines(source);
  std::string raw;
  std::string block;  // "heading", "sign", "signers" while inside one
  std::vector<std::pair<std::string, std::string>> items;
  while (std::getline(lines, raw)) {
    ++b.line_number;
    std::string text = trim(raw);
    if (text.empty() || text[0] == '#') continue;
    if (text[0] == '@') {
      if (text == "@end") {
        if (block == "heading") b.heading(items);
        else if (block == "sign") b.signature(items);
        else if (block == "signers") b.signers(items);
        else b.error = "@end without a block";
        block.clear();
        items.clear();
      } else {
        block = text.substr(1);
      }
    } else {
      std::string name, value;
      if (!directive(text, &name, &value)) b.error = "not a directive: " + text;
      else if (!block.empty()) items.emplace_back(name, value);
      else b.line(name, value);
    }
    if (!b.error.empty()) {
      std::cerr << source_path << ":" << b.line_number << ": " << b.error << "\n";
      return 1;
    }
  }

  b.close_bases();
  if (!block.empty()) {
    std::cerr << source_path << ": @" << block << " without @end\n";
    return 1;
  }

  int err = 0;
  zip_t* za = zip_open(out_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) {
    std::cerr << "build_docx: cannot create " << out_path << "\n";
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml", content_types},
      {"_rels/.rels", package_rels},
      {"docProps/core.xml", core_xml(b.title)},
      {"docProps/app.xml", app_xml},
      // Before the body: the filling reads the or-phrases' texts on its way.
      {"docProps/custom.xml", custom_xml(markers.or_texts())},
      {"word/document.xml", document_xml(b.body)},
      {"word/_rels/document.xml.rels", document_rels},
      {"word/styles.xml", styles},
      {"word/settings.xml", settings},
      {"word/header1.xml", page_number_header},
      {"word/header2.xml", first_page_header},
  };
  // libzip reads the sources when the archive is closed: keep the texts alive.
  for (const auto& [name, data] : parts) {
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(src);
      std::cerr << "build_docx: " << zip_strerror(za) << "\n";
      return 1;
    }
    zip_set_file_compression(za, index, ZIP_CM_DEFLATE, 9);
    zip_file_set_mtime(za, index, 1767225600, 0);  // 2026-01-01
  }
  if (zip_close(za) != 0) {
    std::cerr << "build_docx: " << zip_strerror(za) << "\n";
    return 1;
  }
  return 0;
}

int embed(const std::string& out_path, const std::vector<std::string>& pairs) {
  std::ostringstream out;
  out << "// Generated by build_docx from docsvc/standard; do not edit.\n"
         "#include <string_view>\n\nnamespace docsvc {\n\nnamespace {\n";
  std::vector<std::pair<std::string, std::size_t>> entries;
  int n = 0;
  for (const std::string& pair : pairs) {
    std::size_t eq = pair.find('=');
    std::string key = pair.substr(0, eq), path = pair.substr(eq + 1);
    std::string data;
    if (eq == std::string::npos || !read_file(path, &data)) {
      std::cerr << "build_docx: cannot read " << path << "\n";
      return 1;
    }
    out << "const unsigned char file_" << n << "[] = {";
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (i % 24 == 0) out << "\n";
      out << static_cast<int>(static_cast<unsigned char>(data[i])) << ",";
    }
    out << "};\n";
    entries.emplace_back(key, data.size());
    ++n;
  }
  out << "\n}  // namespace\n\nstd::string_view standard_docx(std::string_view key) {\n";
  for (int i = 0; i < n; ++i)
    out << "  if (key == \"" << entries[i].first << "\") return {reinterpret_cast<const char*>(file_" << i
        << "), " << entries[i].second << "};\n";
  out << "  return {};\n}\n\n}  // namespace docsvc\n";
  std::ofstream file(out_path, std::ios::binary);
  file << out.str();
  return file ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "docx") == 0) return build(argv[2], argv[3], argv[4]);
  if (argc >= 3 && std::strcmp(argv[1], "embed") == 0)
    return embed(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  std::cerr << "usage: build_docx docx SOURCE.txt LEGAL_BASES.txt OUT.docx | build_docx embed OUT.cpp KEY=FILE...\n";
  return 2;
}
