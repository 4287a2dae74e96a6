// Placeholder values worked out from a case record.
#include "fill/case_values.h"

#include <gtest/gtest.h>

#include "fill/placeholder_table.h"

namespace {

using nlohmann::json;

struct ValueCase {
  const char* name;
  json record;
  const char* placeholder;
  const char* expected;  // nullptr: no value (the placeholder stays in the document)
};

json log(std::initializer_list<const char*> messages) {
  json out = json::array();
  for (const char* msg : messages) out.push_back({{"time", "16/12/2026, 10:00:00"}, {"msg", msg}});
  return out;
}

TEST(CaseValues, DerivedPlaceholders) {
  const json team = json::array({
      {{"ten", ""}, {"gioi_tinh", "Ông"}, {"chuc_vu", "Công chức"}, {"vai_tro", "Trưởng đoàn"}},
      {{"ten", "Lê C"}, {"chuc_vu", "Công chức"}, {"vai_tro", "Thành viên"}},
      {{"ten", "Trần B"}, {"gioi_tinh", "Bà"}, {"chuc_vu", "Phó phòng"}, {"vai_tro", "Phó đoàn"}},
      {{"ten", "Nguyễn A"}, {"gioi_tinh", "Ông"}, {"chuc_vu", "Phó phòng"}, {"vai_tro", "Trưởng đoàn"}},
      {{"ten", "Phạm D"}, {"gioi_tinh", "Bà"}, {"chuc_vu", "Công chức"}, {"vai_tro", "Thành viên"}},
  });
  const ValueCase cases[] = {
      {"direct key", {{"ten_dn", "Công ty X"}}, "<tên_công_ty>", "Công ty X"},
      {"empty key has no value", {{"ten_dn", ""}}, "<tên_công_ty>", nullptr},
      {"null key has no value", {{"mst", nullptr}}, "<mã_số_thuế>", nullptr},
      {"a number is written out", {{"so_chi_nhanh", 3}}, "<số_chi_nhánh_cơ_sở_phụ_thuộc>", "3"},
      {"type name", {{"loai_kt", "truoc_hoan"}}, "<loại_kiểm_tra>", "kiểm tra trước hoàn thuế"},
      {"no type, no name", {{"loai_kt", ""}}, "<loại_kiểm_tra>", nullptr},
      {"violation gives the sanction decision", {{"ket_qua", "co_vi_pham"}}, "<loại_quyết_định_/_kết_luận>",
       "Quyết định xử phạt vi phạm hành chính về thuế"},
      {"no violation gives the conclusion", {{"ket_qua", "khong_vi_pham"}}, "<loại_quyết_định_/_kết_luận>",
       "Kết luận kiểm tra thuế"},
      {"no result yet", json::object(), "<loại_quyết_định_/_kết_luận>", nullptr},
      {"step 6 keeps the violation in ket_qua_kt",
       {{"ket_qua", "duoc_hoan"}, {"ket_qua_kt", "co_vi_pham"}}, "<loại_quyết_định_/_kết_luận>",
       "Quyết định xử phạt vi phạm hành chính về thuế"},
      {"step 6 after no violation",
       {{"ket_qua", "khong_duoc_hoan"}, {"ket_qua_kt", "khong_vi_pham"}}, "<loại_quyết_định_/_kết_luận>",
       "Kết luận kiểm tra thuế"},
      {"an old record: the log's step-5 choice",
       {{"ket_qua", "duoc_hoan"}, {"log", log({"Phân loại: Trước hoàn", "Kết quả KT: Không vi phạm",
                                               "Kết quả KT: Có vi phạm", "Kết quả KT: Được hoàn"})}},
       "<loại_quyết_định_/_kết_luận>", "Quyết định xử phạt vi phạm hành chính về thuế"},
      {"a type choice clears the logged result",
       {{"ket_qua", "duoc_hoan"}, {"log", log({"Kết quả KT: Có vi phạm", "Phân loại: Trước hoàn",
                                               "Kết quả KT: Được hoàn"})}},
       "<loại_quyết_định_/_kết_luận>", nullptr},
      {"a refund result alone names no act", {{"ket_qua", "duoc_hoan"}}, "<loại_quyết_định_/_kết_luận>", nullptr},
      {"conclusion number after step 6",
       {{"ket_qua", "duoc_hoan"}, {"ket_qua_kt", "khong_vi_pham"}, {"so_qdxp", "89/KL-OLT"}}, "<số_kết_luận>",
       "89/KL-OLT"},
      {"conclusion date after step 6",
       {{"ket_qua", "duoc_hoan"}, {"ket_qua_kt", "khong_vi_pham"}, {"ngay_qdxp", "25 tháng 5 năm 2026"}},
       "<ngày_kết_luận>", "25 tháng 5 năm 2026"},
      {"no conclusion number after a sanction and step 6",
       {{"ket_qua", "duoc_hoan"}, {"ket_qua_kt", "co_vi_pham"}, {"so_qdxp", "89/QĐ-OLT"}}, "<số_kết_luận>", nullptr},
      {"conclusion number from the step-5 field", {{"ket_qua", "khong_vi_pham"}, {"so_qdxp", "KL-1"}},
       "<số_kết_luận>", "KL-1"},
      {"the sanction number is no conclusion number", {{"ket_qua", "co_vi_pham"}, {"so_qdxp", "XP-1"}},
       "<số_kết_luận>", nullptr},
      {"own legal basis first", {{"can_cu_dac_thu_custom", "A"}, {"can_cu_dac_thu", "B"}}, "<căn_cứ_đặc_thù>", "A"},
      {"legacy legal basis when no own one", {{"can_cu_dac_thu", "B"}}, "<căn_cứ_đặc_thù>", "B"},
      {"leader by role, not position", {{"members", team}}, "<trưởng_đoàn>", "Nguyễn A"},
      {"leader's title", {{"members", team}}, "<cv_trưởng_đoàn>", "Phó phòng"},
      {"deputy", {{"members", team}}, "<phó_đoàn>", "Trần B"},
      {"first plain member", {{"members", team}}, "<thành_viên_1>", "Lê C"},
      {"second plain member", {{"members", team}}, "<cv_thành_viên_2>", "Công chức"},
      {"no third plain member", {{"members", team}}, "<thành_viên_3>", nullptr},
      {"team list: named rows only, numbered, honorific default",
       {{"members", team}},
       "<danh_sách_đoàn>",
       "1. Ông Lê C – Công chức – Thành viên;\n2. Bà Trần B – Phó phòng – Phó đoàn;\n"
       "3. Ông Nguyễn A – Phó phòng – Trưởng đoàn;\n4. Bà Phạm D – Công chức – Thành viên."},
      {"an empty job title leaves no empty dash",
       {{"members", json::array({{{"ten", "X"}, {"gioi_tinh", "Bà"}, {"chuc_vu", ""}, {"vai_tro", "Trưởng đoàn"}}})}},
       "<danh_sách_đoàn>", "1. Bà X – Trưởng đoàn."},
      {"a new case's supervision head row stands for the division head",
       {{"truong_phong", "Nguyễn Văn B"},
        {"to_giam_sat", json::array({{{"ten", ""}, {"gioi_tinh", "Ông"}, {"chuc_vu", "Trưởng phòng Kiểm tra số 1"},
                                      {"sdt", ""}, {"vai_tro", "Tổ trưởng"}},
                                     {{"ten", "Phan Thị Mai"}, {"gioi_tinh", "Bà"}, {"chuc_vu", "Công chức"},
                                      {"sdt", "0908000111"}, {"vai_tro", "Thành viên"}}})}},
       "<danh_sách_Tổ_giám_sát>",
       "1. Ông Nguyễn Văn B – Trưởng phòng Kiểm tra số 1 – Tổ trưởng;\n"
       "2. Bà Phan Thị Mai – Công chức – Thành viên (SĐT: 0908000111)."},
      {"the division head's honorific where the case holds one for that name",
       {{"truong_phong", "Nguyễn Thị B"},
        {"members", json::array({{{"ten", "Nguyễn Thị B"}, {"gioi_tinh", "Bà"}, {"vai_tro", "Trưởng đoàn"}}})},
        {"to_giam_sat", json::array({{{"ten", ""}, {"gioi_tinh", "Ông"}, {"chuc_vu", "Trưởng phòng"},
                                      {"vai_tro", "Tổ trưởng"}}})}},
       "<danh_sách_Tổ_giám_sát>", "1. Bà Nguyễn Thị B – Trưởng phòng – Tổ trưởng."},
      {"placeholders typed decomposed inside the case's own text",
       {{"ten_dn", "Cty Y"}, {"noi_dung_kt", "Kiểm tra <te\xCC\x82n_co\xCC\x82ng_ty>"}},
       "<nội_dung_kiểm_tra_đầy_đủ>", "Kiểm tra Cty Y"},
      {"an unknown role counts as leader, as the editor shows it",
       {{"members", json::array({{{"ten", "X"}, {"vai_tro", "?"}}})}}, "<trưởng_đoàn>", "X"},
      {"supervision head and phone",
       {{"to_giam_sat", json::array({{{"ten", "G"}, {"chuc_vu", "Trưởng phòng"}, {"sdt", "09"}, {"vai_tro", "Tổ trưởng"}},
                                     {{"ten", "H"}, {"gioi_tinh", "Bà"}, {"chuc_vu", "CC"}, {"vai_tro", "Thành viên"}}})}},
       "<danh_sách_Tổ_giám_sát>", "1. Ông G – Trưởng phòng – Tổ trưởng (SĐT: 09);\n2. Bà H – CC – Thành viên."},
      {"supervision member's phone",
       {{"to_giam_sat", json::array({{{"ten", "H"}, {"sdt", "08"}, {"vai_tro", "Thành viên"}}})}},
       "<sdt_thành_viên_gs>", "08"},
      {"division head leads supervision when no head is named",
       {{"truong_phong", "Võ G"}, {"to_giam_sat", json::array({{{"ten", ""}, {"vai_tro", "Tổ trưởng"}}})}},
       "<tổ_trưởng_gs>", "Võ G"},
      {"second representative", {{"dd2", {{"ten", "Ngô L"}, {"cccd", "0011"}}}}, "<số_cccd_người_đại_diện_2>", "0011"},
      {"signer", {{"truong_thue_ten", "Lý N"}}, "<trưởng_thuế_tỉnh>", "Lý N"},
      {"placeholders inside the case's own text",
       {{"ten_dn", "Cty Y"}, {"noi_dung_kt", "Kiểm tra <tên_công_ty>, <mã_số_thuế> và <lạ>"}},
       "<nội_dung_kiểm_tra_đầy_đủ>", "Kiểm tra Cty Y, <mã_số_thuế> và <lạ>"},
      {"a team list is not an array", {{"members", "x"}}, "<danh_sách_đoàn>", nullptr},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    docsvc::PlaceholderValues values = docsvc::case_values(c.record);
    const std::string* value = values.find(c.placeholder);
    if (!c.expected) {
      EXPECT_EQ(value, nullptr) << *value;
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, c.expected);
    }
  }
}

}  // namespace

