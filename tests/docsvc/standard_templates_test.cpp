// The standard set: every placeholder it uses is one of the help table and
// fed by a field of the form; every export the catalogue offers, for a case
// shaped like what the form writes, prints no placeholder, no number with its
// symbol twice and blanks where nothing was typed yet; every step of every
// case type lists a document under the page's matching rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "fill/case_values.h"
#include "fill/paper_blanks.h"
#include "fill/docx_fill.h"
#include "docx_fixture.h"
#include "fill/placeholder_table.h"
#include "store/standard_catalogue.h"

namespace {

std::vector<std::string> bracketed(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string::npos) {
    std::size_t close = text.find('>', pos);
    if (close == std::string::npos) break;
    out.push_back(text.substr(pos, close + 1 - pos));
    pos = close + 1;
  }
  return out;
}

std::string all_text(const std::string& docx) {
  std::string text;
  for (const auto& part : {"word/document.xml", "word/footer1.xml"})
    for (const auto& t : testing_docx::paragraph_texts(testing_docx::read_entry(docx, part))) text += t + "\n";
  return text;
}

TEST(StandardSet, UsesOnlyPlaceholdersOfTheHelpTableAndAFullCaseFillsThemAll) {
  auto h = nlohmann::json::parse(testing_docx::read_file(DOCSVC_TEST_FIXTURES "/full_case.json"));
  docsvc::PlaceholderValues values = docsvc::case_values(h);
  for (const auto& t : docsvc::standard_templates()) {
    SCOPED_TRACE(t.key);
    std::string docx(t.docx);
    auto used = bracketed(all_text(docx));
    EXPECT_FALSE(used.empty());
    for (const auto& ph : used) EXPECT_TRUE(docsvc::is_known_placeholder(ph)) << ph;
    auto filled = docsvc::fill_docx(docx, values);
    ASSERT_TRUE(filled.ok());
    EXPECT_EQ(bracketed(all_text(*filled)), std::vector<std::string>{});
  }
}

// Whether every run of the paragraph that holds text is bold.
bool bold_throughout(pugi::xml_node p) {
  bool any = false;
  for (pugi::xml_node r : p.children("w:r")) {
    if (!r.child("w:t")) continue;
    if (!r.child("w:rPr").child("w:b")) return false;
    any = true;
  }
  return any;
}

// Page breaks: a heading never ends a page, a signature block never splits
// and takes the last lines above it along, and justified lines before a
// line break are not stretched.
TEST(StandardSet, HeadingsAndSignatureBlocksStayWithWhatFollowsOrPrecedesThem) {
  for (const auto& t : docsvc::standard_templates()) {
    SCOPED_TRACE(t.key);
    std::string docx(t.docx);
    EXPECT_NE(testing_docx::read_entry(docx, "word/settings.xml").find("<w:doNotExpandShiftReturn/>"),
              std::string::npos);
    std::string xml = testing_docx::read_entry(docx, "word/document.xml");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size()));
    pugi::xml_node body = doc.child("w:document").child("w:body");
    int tables = 0;
    for (pugi::xml_node n = body.first_child(); n; n = n.next_sibling()) {
      std::string_view name = n.name();
      bool keeps_next = n.child("w:pPr").child("w:keepNext");
      if (name == "w:p" && bold_throughout(n) && n.next_sibling("w:p")) {
        EXPECT_TRUE(keeps_next) << "a bold heading";
      }
      if (name != "w:tbl" || tables++ == 0) continue;  // the first table is the issuing-body heading
      for (pugi::xml_node row : n.children("w:tr")) EXPECT_TRUE(row.child("w:trPr").child("w:cantSplit"));
      pugi::xml_node above = n.previous_sibling();
      ASSERT_TRUE(above);
      if (std::string_view(above.name()) == "w:p") {
        EXPECT_TRUE(above.child("w:pPr").child("w:keepNext")) << "above a signature";
      }
    }
    EXPECT_GT(tables, 1);
  }
}

// The page's rule for which templates a case sees.
bool applies(const std::vector<std::string>& tags, const std::string& type, const std::string& result) {
  auto has = [&](const char* t) { return std::find(tags.begin(), tags.end(), t) != tags.end(); };
  if (has("tat_ca")) return true;
  if (has("co_vi_pham") && result == "co_vi_pham") return true;
  if (has("khong_vi_pham") && result == "khong_vi_pham") return true;
  if (has("truoc_hoan") && type == "truoc_hoan") {
    if (has("duoc_hoan") && result != "duoc_hoan") return false;
    if (has("khong_duoc_hoan") && result != "khong_duoc_hoan") return false;
    return true;
  }
  if (has("khac") && type == "khac") return true;
  return has("ke_hoach") && type == "ke_hoach";
}


using nlohmann::json;

// Cases as the page builds them: newHoSoRecord's record, the type choice's
// defaults, then each step's fields typed the way the form's hints show.
class FormCase {
 public:
  FormCase() : data_(json::parse(testing_docx::read_file(DOCSVC_TEST_FIXTURES "/form_case.json"))) {}

