// The standard set: every placeholder it uses is one of the help table and
// fed by a field of the form; every export the catalogue offers, for a case
// shaped like what the form writes, prints no placeholder, no number with its
// symbol twice and blanks where nothing was typed yet; every step of every
// case type lists a document under the page's matching rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "fill/case_values.h"
#include "fill/paper_blanks.h"
#include "fill/docx_fill.h"
#include "docx_fixture.h"
#include "fill/placeholder_table.h"
#include "fill/written_date.h"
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
  for (const auto& part : {"word/document.xml", "word/header1.xml"})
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

  // Writes the fields of a group of the fixture ("date_forms/words",
  // "record_only", "every_other_field") over the case.
  void type_fields(json& h, const std::string& group) const {
    // Not every step has fields for every type: look groups up, never index
    // a const json with a key it lacks.
    const json& steps = data_.at("steps");
    const json* fields = steps.contains(group) ? &steps.at(group) : data_.contains(group) ? &data_.at(group) : nullptr;
    if (std::size_t slash = group.find('/'); slash != std::string::npos)
      fields = &data_.at(group.substr(0, slash)).at(group.substr(slash + 1));
    if (fields == nullptr || fields->is_null()) return;
    for (const auto& [path, value] : fields->items()) h[json::json_pointer("/" + path)] = value;
  }

 private:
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
                             {"", "duoc_hoan"},
                             {"", "khong_duoc_hoan"},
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
          EXPECT_TRUE(contains(text, "Số:        /QĐ-OLT\n")) << text;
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
          // The head row left as a new case makes it stands for the division
          // head, with the row's honorific.
          EXPECT_TRUE(contains(text, "1. Ông Nguyễn Văn B – Trưởng phòng Kiểm tra số 1 – Tổ trưởng;")) << text;
          EXPECT_TRUE(contains(text, "2. Bà Phan Thị Mai – Công chức")) << text;
        }
        if (t.key == "qd_xu_phat" || t.key == "kl_kiem_tra") {
          EXPECT_TRUE(contains(text, "Số: 89/QĐ-OLT\n")) << text;
        }
        if (t.key == "qd_hoan_thue") {
          std::string act = std::string(r.step5) == "co_vi_pham"      ? "Quyết định xử phạt vi phạm hành chính về thuế số 89/QĐ-OLT ngày 25 tháng 5 năm 2026"
                            : std::string(r.step5) == "khong_vi_pham" ? "Kết luận kiểm tra thuế số 89/QĐ-OLT ngày 25 tháng 5 năm 2026"
                                                                      : "Kết luận kiểm tra thuế số ………… ngày …… tháng …… năm ……";  // the conclusion, to fill in
          EXPECT_TRUE(contains(text, "ngày 15 tháng 5 năm 2026 và " + act + " của Trưởng Thuế")) << text;
        }
        // No second representative: no line for one.
        if (contains(text, "Bùi Quang Khải; chức vụ")) {
          EXPECT_FALSE(contains(text, "(bà) " + std::string(docsvc::paper_blank("<tên_người_đại_diện_2>")))) << text;
          EXPECT_FALSE(contains(text, "; chức vụ: " + std::string(docsvc::paper_blank("<chức_vụ_2>")))) << text;
        }
      }
    }
    SCOPED_TRACE(t.key + " full case");
    expect_signable(filled_text(t.docx, full, docsvc::MissingValues::paper_blank));
  }
}