namespace {

TEST(CaseValues, StandardTemplatesGetPaperBlanksAndTheirOwnTextsToo) {
  // The pre-refund default content names fields a case may not have yet.
  json h = {{"loai_kt", "truoc_hoan"},
            {"noi_dung_kt", "Tờ khai mẫu số <mẫu_tờ_khai>, kỳ tính thuế <kỳ_tính_thuế>"},
            {"mau_to_khai", "01/GTGT"}};
  docsvc::PlaceholderValues kept = docsvc::case_values(h);
  EXPECT_EQ(kept.find("<số_qđ_kt>"), nullptr);
  EXPECT_EQ(*kept.find("<nội_dung_kiểm_tra_đầy_đủ>"), "Tờ khai mẫu số 01/GTGT, kỳ tính thuế <kỳ_tính_thuế>");
  docsvc::PlaceholderValues blanks = docsvc::case_values(h, docsvc::MissingValues::paper_blank);
  EXPECT_EQ(*blanks.find("<số_qđ_kt>"), "…………");
  EXPECT_EQ(*blanks.find("<ngày_ký_qđ>"), "…… tháng …… năm ……");
  EXPECT_EQ(*blanks.find("<nội_dung_kiểm_tra_đầy_đủ>"), "Tờ khai mẫu số 01/GTGT, kỳ tính thuế …………");
  EXPECT_EQ(blanks.values.size(), docsvc::distinct_placeholders().size());
}

}  // namespace

