// The placeholders that templates use: the help page's table in its 8 groups.
//
// The same table is the vocabulary of the filling (case_values gives each
// placeholder its value) and of the upload checks that warn about
// misspelt placeholders. Texts are UTF-8 in NFC, with the angle brackets.
#pragma once

#include <string_view>
#include <vector>

namespace docsvc {

struct PlaceholderRow {
  std::string_view placeholder;  // e.g. "<tên_công_ty>"
  std::string_view meaning;
  std::string_view note;  // may be empty
};

struct PlaceholderGroup {
  std::string_view title;
  std::vector<PlaceholderRow> items;
};

// The 8 groups in display order (72 rows; one placeholder stands twice).
const std::vector<PlaceholderGroup>& placeholder_groups();

// Every distinct placeholder once, in first-appearance order (71).
const std::vector<std::string_view>& distinct_placeholders();

// True for a text that is exactly one placeholder of the table, brackets included.
bool is_known_placeholder(std::string_view text);

}  // namespace docsvc
