// Placeholder warnings: each kind of fault, its suggestion, prose that holds
// angle brackets, and clean text, against the real placeholder table.
#include <gtest/gtest.h>

#include "fill/placeholder_table.h"
#include "placeholder_lint.h"
#include "placeholder_lint.h"
#include "zip_fixture.h"

namespace docsvc {
namespace {

struct Expected {
  PlaceholderFault fault;
  std::string text;
  std::string suggestion;
};

struct LintCase {
  const char* what;
  std::string body_xml;  // paragraphs of word/document.xml
  std::vector<Expected> expected;
};

std::string para(const std::string& text) { return fixture::runs_paragraph({text}); }

std::vector<PlaceholderWarning> lint_body(const std::string& body_xml) {
  std::vector<DocxTextPart> parts = {{"word/document.xml", fixture::document_xml(body_xml)}};
  return lint_placeholders(parts, placeholder_vocabulary());
}

TEST(PlaceholderLint, FindsEachFaultAndWhatItProbablyMeans) {
  using F = PlaceholderFault;
  // "tên" in decomposed form: e + combining circumflex.
  const std::string decomposed = "<te\xCC\x82n_co\xCC\x82ng_ty>";
  const std::vector<LintCase> cases = {
      {"a known placeholder", para("Kính gửi: <tên_công_ty>"), {}},
      {"known placeholders with capitals and a slash",
       para("<mã_TTHC_hồ_sơ_hoàn> <danh_sách_Tổ_giám_sát> <loại_quyết_định_/_kết_luận>"), {}},
      {"comparisons in prose", para("Nếu x < 5 và y > 3 thì ghi rõ"), {}},
      {"a lone sign in prose", para("Doanh thu < 100 triệu; lãi suất > 2%"), {}},
      {"an arrow and a bold tag in prose", para("A -> B, <b>đậm</b>, <5%>"), {}},
      {"a short word in brackets", para("Ô <x> để trống"), {}},
      {"a missing >", para("Kính gửi: <tên_công_ty, địa chỉ"),
       {{F::unclosed, "<tên_công_ty", "<tên_công_ty>"}}},
      {"a missing <", para("Mã số thuế: mã_số_thuế>"),
       {{F::unopened, "mã_số_thuế>", "<mã_số_thuế>"}}},
      {"a missing > before the next placeholder", para("<tên_công_ty <mã_số_thuế>"),
       {{F::unclosed, "<tên_công_ty", "<tên_công_ty>"}}},
      {"no diacritics", para("Công ty <ten_cong_ty>"),
       {{F::near_miss, "<ten_cong_ty>", "<tên_công_ty>"}}},
      {"other capitals", para("<Tên_Công_Ty>"), {{F::near_miss, "<Tên_Công_Ty>", "<tên_công_ty>"}}},
      {"a capital dropped", para("<danh_sách_tổ_giám_sát>"),
       {{F::near_miss, "<danh_sách_tổ_giám_sát>", "<danh_sách_Tổ_giám_sát>"}}},
      {"a typing slip", para("<tên_công_tyy> và <ngay_ky_qđ_gs>"),
       {{F::near_miss, "<tên_công_tyy>", "<tên_công_ty>"},
        {F::near_miss, "<ngay_ky_qđ_gs>", "<ngày_ký_qđ_gs>"}}},
      {"two slips, the most a long name may have", para("<tên_côgn_ty> <ten_cong_tyyy>"),
       {{F::near_miss, "<tên_côgn_ty>", "<tên_công_ty>"},
        {F::near_miss, "<ten_cong_tyyy>", "<tên_công_ty>"}}},
      {"three slips are too far", para("<ten_cong_tyyyy>"), {{F::unknown, "<ten_cong_tyyyy>", ""}}},
      {"one slip in a short name", para("<đia_chỉ> <dai_chi>"),
       {{F::near_miss, "<đia_chỉ>", "<địa_chỉ>"}, {F::unknown, "<dai_chi>", ""}}},
      // The same name once composed: no warning that would show two look-alikes.
      {"decomposed diacritics", para(decomposed), {}},
      {"the table's abbreviations written out", para("QĐ <số_qđ_kiểm_tra>, tổ trưởng <tổ_trưởng_giám_sát>, <ngày_ký_quyết_định_gs>"),
       {{F::near_miss, "<số_qđ_kiểm_tra>", "<số_qđ_kt>"},
        {F::near_miss, "<tổ_trưởng_giám_sát>", "<tổ_trưởng_gs>"},
        {F::near_miss, "<ngày_ký_quyết_định_gs>", "<ngày_ký_qđ_gs>"}}},
      {"written out but another name", para("<số_quyết_định_thanh_tra>"), {{F::unknown, "<số_quyết_định_thanh_tra>", ""}}},
      {"decomposed near miss", para("<te\xCC\x82n_co\xCC\x82ng_tyy>"),
       {{F::near_miss, "<te\xCC\x82n_co\xCC\x82ng_tyy>", "<tên_công_ty>"}}},
      {"spaces for underscores", para("Ông/bà <tên người đại diện 1>"),
       {{F::spaces, "<tên người đại diện 1>", "<tên_người_đại_diện_1>"}}},
      {"spaces around the slash", para("<loại quyết định / kết luận>"),
       {{F::spaces, "<loại quyết định / kết luận>", "<loại_quyết_định_/_kết_luận>"}}},
      {"hyphens for underscores", para("<mã-số-thuế>"),
       {{F::near_miss, "<mã-số-thuế>", "<mã_số_thuế>"}}},
      {"stray blanks inside the brackets", para("Kính gửi <tên_công_ty > và < mã_số_thuế>"),
       {{F::spaces, "<tên_công_ty >", "<tên_công_ty>"}, {F::spaces, "< mã_số_thuế>", "<mã_số_thuế>"}}},
      {"prose with blanks inside brackets", para("Khi a < b và c > d; nếu x < 5 và y > 3"), {}},
      {"comparisons written without blanks", para("Nếu a<b và c>d, hoặc x<y_z>w thì ghi rõ"), {}},
      {"one-letter words between brackets", para("Khi <b và c> thì <x_y>"), {}},
      {"a near miss glued to the words around it", para("Công ty<ten_cong_ty>, MST<mã_số_thuê>:"),
       {{F::near_miss, "<ten_cong_ty>", "<tên_công_ty>"}, {F::near_miss, "<mã_số_thuê>", "<mã_số_thuế>"}}},
      {"a name with spaces close to nothing", para("<họ tên khách mời>"),
       {{F::spaces, "<họ tên khách mời>", ""}}},
      {"an empty placeholder", para("Số: <> ngày < >"),
       {{F::empty, "<>", ""}, {F::empty, "< >", ""}}},
      {"an underscore name close to nothing", para("<ghi_chú_riêng_của_đoàn>"),
       {{F::unknown, "<ghi_chú_riêng_của_đoàn>", ""}}},
      {"a placeholder split over runs", fixture::runs_paragraph({"<tên_", "công", "_ty>"}), {}},
      {"a misspelt placeholder split over runs", fixture::runs_paragraph({"<ten_", "cong_ty>"}),
       {{F::near_miss, "<ten_cong_ty>", "<tên_công_ty>"}}},
      {"brackets in two paragraphs", para("Kính gửi <tên_công_ty") + para("mã_số_thuế>"),
       {{F::unclosed, "<tên_công_ty", "<tên_công_ty>"},
        {F::unopened, "mã_số_thuế>", "<mã_số_thuế>"}}},
      {"a text box read once, not again from its fallback copy",
       "<w:p><w:r><mc:AlternateContent xmlns:mc=\"urn:mc\"><mc:Choice><w:txbxContent>" +
           para("<ten_cong_ty>") + "</w:txbxContent></mc:Choice><mc:Fallback><w:txbxContent>" +
           para("<ten_cong_ty>") + "</w:txbxContent></mc:Fallback></mc:AlternateContent></w:r></w:p>",
       {{F::near_miss, "<ten_cong_ty>", "<tên_công_ty>"}}},
      {"tab stops are not text",
       "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
       "<w:r><w:t>&lt;tên_công_ty&gt;</w:t></w:r></w:p>",
       {}},
  };
  for (const LintCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PlaceholderWarning> warnings = lint_body(c.body_xml);
    ASSERT_EQ(warnings.size(), c.expected.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_EQ(warnings[i].fault, c.expected[i].fault) << warnings[i].text;
      EXPECT_EQ(warnings[i].text, c.expected[i].text);
      EXPECT_EQ(warnings[i].suggestion, c.expected[i].suggestion) << warnings[i].text;
      EXPECT_EQ(warnings[i].part, "word/document.xml");
    }
  }
}

TEST(PlaceholderLint, AFullCleanTemplateHasNoWarning) {
  std::string body = para("CỘNG HOÀ XÃ HỘI CHỦ NGHĨA VIỆT NAM") + para("Độc lập - Tự do - Hạnh phúc");
  for (std::string_view placeholder : distinct_placeholders())
    body += para("Mục: " + std::string(placeholder) + ".");
  EXPECT_TRUE(lint_body(body).empty());
}

TEST(PlaceholderLint, EveryPlaceholderOfTheTableIsItsOwnClosestName) {
  // Two placeholders that fold to one name would make the suggestion a guess.
  for (std::string_view placeholder : distinct_placeholders()) {
    std::string name(placeholder.substr(1, placeholder.size() - 2));
    EXPECT_EQ(placeholder_vocabulary().closest(name), placeholder);
  }
}

TEST(PlaceholderLint, SaysWhereAndWhatInTheAnswer) {
  std::vector<DocxTextPart> parts = {
      {"word/header1.xml",
       "<w:hdr xmlns:w=\"urn:w\">" + para("Số: <so_qd_kt>/QĐ-CT") + "</w:hdr>"}};
  std::vector<PlaceholderWarning> warnings = lint_placeholders(parts, placeholder_vocabulary());
  ASSERT_EQ(warnings.size(), 1u);
  nlohmann::json json = warning_json(warnings[0]);
  EXPECT_EQ(json["kind"], "near_miss");
  EXPECT_EQ(json["placeholder"], "<so_qd_kt>");
  EXPECT_EQ(json["suggestion"], "<số_qđ_kt>");
  EXPECT_EQ(json["part"], "word/header1.xml");
  EXPECT_EQ(json["paragraph"], "Số: <so_qd_kt>/QĐ-CT");
  EXPECT_NE(json["message"].get<std::string>().find("có thể là <số_qđ_kt>"), std::string::npos);

  std::string message = summarise_warnings("Đã cập nhật mẫu \"A\".", warnings);
  EXPECT_EQ(message,
            "Đã cập nhật mẫu \"A\". Có 1 placeholder nghi bị lỗi: <so_qd_kt> (có thể là <số_qđ_kt>).");
  EXPECT_EQ(summarise_warnings("Đã cập nhật mẫu \"A\".", {}), "Đã cập nhật mẫu \"A\".");
}

TEST(PlaceholderLint, StopsAtItsBoundOfWarnings) {
  std::string body;
  for (std::size_t i = 0; i < kMaxPlaceholderWarnings + 50; ++i)
    body += para("Dòng " + std::to_string(i) + ": <ghi_chú_" + std::to_string(i) + ">");
  std::vector<PlaceholderWarning> warnings = lint_body(body);
  ASSERT_EQ(warnings.size(), kMaxPlaceholderWarnings);
  EXPECT_EQ(warnings.back().text, "<ghi_chú_" + std::to_string(kMaxPlaceholderWarnings - 1) + ">");
  std::string message = summarise_warnings("Đã cập nhật mẫu \"A\".", warnings);
  EXPECT_NE(message.find("Có từ " + std::to_string(kMaxPlaceholderWarnings) +
                         " placeholder nghi bị lỗi trở lên"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("và " + std::to_string(kMaxPlaceholderWarnings - 5) + " chỗ khác"),
            std::string::npos)
      << message;
}

TEST(PlaceholderLint, ShortensALongParagraphInTheAnswer) {
  std::string long_text = "<ten_cong_ty> " + std::string(400, 'a');
  std::vector<PlaceholderWarning> warnings = lint_body(para(long_text));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_LT(warnings[0].paragraph.size(), 200u);
  EXPECT_EQ(warnings[0].paragraph.rfind("<ten_cong_ty>", 0), 0u);
}

}  // namespace
}  // namespace docsvc