namespace {

// The honorific printed before a name: the one the case holds for that
// person, none where it holds none, and nothing for a name without data.
TEST(CaseValues, HonorificsAreTheOnesTheCaseHoldsForEachPerson) {
  const json h = {
      {"truong_phong", "Nguyễn Thị B"},
      {"nguoi_ky", "Trần C"},
      {"members", json::array({{{"ten", "Lê D"}, {"gioi_tinh", "Bà"}, {"vai_tro", "Trưởng đoàn"}},
                               {{"ten", "Vũ E"}, {"vai_tro", "Phó đoàn"}}})},
      {"to_giam_sat", json::array({{{"ten", ""}, {"gioi_tinh", "Ông"}, {"vai_tro", "Tổ trưởng"}}})},
      {"dd1", {{"ten", "Ngô F"}, {"gioi_tinh", "Bà"}}},
      {"dd2", {{"ten", "Đào G"}}},
  };
  const struct {
    const char* placeholder;
    const char* honorific;  // nullptr: none known (no name)
  } cases[] = {
      {"<trưởng_đoàn>", "Bà"},         {"<phó_đoàn>", "Ông"},       // a row without a choice reads "Ông"
      {"<tổ_trưởng_gs>", "Ông"},       {"<trưởng_phòng>", ""},      // substituted: the head row's own; none held
      {"<tên_người_đại_diện_1>", "Bà"}, {"<tên_người_đại_diện_2>", "Ông"},
      {"<người_ký>", ""},              {"<trưởng_thuế_tỉnh>", nullptr},
  };
  docsvc::PlaceholderValues values = docsvc::case_values(h);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.placeholder);
    const std::string* held = values.honorific(c.placeholder);
    if (!c.honorific) {
      EXPECT_EQ(held, nullptr);
    } else {
      ASSERT_NE(held, nullptr);
      EXPECT_EQ(*held, c.honorific);
    }
  }
  EXPECT_EQ(*values.find("<danh_sách_Tổ_giám_sát>"), "1. Ông Nguyễn Thị B – Tổ trưởng.");
}