TEST(StandardSet, EveryPlaceholderIsFedByAFieldOfTheFormOrByTheRecord) {
  // With every field the form shows typed, the only placeholders left where
  // the user's templates keep those without data are the ones of the keys
  // that only a record from a case file holds; with those, none is left.
  FormCase form;
  json h = form.complete();
  json record = h;
  form.type_fields(record, "record_only");
  const std::vector<std::string> record_only = {"<ngày_giấy_đề_nghị>", "<ngày_xác_nhận_nợ>", "<số_giấy_đề_nghị>"};
  std::vector<std::string> left;
  for (const auto& t : docsvc::standard_templates()) {
    SCOPED_TRACE(t.key);
    for (const std::string& ph : bracketed(filled_text(t.docx, h, docsvc::MissingValues::keep))) left.push_back(ph);
    std::string text = filled_text(t.docx, record, docsvc::MissingValues::keep);
    EXPECT_EQ(bracketed(text), std::vector<std::string>{}) << text;
  }
  std::sort(left.begin(), left.end());
  left.erase(std::unique(left.begin(), left.end()), left.end());
  EXPECT_EQ(left, record_only);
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

namespace {

using nlohmann::json;

// The paragraphs of the body (tables left out) whose first run is italic,
// from the first such paragraph to the last of its run: the legal bases.
std::vector<std::string> legal_bases(const std::string& docx) {
  std::string xml = testing_docx::read_entry(docx, "word/document.xml");
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  std::vector<std::string> bases;
  for (pugi::xml_node p : doc.child("w:document").child("w:body").children()) {
    bool italic = std::string_view(p.name()) == "w:p" && p.child("w:r").child("w:rPr").child("w:i");
    if (!italic) {
      if (!bases.empty()) break;
      continue;
    }
    std::string text;
    for (pugi::xml_node r : p.children("w:r"))
      for (pugi::xml_node c : r.children()) {
        if (std::string_view(c.name()) == "w:t") text += c.text().get();
        if (std::string_view(c.name()) == "w:noBreakHyphen") text += "-";
      }
    bases.push_back(text);
  }
  return bases;
}

// What each template prints on its place-and-date line.
std::string date_line(const std::string& key, const std::string& step5) {
  if (key == "to_trinh_de_xuat") return "09 tháng 4 năm 2026";  // typed as the form's hint shows
  if (key == "qd_kiem_tra" || key == "qd_giam_sat") return "05 tháng 02 năm 2026";
  if (key == "bb_cong_bo_qd") return "04 tháng 5 năm 2026";
  if (key == "bb_kiem_tra" || key == "bb_kiem_tra_truoc_hoan") return "15 tháng 5 năm 2026";
  if (key == "qd_xu_phat") return "13 tháng 7 năm 2026";
  if (key == "kl_kiem_tra") return step5 == "khong_vi_pham" ? "13 tháng 7 năm 2026" : "…… tháng …… năm ……";
  return "…… tháng …… năm ……";  // the refund decision and notice: dated when signed
}

// Every standard template, for cases of each type whose dates of steps 2 to
// 6 are typed in each of the ways inspectors type them, with and without a
// deputy, a second representative, a special legal basis (the types that
// have one), a step-5 result and the keys only a record holds.
TEST(StandardSet, DatesInEveryTypedFormAndEveryOptionalPersonGiveADocumentToSign) {
  FormCase form;
  const std::string long_blank(docsvc::paper_blank("<nội_dung_kiểm_tra_đầy_đủ>"));
  for (const std::string type : {"ke_hoach", "khac", "truoc_hoan"})
    for (const std::string dates : {"slashes", "padded_slashes", "words"})
      for (const std::string step5 : {"", "co_vi_pham", "khong_vi_pham"})
        for (bool deputy : {false, true})
          for (bool second : {false, true})
            for (bool record : {false, true}) {
              json h = form.at(type, 6, step5, type == "truoc_hoan" ? "duoc_hoan" : "");
              form.type_fields(h, "date_forms/" + dates);
              if (deputy) h["members"][1]["vai_tro"] = "Phó đoàn";
              if (second)
                for (const char* k : {"ten", "chuc_vu", "cccd", "noi_cap", "ngay_cap", "gioi_tinh"})
                  h["dd2"][k] = form.complete()["dd2"][k];
              if (record) form.type_fields(h, "record_only");
              const bool basis = type != "khac";
              for (const auto& t : docsvc::standard_templates()) {
                SCOPED_TRACE(t.key + " " + type + " " + dates + " result " + step5 + (deputy ? " deputy" : "") +
                             (second ? " second" : "") + (record ? " record" : ""));
                auto filled = docsvc::fill_docx(t.docx, docsvc::case_values(h, docsvc::MissingValues::paper_blank));
                ASSERT_TRUE(filled.ok());
                std::string text = all_text(*filled);
                expect_signable(text);
                EXPECT_TRUE(contains(text, "\nOrlanthe, ngày " + date_line(t.key, step5) + "\n")) << text;

                std::vector<std::string> bases = legal_bases(*filled);
                if (t.key != "tb_khong_hoan") {
                  ASSERT_GE(bases.size(), 2u);
                  for (std::size_t i = 0; i < bases.size(); ++i) {
                    EXPECT_TRUE(bases[i].starts_with("Căn cứ") || bases[i].starts_with("Xét đề nghị") ||
                                bases[i].starts_with("Theo đề nghị") || bases[i].starts_with("Thực hiện"))
                        << bases[i];
                    EXPECT_TRUE(bases[i].ends_with(i + 1 == bases.size() ? "." : ";")) << bases[i];
                    EXPECT_FALSE(bases[i].starts_with(long_blank)) << "a basis the case does not have";
                  }
                }
                EXPECT_FALSE(contains(text, "+ Căn cứ")) << text;
                if (t.key == "qd_kiem_tra" || t.key == "to_trinh_de_xuat" || t.key == "qd_hoan_thue") {
                  bool cites = contains(text, "Căn cứ Quyết định số 1234/QĐ-OLT") ||
                               contains(text, "Căn cứ Phụ lục thông tin đề nghị hoàn thuế");
                  EXPECT_EQ(cites, basis) << text;
                }

                if (contains(text, "1. Ông Đỗ Minh Quân – ")) {  // the inspection team's list
                  EXPECT_EQ(contains(text, "2. Bà Lý Thu Hà – Công chức, Phòng Kiểm tra số 1 – Phó đoàn;"), deputy)
                      << text;
                  EXPECT_EQ(contains(text, "2. Bà Lý Thu Hà – Công chức, Phòng Kiểm tra số 1 – Thành viên;"), !deputy)
                      << text;
                }
                if (t.key.starts_with("bb_")) {
                  EXPECT_TRUE(contains(text, "Ông Bùi Quang Khải; chức vụ: Giám đốc")) << text;
                  EXPECT_EQ(contains(text, "Bà Ngô Thị Lan; chức vụ: Kế toán trưởng"), second) << text;
                  EXPECT_FALSE(contains(text, "Ông (bà)")) << text;
                }
                if (t.key == "kl_kiem_tra") {
                  EXPECT_TRUE(contains(text, "do ông Đỗ Minh Quân, Công chức")) << text;
                }

                // Numbers as typed once given, the draft's symbol before.
                if (t.key == "qd_xu_phat" && step5 == "co_vi_pham") {
                  EXPECT_TRUE(contains(text, "Số: 89/QĐ-OLT\n")) << text;
                }
                if (t.key == "kl_kiem_tra") {
                  EXPECT_TRUE(contains(text, step5 == "khong_vi_pham" ? "Số: 89/QĐ-OLT\n" : "Số:        /KL-OLT\n")) << text;
                }
                if (t.key == "qd_hoan_thue") {
                  EXPECT_TRUE(contains(text, "Số:        /QĐ-OLT\n")) << text;
                  std::string typed = docsvc::written_date(h.at("ngay_qdxp").get<std::string>());
                  std::string act = step5 == "co_vi_pham"      ? "Quyết định xử phạt vi phạm hành chính về thuế số 89/QĐ-OLT ngày " + typed
                                    : step5 == "khong_vi_pham" ? "Kết luận kiểm tra thuế số 89/QĐ-OLT ngày " + typed
                                                               : "Kết luận kiểm tra thuế số ………… ngày …… tháng …… năm ……";
                  EXPECT_TRUE(contains(text, " và " + act + " của Trưởng Thuế")) << text;
                  EXPECT_TRUE(contains(text, record ? "nợ thuế của người nộp thuế ngày 20 tháng 7 năm 2026;"
                                                    : "nợ thuế của người nộp thuế ngày …… tháng …… năm ……;"))
                      << text;
                }
                if (t.key == "bb_kiem_tra_truoc_hoan") {
                  EXPECT_TRUE(contains(text, record ? "Giấy đề nghị hoàn thuế số 15/ĐNHT ngày 20 tháng 12 năm 2025;"
                                                    : "Giấy đề nghị hoàn thuế số ………… ngày …… tháng …… năm ……;"))
                      << text;
                }
                // The signer of a sanction decision signs without a note under the title.
                if (t.key == "qd_xu_phat") {
                  EXPECT_FALSE(contains(text, "(Ký, ghi rõ họ tên, đóng dấu)")) << text;
                }
              }
            }
}

// The signature table of minutes (the last table): each column's lines that
// print something.
std::vector<std::vector<std::string>> signature_columns(const std::string& docx) {
  std::string xml = testing_docx::read_entry(docx, "word/document.xml");
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), xml.size());
  pugi::xml_node table;
  for (pugi::xml_node t : doc.child("w:document").child("w:body").children("w:tbl")) table = t;
  std::vector<std::vector<std::string>> columns;
  for (pugi::xml_node cell : table.child("w:tr").children("w:tc")) {
    std::ostringstream part;
    for (pugi::xml_node child : cell.children()) child.print(part, "", pugi::format_raw);
    std::vector<std::string> lines;
    for (const std::string& line : testing_docx::paragraph_texts(testing_docx::document_part(part.str())))
      if (!line.empty()) lines.push_back(line);
    columns.push_back(lines);
  }
  return columns;
}

