// The spreadsheet's result column: a pre-refund case keeps its inspection
// result beside the refund result that step 6 writes over it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sheet/case_sheet.h"

namespace {

using nlohmann::json;

json log(std::initializer_list<const char*> messages) {
  json entries = json::array();
  for (const char* m : messages) entries.push_back({{"time", "16/12/2026, 10:00:00"}, {"msg", m}});
  return entries;
}

TEST(CaseSheet, TheResultColumnHoldsTheInspectionAndTheRefundResult) {
  struct Case {
    const char* name;
    json record;
    const char* cell;
  };
  const Case cases[] = {
      {"no result yet", json::object(), ""},
      {"step 5 only", {{"ket_qua", "co_vi_pham"}, {"ket_qua_kt", "co_vi_pham"}}, "Có vi phạm"},
      {"step 6 after no violation", {{"ket_qua", "duoc_hoan"}, {"ket_qua_kt", "khong_vi_pham"}},
       "Không vi phạm; Được hoàn"},
      {"step 6 after a violation", {{"ket_qua", "khong_duoc_hoan"}, {"ket_qua_kt", "co_vi_pham"}},
       "Có vi phạm; Không được hoàn"},
      {"a record from before ket_qua_kt reads its log",
       {{"ket_qua", "duoc_hoan"}, {"log", log({"Phân loại: Trước hoàn", "Kết quả KT: Có vi phạm", "Kết quả KT: Được hoàn"})}},
       "Có vi phạm; Được hoàn"},
      {"a refund result alone", {{"ket_qua", "duoc_hoan"}}, "Được hoàn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheet = docsvc::case_sheet(json::array({c.record}));
    ASSERT_TRUE(sheet.ok());
    std::size_t column = 0;
    while (column < sheet->columns.size() && sheet->columns[column].header != "Kết quả") ++column;
    ASSERT_LT(column, sheet->columns.size());
    EXPECT_EQ(std::get<std::string>(sheet->rows.at(0).at(column)), c.cell);
  }
}

}  // namespace
