// The standard set: every placeholder it uses is one of the help table, a
// full case leaves none of them, and every step of every case type lists a
// document under the page's matching rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "fill/case_values.h"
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