TEST(CaseValues, DatesHaveTheirPlaceAndDateLineFormAndNumbersNonBreakingHyphens) {
  const json h = {{"ngay_ky_qd", "5/2/2026"}, {"ngay_qdxp", "chưa ký"}, {"so_qd_kt", "456/QĐ-OLT"},
                  {"ten_dn", "Công ty Á-Âu"}, {"ngay_giay_dn", "20/12/2025"}, {"so_giay_dn", "15/ĐNHT"}};
  docsvc::PlaceholderValues kept = docsvc::case_values(h);
  EXPECT_EQ(*kept.date_line_value("<ngày_ký_qđ>"), "05 tháng 02 năm 2026");
  EXPECT_EQ(kept.date_line_value("<ngày_qdxp>"), nullptr);  // no date: printed as typed
  EXPECT_EQ(*kept.find("<số_qđ_kt>"), "456/QĐ-OLT");
  EXPECT_EQ(*kept.find("<số_giấy_đề_nghị>"), "15/ĐNHT");
  EXPECT_EQ(*kept.find("<ngày_giấy_đề_nghị>"), "20/12/2025");
  EXPECT_FALSE(kept.standard_form);
  docsvc::PlaceholderValues form = docsvc::case_values(h, docsvc::MissingValues::paper_blank);
  EXPECT_TRUE(form.standard_form);
  EXPECT_EQ(*form.find("<số_qđ_kt>"), "456/QĐ\u2011OLT");
  EXPECT_EQ(*form.find("<tên_công_ty>"), "Công ty Á-Âu");  // a word without "/" is no number
  EXPECT_TRUE(form.has_data("<số_qđ_kt>"));
  EXPECT_FALSE(form.has_data("<ngày_xác_nhận_nợ>"));
  EXPECT_EQ(form.date_line_value("<ngày_xác_nhận_nợ>"), nullptr);
}

}  // namespace