  // The case once the inspector has filled steps 1 to `step`; the step-5
  // and step-6 results are chosen when those steps are reached.
  json at(const std::string& type, int step, const std::string& step5, const std::string& step6) const {
    json h = data_.at("new_case");
    const json& defaults = data_.at("types").at(type);
    h["loai_kt"] = type;
    h["ket_qua"] = "";
    h["ket_qua_kt"] = "";
    if (h["noi_dung_kt"] == "" && defaults.value("noi_dung_kt", "") != "") h["noi_dung_kt"] = defaults.at("noi_dung_kt");
    h["can_cu_dac_thu_custom"] = defaults.value("can_cu_dac_thu_custom", "");
    log(h, "Phân loại: " + defaults.at("label").get<std::string>());
    for (int s = 1; s <= step; ++s) {
      type_fields(h, std::to_string(s));
      type_fields(h, std::to_string(s) + "_" + type);
      if (s == 5 && !step5.empty()) {
        h["ket_qua"] = step5;
        h["ket_qua_kt"] = step5;
        log(h, step5 == "co_vi_pham" ? "Kết quả KT: Có vi phạm" : "Kết quả KT: Không vi phạm");
      }
      if (s == 6 && !step6.empty()) {
        h["ket_qua"] = step6;
        log(h, step6 == "duoc_hoan" ? "Kết quả KT: Được hoàn" : "Kết quả KT: Không được hoàn");
      }
    }
    return h;
  }

  // Every field the form shows typed, the second representative and a
  // deputy too.
  json complete() const {
    json h = at("truoc_hoan", 6, "khong_vi_pham", "duoc_hoan");
    type_fields(h, "every_other_field");
    return h;
  }

 private:
  void type_fields(json& h, const std::string& group) const {
    // Not every step has fields for every type: look groups up, never index
    // a const json with a key it lacks.
    const json& steps = data_.at("steps");
    const json* fields = steps.contains(group) ? &steps.at(group) : data_.contains(group) ? &data_.at(group) : nullptr;
    if (fields == nullptr || fields->is_null()) return;
    for (const auto& [path, value] : fields->items()) h[json::json_pointer("/" + path)] = value;
  }
  static void log(json& h, const std::string& msg) {
    h["log"].push_back({{"time", "16/12/2026, 10:00:00"}, {"msg", msg}});
  }

  json data_;
};

std::string filled_text(std::string_view docx, const json& h, docsvc::MissingValues missing) {
  auto filled = docsvc::fill_docx(docx, docsvc::case_values(h, missing));
  EXPECT_TRUE(filled.ok());
  return filled.ok() ? all_text(*filled) : std::string();
}

