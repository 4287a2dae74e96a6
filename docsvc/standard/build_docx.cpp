// Build-time tool: turns the readable sources of the standard templates into
// .docx files, and compiles built files into a C++ source for the program.
//
//   build_docx docx SOURCE.txt OUT.docx
//   build_docx embed OUT.cpp KEY=FILE.docx...
//
// A source is a list of lines, one paragraph or block each (see
// standard/README.md for the directives). The output is WordprocessingML in
// the form of a Vietnamese administrative document: A4, Times New Roman 13,
// margins of 2/1.5/3 cm, the heading table (issuing body and number on the
// left, the national heading and the place and date on the right), the body,
// and the signature table with "Nơi nhận". Entries carry a fixed date so the
// build is reproducible.
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/xml_escape.h"

namespace {

using selvaro::xml_escape;

struct RunStyle {
  bool bold = false;
  bool italic = false;
  int size = 0;  // half-points; 0 keeps the default (13 pt)
};

std::string run(const std::string& text, RunStyle style) {
  std::string rpr;
  if (style.bold) rpr += "<w:b/><w:bCs/>";
  if (style.italic) rpr += "<w:i/><w:iCs/>";
  if (style.size) rpr += "<w:sz w:val=\"" + std::to_string(style.size) + "\"/><w:szCs w:val=\"" +
                         std::to_string(style.size) + "\"/>";
  std::string out = "<w:r>";
  if (!rpr.empty()) out += "<w:rPr>" + rpr + "</w:rPr>";
  out += "<w:t xml:space=\"preserve\">" + xml_escape(text) + "</w:t></w:r>";
  return out;
}

// Text with **bold** stretches.
std::string rich_runs(const std::string& text, RunStyle base) {
  std::string out, current;
  RunStyle style = base;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "**") == 0) {
      if (!current.empty()) out += run(current, style);
      current.clear();
      style.bold = !style.bold;
      ++i;
      continue;
    }
    current += text[i];
  }
  if (!current.empty()) out += run(current, style);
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

std::string centered(const std::string& text, RunStyle style, int after = 0) {
  ParaStyle p;
  p.align = "center";
  p.after = after;
  return paragraph(text.empty() ? "" : rich_runs(text, style), p);
}

// A short rule under the heading lines: a centered paragraph with a bottom border.
std::string rule_paragraph(int width_twips) {
  int indent = (4535 - width_twips) / 2;
  (void)indent;
  return "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"120\"/><w:jc w:val=\"center\"/></w:pPr>"
         "<w:r><w:rPr><w:sz w:val=\"10\"/></w:rPr><w:t>" +
         std::string(width_twips / 110, '_') + "</w:t></w:r></w:p>";
}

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

struct Builder {
  std::string body;
  std::size_t last_paragraph = std::string::npos;  // offset of the last body paragraph

  // The last paragraph above a signature block goes with it to a new page.
  void keep_last_with_next() {
    if (last_paragraph == std::string::npos) return;
    const std::string ppr = "<w:p><w:pPr>";
    if (body.compare(last_paragraph, ppr.size(), ppr) == 0 &&
        body.compare(last_paragraph + ppr.size(), 12, "<w:keepNext/") != 0)
      body.insert(last_paragraph + ppr.size(), "<w:keepNext/>");
  }
  void add_paragraph(const std::string& xml) {
    last_paragraph = body.size();
    body += xml;
  }
  std::string title;  // the document's title, for its properties
  std::string error;
  int line_number = 0;

  void heading(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string left, right;
    std::string number, date;
    bool left_ruled = false;
    for (const auto& [name, text] : items) {
      if (name == "left") left += centered(text, {false, false, 24});
      else if (name == "left*") left += centered(text, {true, false, 24});
      else if (name == "number") number = text;
      else if (name == "date") date = text;
      else error = "unknown heading item " + name;
    }
    if (!left.empty()) {
      left += rule_paragraph(1400);
      left_ruled = true;
    }
    (void)left_ruled;
    if (!number.empty()) left += centered(number, {false, false, 24});
    right += centered("CỘNG HÒA XÃ HỘI CHỦ NGHĨA VIỆT NAM", {true, false, 24});
    right += centered("Độc lập - Tự do - Hạnh phúc", {true, false, 26});
    right += rule_paragraph(2200);
    if (!date.empty()) right += centered(date, {false, true, 26});
    body += table({left, right}, {3686, 5670});
  }

