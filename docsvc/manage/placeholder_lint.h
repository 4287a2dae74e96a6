// Placeholder warnings for uploaded templates.
//
// Word users type placeholders by hand, and a mistyped one is never filled:
// it stays in every exported document as it was typed. After an upload has
// passed its checks, the text of each paragraph of the body, headers and
// footers is scanned for what looks like a faulty placeholder:
//   - a "<" without its ">" in the same paragraph, or the reverse, when the
//     word next to it looks like a placeholder name;
//   - a name that is not in the placeholder table but is close to one
//     (typing slips, missing diacritics, other capitals, spaces or hyphens in
//     place of underscores, the table's abbreviations "qđ", "kt", "gs"
//     written out), with the one it probably means;
//   - an empty "<>", or a name with spaces;
//   - an underscore name that is not in the table and close to none.
// Text that is close to no name of the table is warned about only when it is
// shaped like a placeholder: apart from the words around it, its first word
// of two letters or more. Angle brackets in prose ("x < 5 và y > 3",
// "a<b và c>d": what they hold is no name nor close to one, or no name
// stands beside a lone bracket) give no warning.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "docx_check.h"

namespace docsvc {

// The placeholders that templates may use, each with its angle brackets.
class PlaceholderVocabulary {
 public:
  explicit PlaceholderVocabulary(std::vector<std::string> placeholders);

  bool contains(std::string_view placeholder) const;
  // The known placeholder closest to a typed name (without brackets), or ""
  // when none is close enough to be what the user meant.
  std::string closest(std::string_view name) const;

 private:
  std::vector<std::string> placeholders_;
  std::vector<std::u32string> folded_;    // names without brackets, folded
  std::vector<std::u32string> expanded_;  // folded, abbreviations written out
};

// The service's placeholder table (the help page's), as a vocabulary.
const PlaceholderVocabulary& placeholder_vocabulary();

enum class PlaceholderFault {
  unclosed,   // "<name" without ">"
  unopened,   // "name>" without "<"
  empty,      // "<>"
  spaces,     // "<two words>"
  near_miss,  // not in the table, close to one that is
  unknown,    // an underscore name not in the table, close to none
};

struct PlaceholderWarning {
  PlaceholderFault fault;
  std::string text;        // what the document holds, e.g. "<ten_cong_ty>"
  std::string suggestion;  // the known placeholder it probably means, or ""
  std::string part;        // e.g. "word/document.xml"
  std::string paragraph;   // the paragraph's text, shortened when long
};

// The scan stops at this many warnings: the answer stays small, and a
// document that holds more needs the user's look anyway.
inline constexpr std::size_t kMaxPlaceholderWarnings = 100;

std::vector<PlaceholderWarning> lint_placeholders(const std::vector<DocxTextPart>& parts,
                                                  const PlaceholderVocabulary& vocabulary);

// One warning as a Vietnamese sentence, and as the answer's JSON object.
std::string describe_warning(const PlaceholderWarning& warning);
nlohmann::json warning_json(const PlaceholderWarning& warning);

// The answer's `message`: `done` (what was done) alone when there is no
// warning, otherwise followed by a short list of the faulty placeholders.
std::string summarise_warnings(std::string_view done,
                               const std::vector<PlaceholderWarning>& warnings);

}  // namespace docsvc