// Faults on the face of a document: a placeholder left, a number followed by
// its symbol again, a doubled full stop, an empty job title between dashes.
void expect_signable(const std::string& text) {
  EXPECT_EQ(text.find('<'), std::string::npos) << text;
  EXPECT_EQ(text.find('>'), std::string::npos) << text;
  for (const char* number : {"456/QĐ-OLT/", "457/QĐ-OLT/", "89/QĐ-OLT/", "89/KL-OLT/", "123/TB-OLT/"})
    EXPECT_EQ(text.find(number), std::string::npos) << number << "\n" << text;
  EXPECT_EQ(text.find(".."), std::string::npos) << text;
  EXPECT_EQ(text.find("–  –"), std::string::npos) << text;
  EXPECT_EQ(text.find("– –"), std::string::npos) << text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(StandardSet, EveryExportTheCatalogueOffersIsSignableForFormShapedCases) {
  FormCase form;
  json full = json::parse(testing_docx::read_file(DOCSVC_TEST_FIXTURES "/full_case.json"));
  struct Results {
    const char* step5;
    const char* step6;
  };
  const Results results[] = {{"", ""},
                             {"co_vi_pham", ""},
                             {"khong_vi_pham", ""},
                             {"co_vi_pham", "duoc_hoan"},
                             {"khong_vi_pham", "duoc_hoan"},
                             {"co_vi_pham", "khong_duoc_hoan"},
                             {"khong_vi_pham", "khong_duoc_hoan"}};
  for (const auto& t : docsvc::standard_templates()) {
    for (const std::string type : {"ke_hoach", "truoc_hoan", "khac"}) {
      for (const Results& r : results) {
        std::string step6 = r.step6;
        if (!step6.empty() && type != "truoc_hoan") continue;
        std::string result = step6.empty() ? r.step5 : step6;
        if (!applies(t.loai, type, result)) continue;
        int reached = std::max(t.buoc, step6.empty() ? (result.empty() ? 0 : 5) : 6);
        json h = form.at(type, reached, r.step5, step6);
        SCOPED_TRACE(t.key + " " + type + " step " + std::to_string(reached) + " " + r.step5 + " " + step6);
        std::string text = filled_text(t.docx, h, docsvc::MissingValues::paper_blank);
        expect_signable(text);
        EXPECT_TRUE(contains(text, "Công ty TNHH ABC")) << text;
        // A decision's number and date are typed after signing: blanks until then.
        if (t.key == "qd_kiem_tra" && reached == 1) {
          EXPECT_TRUE(contains(text, "Số: …………\n")) << text;
          EXPECT_TRUE(contains(text, "Orlanthe, ngày …… tháng …… năm ……")) << text;
        }
        if (t.key == "qd_kiem_tra" && reached >= 2) {
          EXPECT_TRUE(contains(text, "Số: 456/QĐ-OLT\n")) << text;
        }
        if (t.key == "qd_giam_sat") {
          EXPECT_TRUE(contains(text, "Số: 457/QĐ-OLT\n")) << text;
          EXPECT_TRUE(contains(text, "Căn cứ Quyết định số 456/QĐ-OLT ngày 30 tháng 4 năm 2026")) << text;
        }
        if (t.key == "qd_giam_sat" || t.key == "to_trinh_de_xuat") {
          EXPECT_TRUE(contains(text, "1. Ông Nguyễn Văn B – Trưởng phòng Kiểm tra số 1 – Tổ trưởng;")) << text;
        }
        if (t.key == "qd_xu_phat" || t.key == "kl_kiem_tra") {
          EXPECT_TRUE(contains(text, "Số: 89/QĐ-OLT\n")) << text;
        }
        if (t.key == "qd_hoan_thue") {
          std::string act = std::string(r.step5) == "co_vi_pham" ? "Quyết định xử phạt vi phạm hành chính về thuế"
                                                                  : "Kết luận kiểm tra thuế";
          EXPECT_TRUE(contains(text, act + " số 89/QĐ-OLT ngày 25 tháng 5 năm 2026")) << text;
        }
        // No second representative: the paper form's blank line for one.
        if (contains(text, "Bùi Quang Khải; chức vụ")) {
          const std::string blank(docsvc::paper_blank("<tên_người_đại_diện_2>"));
          EXPECT_TRUE(contains(text, "Ông (bà) " + blank + "; chức vụ: " + blank) ||
                      contains(text, "Ông (bà): " + blank + "; chức vụ: " + blank))
              << text;
        }
      }
    }
    SCOPED_TRACE(t.key + " full case");
    expect_signable(filled_text(t.docx, full, docsvc::MissingValues::paper_blank));
  }
}

TEST(StandardSet, EveryPlaceholderIsFedByAFieldOfTheForm) {
  // With every field the form shows typed, no placeholder is left even
  // where the user's templates keep those without data.
  json h = FormCase().complete();
  for (const auto& t : docsvc::standard_templates()) {
    SCOPED_TRACE(t.key);
    std::string text = filled_text(t.docx, h, docsvc::MissingValues::keep);
    EXPECT_EQ(bracketed(text), std::vector<std::string>{}) << text;
  }
}

TEST(StandardSet, EveryPlaceholderOfTheTableHasAPaperBlank) {
  for (std::string_view placeholder : docsvc::distinct_placeholders()) {
    std::string_view blank = docsvc::paper_blank(placeholder);
    EXPECT_FALSE(blank.empty()) << placeholder;
    EXPECT_EQ(blank.find('<'), std::string_view::npos);
  }
  EXPECT_EQ(docsvc::paper_blank("<ngày_ký_qđ>"), "…… tháng …… năm ……");
}

TEST(StandardSet, EveryStepOfEveryTypeAndResultListsADocument) {
  struct Case {
    const char* type;
    int step;
    const char* result;
  } cases[] = {
      {"ke_hoach", 1, ""}, {"ke_hoach", 2, ""}, {"ke_hoach", 3, ""}, {"ke_hoach", 4, ""},
      {"ke_hoach", 5, "co_vi_pham"}, {"ke_hoach", 5, "khong_vi_pham"},
      {"khac", 1, ""}, {"khac", 4, ""}, {"khac", 5, "co_vi_pham"}, {"khac", 5, "khong_vi_pham"},
      {"truoc_hoan", 1, ""}, {"truoc_hoan", 2, ""}, {"truoc_hoan", 3, ""}, {"truoc_hoan", 4, ""},
      {"truoc_hoan", 5, "co_vi_pham"}, {"truoc_hoan", 5, "khong_vi_pham"},
      {"truoc_hoan", 6, "duoc_hoan"}, {"truoc_hoan", 6, "khong_duoc_hoan"},
  };
  for (const Case& c : cases) {
    int listed = 0;
    for (const auto& t : docsvc::standard_templates())
      if (t.buoc == c.step && applies(t.loai, c.type, c.result)) ++listed;
    EXPECT_GT(listed, 0) << c.type << " step " << c.step << " " << c.result;
  }
  // The pre-refund minutes are not shown to other types, and the other way round.
  for (const auto& t : docsvc::standard_templates()) {
    if (t.key == "bb_kiem_tra_truoc_hoan") {
      EXPECT_FALSE(applies(t.loai, "ke_hoach", ""));
    }
    if (t.key == "bb_kiem_tra") {
      EXPECT_FALSE(applies(t.loai, "truoc_hoan", ""));
    }
  }
}

}  // namespace