  void signature(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string left, right;
    std::string roles, name, note;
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
        left += paragraph(run(text, {false, false, 22}), p);
      } else if (key == "role") {
        right += centered(text, {true, false, 26});
      } else if (key == "name") {
        name = text;
      } else if (key == "note") {
        note = text;
      } else {
        error = "unknown signature item " + key;
      }
    }
    if (!note.empty()) right += centered(note, {false, true, 24});
    for (int i = 0; i < 3; ++i) right += centered("", {});
    right += centered(name, {true, false, 26});
    keep_last_with_next();
    body += table({left, right}, {4535, 4820}, true);
  }

  // Side-by-side signers of minutes: "col: TITLE | NAME".
  void signers(const std::vector<std::pair<std::string, std::string>>& items) {
    std::vector<std::string> cells;
    for (const auto& [key, text] : items) {
      if (key != "col") {
        error = "unknown signers item " + key;
        continue;
      }
      std::size_t bar = text.find('|');
      std::string titles = trim(text.substr(0, bar));
      std::string name = bar == std::string::npos ? "" : trim(text.substr(bar + 1));
      std::string content;
      std::size_t pos = 0;
      for (;;) {  // "\n" in a title starts a new line
        std::size_t nl = titles.find("\\n", pos);
        content += centered(titles.substr(pos, nl == std::string::npos ? nl : nl - pos), {true, false, 26});
        if (nl == std::string::npos) break;
        pos = nl + 2;
      }
      content += centered("(Ký, ghi rõ họ tên)", {false, true, 24});
      for (int i = 0; i < 3; ++i) content += centered("", {});
      content += centered(name, {true, false, 26});
      cells.push_back(content);
    }
    if (cells.empty()) return;
    std::vector<int> widths(cells.size(), 9355 / static_cast<int>(cells.size()));
    keep_last_with_next();
    body += table(cells, widths, true);
  }

  void line(const std::string& name, const std::string& text) {
    if (name == "title") {
      if (title.empty()) title = text;
      ParaStyle p;
      p.align = "center";
      p.before = 240;
      p.after = 0;
      p.keep_next = true;
      add_paragraph(paragraph(rich_runs(text, {true, false, 28}), p));
    } else if (name == "subtitle") {
      ParaStyle p;
      p.align = "center";
      p.after = 120;
      p.keep_next = true;
      add_paragraph(paragraph(rich_runs(text, {true, false, 26}), p));
    } else if (name == "center") {
      // A centered bold line heads what follows ("QUYẾT ĐỊNH:", an opinion
      // block): never the last line of a page.
      ParaStyle p;
      p.align = "center";
      p.before = 120;
      p.after = 120;
      p.keep_next = true;
      add_paragraph(paragraph(rich_runs(text, {true, false, 26}), p));
    } else if (name == "p") {
      ParaStyle p;
      p.first_line = 567;
      // A paragraph bold throughout is a section heading: it stays with
      // the first lines of its section.
      p.keep_next = text.size() > 4 && text.starts_with("**") && text.ends_with("**") &&
                    text.find("**", 2) == text.size() - 2;
      add_paragraph(paragraph(rich_runs(text, {}), p));
    } else if (name == "line") {
      ParaStyle p;
      p.first_line = 567;
      p.after = 40;
      add_paragraph(paragraph(rich_runs(text, {}), p));
    } else if (name == "italic") {
      ParaStyle p;
      p.first_line = 567;
      add_paragraph(paragraph(rich_runs(text, {false, true, 0}), p));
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
    R"(<Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>)"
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
    R"(</Relationships>)";

const char* const document_rels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target="footer1.xml"/>)"
    R"(</Relationships>)";

const char* const styles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="Times New Roman" w:cs="Times New Roman"/>)"
    R"(<w:sz w:val="26"/><w:szCs w:val="26"/><w:lang w:val="vi-VN" w:eastAsia="en-US" w:bidi="ar-SA"/></w:rPr></w:rPrDefault>)"
    R"(<w:pPrDefault><w:pPr><w:spacing w:after="80" w:line="288" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Footer"><w:name w:val="footer"/><w:basedOn w:val="Normal"/><w:pPr><w:jc w:val="center"/></w:pPr><w:rPr><w:sz w:val="20"/></w:rPr></w:style>)"
    R"(<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/><w:tblPr><w:tblInd w:w="0" w:type="dxa"/>)"
    R"(<w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>)"
    R"(</w:styles>)";

const char* const settings =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:defaultTabStop w:val="720"/><w:characterSpacingControl w:val="doNotCompress"/><w:compat><w:doNotExpandShiftReturn/><w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat>)"
    R"(</w:settings>)";

const char* const footer =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:p><w:pPr><w:pStyle w:val="Footer"/><w:jc w:val="center"/></w:pPr>)"
    R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r>)"
    R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)"
    R"(</w:ftr>)";

std::string document_xml(const std::string& body) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" +
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)" +
         body +
         R"(<w:sectPr><w:footerReference w:type="default" r:id="rId3"/>)"
         R"(<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="850" w:bottom="1134" w:left="1701" )"
         R"(w:header="567" w:footer="567" w:gutter="0"/></w:sectPr></w:body></w:document>)";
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

int build(const std::string& source_path, const std::string& out_path) {
  std::string source;
  if (!read_file(source_path, &source)) {
    std::cerr << "build_docx: cannot read " << source_path << "\n";
    return 1;
  }
  Builder b;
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
      {"word/document.xml", document_xml(b.body)},
      {"word/_rels/document.xml.rels", document_rels},
      {"word/styles.xml", styles},
      {"word/settings.xml", settings},
      {"word/footer1.xml", footer},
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
  if (argc == 4 && std::strcmp(argv[1], "docx") == 0) return build(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "embed") == 0)
    return embed(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  std::cerr << "usage: build_docx docx SOURCE.txt OUT.docx | build_docx embed OUT.cpp KEY=FILE...\n";
  return 2;
}