// Every representative present and every member of the inspection team has
// a place to sign under the minutes; a person the case lacks has none.
TEST(StandardSet, MinutesGiveEveryoneWhoSignsAPlace) {
  FormCase form;
  const std::string seal = "(Ký, ghi rõ họ tên, đóng dấu (nếu có))";
  struct Case {
    const char* what;
    bool second_representative;
    int team;  // named rows of the inspection team
    std::vector<std::string> taxpayer, team_column;
  };
  const std::vector<Case> cases = {
      {"two representatives, three team members", true, 3,
       {"ĐẠI DIỆN NGƯỜI NỘP THUẾ", seal, "Bùi Quang Khải", "Ngô Thị Lan"},
       {"TRƯỞNG ĐOÀN KIỂM TRA", "(Ký, ghi rõ họ tên)", "Đỗ Minh Quân", "THÀNH VIÊN ĐOÀN KIỂM TRA",
        "(Ký, ghi rõ họ tên)", "Lý Thu Hà", "Vũ Đức Long"}},
      {"one representative, the leader alone", false, 1,
       {"ĐẠI DIỆN NGƯỜI NỘP THUẾ", seal, "Bùi Quang Khải"},
       {"TRƯỞNG ĐOÀN KIỂM TRA", "(Ký, ghi rõ họ tên)", "Đỗ Minh Quân"}},
  };
  for (const std::string key : {"bb_cong_bo_qd", "bb_kiem_tra", "bb_kiem_tra_truoc_hoan"}) {
    const docsvc::StandardTemplate* t = docsvc::find_standard_template(key);
    ASSERT_NE(t, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(key + ": " + c.what);
      json h = form.at("truoc_hoan", 4, "", "");
      if (c.second_representative)
        for (const char* k : {"ten", "chuc_vu", "cccd", "noi_cap", "ngay_cap", "gioi_tinh"})
          h["dd2"][k] = form.complete()["dd2"][k];
      for (int row = c.team; row < 3; ++row) h["members"][row]["ten"] = "";
      auto filled = docsvc::fill_docx(t->docx, docsvc::case_values(h, docsvc::MissingValues::paper_blank));
      ASSERT_TRUE(filled.ok());
      EXPECT_EQ(signature_columns(*filled), (std::vector<std::vector<std::string>>{c.taxpayer, c.team_column}));
    }
  }
}

