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

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

TEST(FileName, LongNamesAreCutToTheFileSystemsLimitKeepingTheExtension) {
  const std::string decomposed_e = "e\xCC\x82\xCC\x81";  // ế as e + two combining marks
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {
      {"three-byte letters", "Quyết_định_" + repeat("Thương_mại_Đông_Á_", 20) + ".docx"},
      {"ASCII", repeat("a", 300) + ".docx"},
      {"decomposed letters", repeat(decomposed_e, 60) + ".docx"},
      {"one byte over", repeat("b", 251) + ".docx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string fitted = docsvc::fit_file_name(c.name);
    EXPECT_LE(fitted.size(), 255u);
    EXPECT_GE(fitted.size(), 245u);  // cut near the limit, not far before it
    EXPECT_TRUE(fitted.ends_with(".docx")) << fitted;
    EXPECT_TRUE(valid_utf8(fitted));
    EXPECT_EQ(c.name.compare(0, fitted.size() - 5, fitted, 0, fitted.size() - 5), 0);
    // A letter keeps its marks: the cut falls before a base letter.
    if (c.what == std::string("decomposed letters")) {
      EXPECT_EQ((fitted.size() - 5) % decomposed_e.size(), 0u);
    }
  }
  EXPECT_EQ(docsvc::fit_file_name(repeat("c", 250) + ".docx"), repeat("c", 250) + ".docx");
}

TEST(FileName, ContentDispositionCarriesTheFittedName) {
  std::string header = docsvc::content_disposition("Quyết định " + repeat("Công ty Đông Á ", 30) + ".docx");
  std::size_t quote = header.find("filename=\"");
  ASSERT_NE(quote, std::string::npos);
  std::string ascii = header.substr(quote + 10, header.size() - quote - 11);
  EXPECT_LE(ascii.size(), 255u);
  EXPECT_TRUE(ascii.ends_with(".docx")) << ascii;
}

}  // namespace
