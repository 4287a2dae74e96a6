// Filling WordprocessingML: placeholders whole and split by Word, tables,
// headers and footers, line breaks, escaping, list paragraphs, text kept.
#include "fill/docx_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <zip.h>
#include <nlohmann/json.hpp>

#include "fill/case_values.h"
#include "docx_fixture.h"
#include "fill/placeholder_table.h"

namespace {

using namespace testing_docx;
using docsvc::PlaceholderValues;

std::string r(const std::string& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
std::string rb(const std::string& text) {
  return "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
std::string p(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
const std::string proof_start = "<w:proofErr w:type=\"spellStart\"/>";
const std::string proof_end = "<w:proofErr w:type=\"spellEnd\"/>";

PlaceholderValues values() {
  PlaceholderValues v;
  v.values["<tên_công_ty>"] = "Công ty Đông Á";
  v.values["<mã_số_thuế>"] = "0301234567";
  v.values["<địa_chỉ>"] = "Số 1 & 2 \"Lê Lợi\" <Quận 1>";
  v.values["<căn_cứ_đặc_thù>"] = "+ Dòng một;\n+ Dòng hai.";
  v.values["<ngân_hàng>"] = "Ngân\x01 hàng\r\nchi nhánh\x0b 1\rhết";
  v.values["<danh_sách_đoàn>"] = "1. Ông A – Trưởng đoàn;\n2. Bà B – Thành viên;\n3. Ông C – Thành viên.";
  return v;
}

std::vector<std::string> fill_body(const std::string& body, const PlaceholderValues& v = values()) {
  auto filled = docsvc::fill_part_xml(document_part(body), v);
  EXPECT_TRUE(filled.ok());
  if (!filled.ok()) return {};
  return paragraph_texts(filled->xml);
}

struct FillCase {
  const char* name;
  std::string body;
  std::vector<std::string> paragraphs;
};

TEST(DocxFill, PlaceholdersAreFoundWhereverWordSplitTheirText) {
  const FillCase cases[] = {
      {"whole", p(r("Tên: &lt;tên_công_ty&gt;.")), {"Tên: Công ty Đông Á."}},
      {"split in two runs", p(r("Tên: &lt;tên_công") + r("_ty&gt;.")), {"Tên: Công ty Đông Á."}},
      {"split in three runs", p(r("&lt;tên") + r("_công_") + r("ty&gt;")), {"Công ty Đông Á"}},
      {"brackets alone in runs", p(r("&lt;") + r("mã_số_thuế") + r("&gt;")), {"0301234567"}},
      {"split across a bold change", p(r("MST &lt;mã_số_") + rb("thuế&gt;") + r(" hết")), {"MST 0301234567 hết"}},
      {"next to proofErr marks",
       p(r("Ông ") + proof_start + r("&lt;tên_công_ty") + proof_end + r("&gt;") + r(" ký")), {"Ông Công ty Đông Á ký"}},
      {"two in one run", p(r("&lt;tên_công_ty&gt; – &lt;mã_số_thuế&gt;")), {"Công ty Đông Á – 0301234567"}},
      {"in a table cell",
       "<w:tbl><w:tr><w:tc>" + p(r("MST: &lt;mã_số_") + r("thuế&gt;")) + "</w:tc></w:tr></w:tbl>",
       {"MST: 0301234567"}},
      {"value with ampersand, angle brackets and quotes", p(r("&lt;địa_chỉ&gt;")),
       {"Số 1 & 2 \"Lê Lợi\" <Quận 1>"}},
      {"multi-line value becomes line breaks", p(r("Căn cứ: &lt;căn_cứ_đặc_thù&gt; hết")),
       {"Căn cứ: + Dòng một;\n+ Dòng hai. hết"}},
      {"control characters dropped, CR LF and CR become breaks", p(r("&lt;ngân_hàng&gt;")),
       {"Ngân hàng\nchi nhánh 1\nhết"}},
      {"list inline stays one paragraph", p(r("Đoàn: &lt;danh_sách_đoàn&gt;")),
       {"Đoàn: 1. Ông A – Trưởng đoàn;\n2. Bà B – Thành viên;\n3. Ông C – Thành viên."}},
      {"list alone repeats its paragraph", p(r("&lt;danh_sách_") + r("đoàn&gt;")) + p(r("Sau.")),
       {"1. Ông A – Trưởng đoàn;", "2. Bà B – Thành viên;", "3. Ông C – Thành viên.", "Sau."}},
      {"legal bases alone repeat their paragraph", p(r("&lt;căn_cứ_đặc_thù&gt;")),
       {"+ Dòng một;", "+ Dòng hai."}},
      {"list alone with blanks around repeats too", p(r("  &lt;danh_sách_đoàn&gt; ")),
       {"  1. Ông A – Trưởng đoàn; ", "  2. Bà B – Thành viên; ", "  3. Ông C – Thành viên. "}},
      {"placeholder without data stays", p(r("Số QĐ: &lt;số_qđ_kt&gt;")), {"Số QĐ: <số_qđ_kt>"}},
      {"unknown name stays", p(r("&lt;tên_cong_ty&gt; và &lt;tên_công_ty&gt;")), {"<tên_cong_ty> và Công ty Đông Á"}},
      {"prose with < and > stays", p(r("x &lt; 5 và y &gt; 3")), {"x < 5 và y > 3"}},
      {"a < before the placeholder", p(r("a &lt; b, &lt;mã_số_thuế&gt;")), {"a < b, 0301234567"}},
      // "tổ hợp" input: base letters followed by combining marks.
      {"typed decomposed", p(r("Tên: &lt;te\xCC\x82n_co\xCC\x82ng_ty&gt;.")), {"Tên: Công ty Đông Á."}},
      {"typed decomposed and split by Word", p(r("&lt;ma\xCC\x83_so\xCC\x82\xCC\x81_") + r("thue\xCC\x82\xCC\x81&gt;")),
       {"0301234567"}},
      {"decomposed but unknown stays as typed", p(r("&lt;te\xCC\x82n_co\xCC\x82ng&gt;")),
       {"<te\xCC\x82n_co\xCC\x82ng>"}},
      {"a tab between the halves breaks it", p(r("&lt;tên_công") + "<w:r><w:tab/></w:r>" + r("_ty&gt;")),
       {"<tên_công\t_ty>"}},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fill_body(c.body), c.paragraphs);
  }
}

TEST(DocxFill, AParagraphNestedFarDeeperThanWordWritesIsFilledWithoutRecursing) {
  // 200,000 levels: a recursive walk of the paragraph would overflow the stack.
  constexpr int levels = 200000;
  std::string open, close;
  for (int i = 0; i < levels; ++i) open += "<w:smartTag>", close += "</w:smartTag>";
  std::string part = document_part(p(open + r("MST &lt;mã_số_thuế&gt;") + close));
  auto filled = docsvc::fill_part_xml(part, values());
  ASSERT_TRUE(filled.ok());
  EXPECT_TRUE(filled->changed);
  EXPECT_NE(filled->xml.find("MST 0301234567"), std::string::npos);
  EXPECT_EQ(filled->xml.find("&lt;mã_số_thuế&gt;"), std::string::npos);
}

TEST(DocxFill, RepeatedListParagraphsGetTheirOwnParagraphIdsAndNoCopiedBookmarks) {
  const std::string w14 = "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";
  std::string part = "<w:document " + std::string(ns) + " " + w14 + "><w:body>" +
                     "<w:p w14:paraId=\"10000001\" w14:textId=\"77777777\"><w:bookmarkStart w:id=\"0\" w:name=\"doan\"/>" +
                     r("&lt;danh_sách_đoàn&gt;") + "<w:bookmarkEnd w:id=\"0\"/></w:p>" +
                     "<w:p w14:paraId=\"10000002\" w14:textId=\"77777778\">" + r("Sau.") + "</w:p></w:body></w:document>";
  auto filled = docsvc::fill_part_xml(part, values());
  ASSERT_TRUE(filled.ok());
  EXPECT_EQ(paragraph_texts(filled->xml),
            (std::vector<std::string>{"1. Ông A – Trưởng đoàn;", "2. Bà B – Thành viên;", "3. Ông C – Thành viên.", "Sau."}));
  std::vector<std::string> ids;
  for (const char* attribute : {"w14:paraId=\"", "w14:textId=\""}) {
    for (std::size_t at = filled->xml.find(attribute); at != std::string::npos; at = filled->xml.find(attribute, at + 1)) {
      std::size_t start = at + std::strlen(attribute);
      std::string id = filled->xml.substr(start, filled->xml.find('"', start) - start);
      EXPECT_EQ(id.size(), 8u) << id;
      EXPECT_LT(std::stoul(id, nullptr, 16), 0x80000000UL) << id;
      ids.push_back(id);
    }
  }
  EXPECT_EQ(ids.size(), 8u);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << filled->xml;
  // The bookmark stays once, on the first paragraph.
  std::size_t first = filled->xml.find("w:name=\"doan\"");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(filled->xml.find("w:name=\"doan\"", first + 1), std::string::npos) << filled->xml;
  EXPECT_EQ(filled->xml.find("<w:bookmarkEnd"), filled->xml.rfind("<w:bookmarkEnd"));
}

// A list placed in a paragraph that Word numbers itself (w:numPr in its
// properties, as Word writes a numbered or bulleted paragraph): each line
// is one numbered paragraph without the list's own "1. " or "+ ".
TEST(DocxFill, AListInANumberedParagraphRepeatsItWithoutItsOwnNumbers) {
  auto numbered = [](const std::string& runs, const char* num_id) {
    return "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" +
           std::string(num_id) + "\"/></w:numPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>" + runs + "</w:p>";
  };
  const FillCase cases[] = {
      {"numbered team list", numbered(r("&lt;danh_sách_") + proof_start + r("đoàn&gt;") + proof_end, "3"),
       {"Ông A – Trưởng đoàn;", "Bà B – Thành viên;", "Ông C – Thành viên."}},
      {"bulleted legal bases", numbered(r("&lt;căn_cứ_đặc_thù&gt;"), "5"), {"Dòng một;", "Dòng hai."}},
      {"numbering taken away keeps the list's numbers", numbered(r("&lt;danh_sách_đoàn&gt;"), "0"),
       {"1. Ông A – Trưởng đoàn;", "2. Bà B – Thành viên;", "3. Ông C – Thành viên."}},
      {"inline in a numbered paragraph stays one paragraph", numbered(r("Đoàn: &lt;danh_sách_đoàn&gt;"), "3"),
       {"Đoàn: 1. Ông A – Trưởng đoàn;\n2. Bà B – Thành viên;\n3. Ông C – Thành viên."}},
  };
  PlaceholderValues v = values();
  v.values["<căn_cứ_đặc_thù>"] = "+ Dòng một;\n+ Dòng hai.";
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto filled = docsvc::fill_part_xml(document_part(c.body), v);
    ASSERT_TRUE(filled.ok());
    EXPECT_EQ(paragraph_texts(filled->xml), c.paragraphs);
    // Every repeated paragraph is numbered as the one it copies.
    std::size_t numbered_paragraphs = 0;
    for (std::size_t at = filled->xml.find("<w:numPr>"); at != std::string::npos; at = filled->xml.find("<w:numPr>", at + 1))
      ++numbered_paragraphs;
    EXPECT_EQ(numbered_paragraphs, c.paragraphs.size());
  }
}

// The content controls of the standard templates act only on a standard
// template's values; in the user's own templates they stay as they are.
TEST(DocxFill, FormRegionsActOnlyForAStandardTemplate) {
  auto control = [](const std::string& tag, const std::string& content) {
    return "<w:sdt><w:sdtPr><w:tag w:val=\"" + tag + "\"/></w:sdtPr><w:sdtContent>" + content + "</w:sdtContent></w:sdt>";
  };
  std::string body = control("selvaro.if-data", p(r("Đại diện 2: &lt;tên_người_đại_diện_2&gt;"))) +
                     p(r("Số: ") + control("selvaro.or:    /QĐ-X", r("&lt;số_qđ_kt&gt;"))) +
                     p(control("selvaro.honorific", r("Ông (bà) &lt;tên_người_đại_diện_1&gt;")));
  nlohmann::json h = {{"dd1", {{"ten", "Ngô F"}, {"gioi_tinh", "Bà"}}}};
  auto user = docsvc::fill_part_xml(document_part(body), docsvc::case_values(h));
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(paragraph_texts(user->xml),
            (std::vector<std::string>{"Đại diện 2: <tên_người_đại_diện_2>", "Số: <số_qđ_kt>", "Ông (bà) Ngô F"}));
  EXPECT_NE(user->xml.find("selvaro.if-data"), std::string::npos);
  auto form = docsvc::fill_part_xml(document_part(body), docsvc::case_values(h, docsvc::MissingValues::paper_blank));
  ASSERT_TRUE(form.ok());
  EXPECT_EQ(paragraph_texts(form->xml), (std::vector<std::string>{"Số:     /QĐ-X", "Bà Ngô F"}));
  EXPECT_EQ(form->xml.find("<w:sdt"), std::string::npos) << form->xml;
}

// The bookmarks a word processor keeps mark the same rules: a phrase between
// a bookmark's ends, a paragraph holding one; the paragraphs of one group go
// together; an or-phrase's text without data is the package's property of
// the bookmark's name. A phrase whose ends no longer share a paragraph level
// acts no more, and every marker is taken out.
TEST(DocxFill, BookmarkMarkersActAsTheFormsRules) {
  int id = 0;
  auto mark = [&](const std::string& name, const std::string& content) {
    std::string n = std::to_string(++id);
    return "<w:bookmarkStart w:id=\"" + n + "\" w:name=\"" + name + "\"/>" + content + "<w:bookmarkEnd w:id=\"" + n +
           "\"/>";
  };
  std::string body =
      p(mark("selvaro_if_1_1", r("Đại diện 2: &lt;tên_người_đại_diện_2&gt;"))) +
      p(r("Số: ") + mark("selvaro_or_1", r("&lt;số_qđ_kt&gt;"))) +
      p(r("- ") + mark("selvaro_hon_1", r("Ông (bà) &lt;tên_người_đại_diện_1&gt;")) + r("; chức vụ")) +
      p(mark("selvaro_if_2_1", r("THÀNH VIÊN"))) + p(mark("selvaro_if_2_2", r(""))) +
      p(mark("selvaro_if_2_3", r("&lt;thành_viên_1&gt;"))) +
      p(mark("selvaro_basis_1_1", r("Căn cứ A."))) + p(mark("selvaro_basis_1_2", r("Căn cứ &lt;số_qđ_gs&gt;;"))) +
      // A phrase whose end went into another run level: no rule.
      p("<w:bookmarkStart w:id=\"90\" w:name=\"selvaro_hon_2\"/>" + r("Ông (bà) ") +
        "<w:hyperlink>" + r("&lt;tên_người_đại_diện_1&gt;") + "<w:bookmarkEnd w:id=\"90\"/></w:hyperlink>") +
      p("<w:bookmarkStart w:id=\"91\" w:name=\"_GoBack\"/><w:bookmarkEnd w:id=\"91\"/>" + r("Hết.")) +
      // One group's paragraphs moved into two cells of a row: no region.
      "<w:tbl><w:tr><w:tc>" + p(mark("selvaro_if_7_1", r("Ô một"))) + "</w:tc><w:tc>" +
      p(mark("selvaro_if_7_2", r("&lt;tên_người_đại_diện_2&gt;"))) + "</w:tc></w:tr></w:tbl>" +
      // A cell whose only paragraph is dropped keeps an empty one.
      "<w:tbl><w:tr><w:tc>" + p(mark("selvaro_if_8_1", r("&lt;phó_đoàn&gt;"))) + "</w:tc></w:tr></w:tbl>";
  nlohmann::json h = {{"dd1", {{"ten", "Ngô F"}, {"gioi_tinh", "Bà"}}}, {"so_qd_gs", "457/QĐ-OLT"}};
  const docsvc::FormTexts texts = {{"selvaro_or_1", "       /QĐ-OLT"}};
  auto form = docsvc::fill_part_xml(document_part(body), docsvc::case_values(h, docsvc::MissingValues::paper_blank), texts);
  ASSERT_TRUE(form.ok());
  EXPECT_EQ(paragraph_texts(form->xml),
            (std::vector<std::string>{"Số:        /QĐ-OLT", "- Bà Ngô F; chức vụ", "Căn cứ A;", "Căn cứ 457/QĐ-OLT.",
                                      "Ông (bà) Ngô F", "Hết.", "Ô một", "………………", ""}));
  EXPECT_EQ(form->xml.find("selvaro"), std::string::npos) << form->xml;
  EXPECT_NE(form->xml.find("_GoBack"), std::string::npos) << "another bookmark stays";
  EXPECT_NE(form->xml.find("<w:tc><w:p/></w:tc>"), std::string::npos) << form->xml;

  // With a team member, the group prints whole; without the or-text, the
  // phrase's blank.
  h["members"] = nlohmann::json::array({{{"ten", "Lê D"}, {"vai_tro", "Thành viên"}}});
  form = docsvc::fill_part_xml(document_part(body), docsvc::case_values(h, docsvc::MissingValues::paper_blank));
  ASSERT_TRUE(form.ok());
  std::vector<std::string> texts_with_member = paragraph_texts(form->xml);
  ASSERT_GE(texts_with_member.size(), 5u);
  EXPECT_EQ(texts_with_member[0], "Số: …………………………");
  EXPECT_EQ(std::vector<std::string>(texts_with_member.begin() + 2, texts_with_member.begin() + 5),
            (std::vector<std::string>{"THÀNH VIÊN", "", "Lê D"}));
}

// A template is filled as a form when it carries the form's markers, be it
// the user's own; without them a placeholder the case has no data for stays.
TEST(DocxFill, ACaseFillsATemplateAsAFormWhenItCarriesTheMarkers) {
  const nlohmann::json h = {{"dd1", {{"ten", "Hồ Thị Thu"}, {"gioi_tinh", "Bà"}}}};
  const std::string plain = p(r("- Ông (bà) &lt;tên_người_đại_diện_1&gt;")) +
                            p(r("- Ông (bà) &lt;tên_người_đại_diện_2&gt;; số &lt;số_qđ_kt&gt;"));
  const std::string marked =
      p(r("- ") + "<w:bookmarkStart w:id=\"1\" w:name=\"selvaro_hon_1\"/>" + r("Ông (bà) &lt;tên_người_đại_diện_1&gt;") +
        "<w:bookmarkEnd w:id=\"1\"/>") +
      p("<w:bookmarkStart w:id=\"2\" w:name=\"selvaro_if_1_1\"/>" +
        r("- Ông (bà) &lt;tên_người_đại_diện_2&gt;; số &lt;số_qđ_kt&gt;") + "<w:bookmarkEnd w:id=\"2\"/>") +
      p(r("Số: &lt;số_qđ_kt&gt;"));
  struct Case {
    const char* what;
    std::string body;
    bool standard;
    std::vector<std::string> paragraphs;
  };
  const std::vector<Case> cases = {
      {"an own template without markers", plain, false,
       {"- Ông (bà) Hồ Thị Thu", "- Ông (bà) <tên_người_đại_diện_2>; số <số_qđ_kt>"}},
      {"an own template made from a form", marked, false, {"- Bà Hồ Thị Thu", "Số: …………"}},
      {"a standard template", plain, true, {"- Ông (bà) Hồ Thị Thu", "- Ông (bà) ………………; số …………"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto filled = docsvc::fill_case_docx(testing_docx::docx_with_body(c.body), h, c.standard);
    ASSERT_TRUE(filled.ok());
    EXPECT_EQ(paragraph_texts(testing_docx::read_entry(*filled, "word/document.xml")), c.paragraphs);
  }
}

// A crafted template with thousands of overlapping markers is filled as
// typed, its rules left alone, and soon.
TEST(DocxFill, ATemplateWithMoreMarkersThanAFormHasIsFilledWithoutThem) {
  std::string runs;
  for (int i = 1; i <= 3000; ++i)
    runs += "<w:bookmarkStart w:id=\"" + std::to_string(i) + "\" w:name=\"selvaro_if_" + std::to_string(i) + "_1\"/>";
  runs += r("Đại diện 2: &lt;tên_người_đại_diện_2&gt;");
  for (int i = 1; i <= 3000; ++i) runs += "<w:bookmarkEnd w:id=\"" + std::to_string(i) + "\"/>";
  std::string body;
  for (int i = 0; i < 20; ++i) body += p(runs);
  auto form = docsvc::fill_part_xml(document_part(body), docsvc::case_values({}, docsvc::MissingValues::paper_blank));
  ASSERT_TRUE(form.ok());
  EXPECT_EQ(paragraph_texts(form->xml), std::vector<std::string>(20, "Đại diện 2: ………………"));
}

TEST(DocxFill, ValueTakesTheFormattingOfTheRunWherePlaceholderStarts) {
  auto filled = docsvc::fill_part_xml(document_part(p(rb("&lt;mã_số_") + r("thuế&gt;") + r(" x"))), values());
  ASSERT_TRUE(filled.ok());
  // The bold run carries the whole value; the plain run is left empty.
  EXPECT_NE(filled->xml.find("<w:b/></w:rPr><w:t xml:space=\"preserve\">0301234567</w:t>"), std::string::npos)
      << filled->xml;
}

TEST(DocxFill, ValuesAreEscapedInTheXml) {
  auto filled = docsvc::fill_part_xml(document_part(p(r("&lt;địa_chỉ&gt;"))), values());
  ASSERT_TRUE(filled.ok());
  EXPECT_NE(filled->xml.find("Số 1 &amp; 2 \"Lê Lợi\" &lt;Quận 1&gt;"), std::string::npos) << filled->xml;
}

TEST(DocxFill, CommentsInstructionsAndBlankTextSurviveAFill) {
  std::string part = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<?mso-application progid=\"Word.Document\"?>"
                     "<w:document " + std::string(ns) + "><!-- ghi chú --><w:body>" +
                     p(r("&lt;mã_số_thuế&gt;") + "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>") + "</w:body></w:document>";
  auto filled = docsvc::fill_part_xml(part, values());
  ASSERT_TRUE(filled.ok());
  EXPECT_NE(filled->xml.find("<?mso-application progid=\"Word.Document\"?>"), std::string::npos) << filled->xml;
  EXPECT_NE(filled->xml.find("<!-- ghi chú -->"), std::string::npos);
  EXPECT_NE(filled->xml.find("standalone=\"yes\""), std::string::npos);
  EXPECT_EQ(paragraph_texts(filled->xml), std::vector<std::string>{"0301234567 "});
}

TEST(DocxFill, PartWithoutPlaceholdersIsLeftByteForByte) {
  std::string part = document_part(p(r("x &lt; 5")));
  auto filled = docsvc::fill_part_xml(part, values());
  ASSERT_TRUE(filled.ok());
  EXPECT_FALSE(filled->changed);
  EXPECT_EQ(filled->xml, part);
}

TEST(DocxFill, BrokenXmlIsRefused) {
  auto filled = docsvc::fill_part_xml("<w:document " + std::string(ns) + "><w:p>&lt;x", values());
  EXPECT_FALSE(filled.ok());
}

TEST(DocxFill, HeadersAndFootersAreFilledAndOtherEntriesKeepTheirCompressedBytes) {
  std::string image(4096, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7919) % 251);
  std::string styles = std::string("<w:styles ") + ns + "><!-- &lt;tên_công_ty&gt; --></w:styles>";
  std::string docx = make_docx({
      {"[Content_Types].xml", "<Types/>"},
      {"word/document.xml", document_part(p(r("&lt;tên_công_ty&gt;")))},
      {"word/header1.xml", std::string("<w:hdr ") + ns + ">" + p(r("MST &lt;mã_số") + r("_thuế&gt;")) + "</w:hdr>"},
      {"word/footer2.xml", std::string("<w:ftr ") + ns + ">" + p(r("&lt;tên_công_ty&gt;")) + "</w:ftr>"},
      {"word/styles.xml", styles},
      {"word/media/image1.bin", image},
  });
  auto filled = docsvc::fill_docx(docx, values());
  ASSERT_TRUE(filled.ok());
  EXPECT_EQ(paragraph_texts(read_entry(*filled, "word/document.xml")), std::vector<std::string>{"Công ty Đông Á"});
  EXPECT_EQ(paragraph_texts(read_entry(*filled, "word/header1.xml")), std::vector<std::string>{"MST 0301234567"});
  EXPECT_EQ(paragraph_texts(read_entry(*filled, "word/footer2.xml")), std::vector<std::string>{"Công ty Đông Á"});
  for (const char* name : {"word/styles.xml", "word/media/image1.bin", "[Content_Types].xml"}) {
    SCOPED_TRACE(name);
    RawEntry before = read_raw_entry(docx, name), after = read_raw_entry(*filled, name);
    ASSERT_FALSE(before.compressed.empty());
    EXPECT_EQ(before.method, after.method);
    EXPECT_EQ(before.crc, after.crc);
    EXPECT_EQ(before.compressed, after.compressed);
  }
}

TEST(DocxFill, PackageWithNothingToFillComesBackUnchanged) {
  std::string docx = docx_with_body(p(r("Không có gì để điền")));
  auto filled = docsvc::fill_docx(docx, values());
  ASSERT_TRUE(filled.ok());
  EXPECT_EQ(*filled, docx);
}

TEST(DocxFill, NotAZipIsRefused) {
  EXPECT_FALSE(docsvc::fill_docx("PK\x03\x04 not really", values()).ok());
}

TEST(DocxFill, FullCaseFillsEveryPlaceholderOfTheHelpTable) {
  std::string body;
  for (std::string_view ph : docsvc::distinct_placeholders()) {
    std::string escaped;
    for (char c : ph) escaped += c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;") : std::string(1, c);
    body += p(r(escaped));
  }
  auto h = nlohmann::json::parse(read_file(DOCSVC_TEST_FIXTURES "/full_case.json"));
  auto filled = docsvc::fill_docx(docx_with_body(body), docsvc::case_values(h));
  ASSERT_TRUE(filled.ok());
  std::string text;
  for (const std::string& t : paragraph_texts(read_entry(*filled, "word/document.xml"))) text += t + "\n";
  for (std::string_view ph : docsvc::distinct_placeholders())
    EXPECT_EQ(text.find(ph), std::string::npos) << ph << " was left in the document";
  // A placeholder inside the case's own text is filled as well.
  EXPECT_NE(text.find("Tờ khai mẫu số 01/GTGT, kỳ tính thuế Tháng 8 năm 2025"), std::string::npos) << text;
  EXPECT_NE(text.find("Công ty TNHH Thương mại Đông Á & Cộng sự"), std::string::npos);
}

}  // namespace

namespace {

// The package is written entry by entry: it must hold together for a strict
// reader, every entry readable with its CRC, in the original order.
TEST(DocxFill, TheRewrittenPackagePassesAStrictConsistencyCheck) {
  std::string docx = make_docx({
      {"[Content_Types].xml", "<Types/>"},
      {"word/document.xml", document_part(p(r("&lt;tên_công_ty&gt;")))},
      {"word/styles.xml", std::string("<w:styles ") + ns + "/>"},
  });
  auto filled = docsvc::fill_docx(docx, values());
  ASSERT_TRUE(filled.ok());
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(filled->data(), filled->size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr) << zip_error_strerror(&error);
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    names.push_back(zip_get_name(archive, i, 0));
    zip_file_t* f = zip_fopen_index(archive, i, 0);
    ASSERT_NE(f, nullptr);
    char buffer[4096];
    while (zip_fread(f, buffer, sizeof buffer) > 0) {
    }
    EXPECT_EQ(zip_fclose(f), 0) << names.back();  // a CRC mismatch shows here
  }
  zip_close(archive);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "word/document.xml", "word/styles.xml"}));
  EXPECT_EQ(paragraph_texts(read_entry(*filled, "word/document.xml")), std::vector<std::string>{"Công ty Đông Á"});
}

}  // namespace