// The refund decision is numbered and dated when it is signed, as the other
// decisions are before theirs are typed; its basis names the act that closed
// step 5, or the conclusion a record holds when step 5 has no result.
TEST(StandardSet, TheRefundDecisionIsNumberedDatedAndBasedAsTheRecordHolds) {
  FormCase form;
  const docsvc::StandardTemplate* decision = docsvc::find_standard_template("qd_hoan_thue");
  const docsvc::StandardTemplate* notice = docsvc::find_standard_template("tb_khong_hoan");
  ASSERT_NE(decision, nullptr);
  ASSERT_NE(notice, nullptr);
  struct Case {
    const char* what;
    const char* step5;
    json record;  // keys a record from a case file adds
    const char* act;
  };
  const std::vector<Case> cases = {
      {"step 5 without violations", "khong_vi_pham", json::object(),
       "Kết luận kiểm tra thuế số 89/QĐ-OLT ngày 25 tháng 5 năm 2026"},
      {"step 5 with violations", "co_vi_pham", json::object(),
       "Quyết định xử phạt vi phạm hành chính về thuế số 89/QĐ-OLT ngày 25 tháng 5 năm 2026"},
      {"an imported record: no step-5 result, its conclusion's keys", "",
       {{"so_ket_luan", "90/KL-OLT"}, {"ngay_ket_luan", "20/7/2026"}, {"so_qdxp", ""}, {"ngay_qdxp", ""}},
       "Kết luận kiểm tra thuế số 90/KL-OLT ngày 20 tháng 7 năm 2026"},
      {"no step-5 result, no conclusion", "", {{"so_qdxp", ""}, {"ngay_qdxp", ""}},
       "Kết luận kiểm tra thuế số ………… ngày …… tháng …… năm ……"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json h = form.at("truoc_hoan", 6, c.step5, "duoc_hoan");
    h.update(c.record);
    std::string text = filled_text(decision->docx, h, docsvc::MissingValues::paper_blank);
    EXPECT_TRUE(contains(text, "Số:        /QĐ-OLT\n")) << text;
    EXPECT_TRUE(contains(text, "\nOrlanthe, ngày …… tháng …… năm ……\n")) << text;
    EXPECT_FALSE(contains(text, "05 tháng 6 năm 2026")) << "the draft's date";
    EXPECT_TRUE(contains(text, "Căn cứ Biên bản kiểm tra ký ngày 15 tháng 5 năm 2026 và " + std::string(c.act) +
                                   " của Trưởng Thuế thành phố Orlanthe;"))
        << text;
    // A date in the case's special basis too.
    EXPECT_TRUE(contains(text, "(đã được Cơ quan thuế tiếp nhận ngày 01 tháng 01 năm 2026);")) << text;
    text = filled_text(notice->docx, form.at("truoc_hoan", 6, c.step5, "khong_duoc_hoan"),
                       docsvc::MissingValues::paper_blank);
    EXPECT_TRUE(contains(text, "Số:        /TB-OLT\n")) << text;
    EXPECT_TRUE(contains(text, "\nOrlanthe, ngày …… tháng …… năm ……\n")) << text;
  }
}

// One representative's identity reads the same in every minute; the
// optional lines a case has no value for are left out, not dotted.
TEST(StandardSet, OnePersonReadsAlikeEverywhereAndEmptyOptionalLinesAreLeftOut) {
  FormCase form;
  json h = form.at("truoc_hoan", 6, "khong_vi_pham", "duoc_hoan");
  const std::string identity =
      "Ông Bùi Quang Khải; chức vụ: Giám đốc; số CCCD: 001085012345 do Cục Cảnh sát QLHC về TTXH cấp ngày 01 tháng 02 "
      "năm 2021";
  for (const std::string key : {"bb_cong_bo_qd", "bb_kiem_tra", "bb_kiem_tra_truoc_hoan"}) {
    SCOPED_TRACE(key);
    std::string text = filled_text(docsvc::find_standard_template(key)->docx, h, docsvc::MissingValues::paper_blank);
    EXPECT_TRUE(contains(text, identity)) << text;
  }
  const docsvc::StandardTemplate* memo = docsvc::find_standard_template("to_trinh_de_xuat");
  const docsvc::StandardTemplate* minutes = docsvc::find_standard_template("bb_kiem_tra");
  for (bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed" : "left empty");
    json c = h;
    if (!typed) c["so_chi_nhanh"] = c["truong_thue_sdt"] = "";
    std::string text = filled_text(memo->docx, c, docsvc::MissingValues::paper_blank);
    EXPECT_EQ(contains(text, "- Số chi nhánh, cơ sở phụ thuộc: 2\n"), typed) << text;
    EXPECT_EQ(contains(text, "Điện thoại liên hệ của Trưởng Thuế thành phố: 0919000000\n"), typed) << text;
    EXPECT_FALSE(contains(text, "cơ sở phụ thuộc: …")) << text;
    EXPECT_FALSE(contains(text, "Điện thoại liên hệ của Trưởng Thuế thành phố: …")) << text;
    text = filled_text(minutes->docx, c, docsvc::MissingValues::paper_blank);
    EXPECT_TRUE(contains(text, typed ? "- Ngành nghề kinh doanh chính: Bán lẻ xăng dầu; số chi nhánh, cơ sở phụ thuộc: 2\n"
                                     : "- Ngành nghề kinh doanh chính: Bán lẻ xăng dầu\n"))
        << text;
  }
}

// The page number stands centred in the top margin from the second page on.
TEST(StandardSet, ThePageNumberIsInTheHeaderFromTheSecondPage) {
  for (const auto& t : docsvc::standard_templates()) {
    SCOPED_TRACE(t.key);
    std::string docx(t.docx);
    std::string document = testing_docx::read_entry(docx, "word/document.xml");
    EXPECT_NE(document.find("<w:titlePg/>"), std::string::npos);
    EXPECT_EQ(document.find("footerReference"), std::string::npos);
    EXPECT_NE(document.find("<w:headerReference w:type=\"default\" r:id=\"rId3\"/>"), std::string::npos);
    EXPECT_NE(document.find("<w:headerReference w:type=\"first\" r:id=\"rId4\"/>"), std::string::npos);
    std::string rels = testing_docx::read_entry(docx, "word/_rels/document.xml.rels");
    EXPECT_NE(rels.find("Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/header\" Target=\"header1.xml\""), std::string::npos);
    std::string header = testing_docx::read_entry(docx, "word/header1.xml");
    EXPECT_NE(header.find("<w:instrText xml:space=\"preserve\"> PAGE </w:instrText>"), std::string::npos);
    EXPECT_NE(header.find("<w:jc w:val=\"center\"/>"), std::string::npos);
    EXPECT_EQ(testing_docx::paragraph_texts(testing_docx::read_entry(docx, "word/header2.xml")),
              std::vector<std::string>{""});
  }
}

// Every document number, typed or printed by the template, holds Word's
// non-breaking hyphen; the hyphens of the national motto do not.
TEST(StandardSet, DocumentNumbersNeverBreakAtTheirHyphen) {
  json h = FormCase().complete();
  for (const auto& t : docsvc::standard_templates()) {
    SCOPED_TRACE(t.key);
    auto filled = docsvc::fill_docx(t.docx, docsvc::case_values(h, docsvc::MissingValues::paper_blank));
    ASSERT_TRUE(filled.ok());
    std::string xml = testing_docx::read_entry(*filled, "word/document.xml");
    EXPECT_EQ(xml.find("QĐ-"), std::string::npos);
    EXPECT_EQ(xml.find("NĐ-CP"), std::string::npos);
    EXPECT_EQ(xml.find("TT-BTC"), std::string::npos);
    EXPECT_NE(xml.find("Độc lập - Tự do - Hạnh phúc"), std::string::npos);
    if (t.key == "qd_kiem_tra") {
      EXPECT_NE(xml.find(">456/QĐ</w:t><w:noBreakHyphen/><w:t xml:space=\"preserve\">OLT<"), std::string::npos) << xml;
    }
    EXPECT_NE(xml.find("<w:noBreakHyphen/>"), std::string::npos);
    // No content control of the form is left in what goes to the signer.
    EXPECT_EQ(xml.find("<w:sdt>"), std::string::npos);
  }
}

}  // namespace

namespace {

// A law, decree or circular is named by number in one place only, the table
// of legal bases: a source that typed one itself would keep the old number
// when the division updates the table.
TEST(StandardSet, SourcesCiteLegalTextsOnlyThroughTheTable) {
  const std::regex legal_number(R"(\d+/\d{4}/(QH\d+|NĐ-CP|TT-BTC))");
  std::string table = testing_docx::read_file(DOCSVC_STANDARD_SOURCES "/legal_bases.txt");
  for (const auto& t : docsvc::standard_templates()) {
    SCOPED_TRACE(t.key);
    std::string source = testing_docx::read_file(DOCSVC_STANDARD_SOURCES "/" + t.key + ".txt");
    ASSERT_FALSE(source.empty());
    std::smatch found;
    EXPECT_FALSE(std::regex_search(source, found, legal_number)) << found.str();
    // And every number the built document prints is a number of the table.
    std::string text = all_text(std::string(t.docx));
    for (std::sregex_iterator it(text.begin(), text.end(), legal_number), end; it != end; ++it)
      EXPECT_NE(table.find("| " + it->str() + " |"), std::string::npos) << it->str();
  }
}

}  // namespace
