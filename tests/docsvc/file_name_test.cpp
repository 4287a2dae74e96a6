// Download names: cleaned, folded to ASCII, and carried in both forms.
#include "fill/file_name.h"

#include <gtest/gtest.h>

namespace {

TEST(FileName, CleaningRemovesWhatFileSystemsRefuse) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Quyết định kiểm tra Công ty A", "Quyết_định_kiểm_tra_Công_ty_A"},
      {"a/b\\c:d*e?f\"g<h>i|j", "abcdefghij"},
      {"  tab\tand\nnewline  ", "tab_and_newline"},
      {"...", "tai_lieu"},
      {"", "tai_lieu"},
      {"x\x01y", "xy"},
  };
  for (const Case& c : cases) EXPECT_EQ(docsvc::clean_file_name(c.in), c.out) << c.in;
}

TEST(FileName, AsciiFormFoldsVietnamese) {
  EXPECT_EQ(docsvc::ascii_file_name("Đường_Lê_Lợi_ỷ_ữ"), "Duong_Le_Loi_y_u");
  EXPECT_EQ(docsvc::ascii_file_name("Cty_😀.docx"), "Cty__.docx");
}

TEST(FileName, ContentDispositionCarriesTheExtendedFormFirst) {
  EXPECT_EQ(docsvc::content_disposition("Tờ trình; A.docx"),
            "attachment; filename*=UTF-8''T%E1%BB%9D_tr%C3%ACnh%3B_A.docx; filename=\"To_trinh;_A.docx\"");
}

}  // namespace
