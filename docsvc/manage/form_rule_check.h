// The form rules an uploaded replacement of a standard template lost.
//
// A standard template marks the text its rules act on (fill/form_regions.h):
// the honorific of a name, a phrase printed whole or as a blank, a paragraph
// printed only when the case has its data, the punctuation of the legal
// bases. Word and LibreOffice keep the markers, but an edit can take one
// away: a paragraph typed anew, a phrase retyped, text pasted over it. The
// text then prints as typed ("Ông (bà) Bùi Văn Khải", a line for a second
// representative the case lacks). A rule counts as lost where the upload
// still holds the text it acted on (a paragraph with the same placeholders
// as the standard one, or the phrase itself) without a marker of that rule;
// a rule whose text the user removed is no loss.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "docx_check.h"

namespace docsvc {

struct LostRule {
  std::string rule;       // the rule's name, in Vietnamese
  std::string part;       // e.g. "word/document.xml"
  std::string paragraph;  // the upload's paragraph, shortened when long
};

// The rules of `standard_docx` that `upload` lost, in the standard's order.
std::vector<LostRule> lost_form_rules(const std::vector<DocxTextPart>& upload, std::string_view standard_docx);

// One lost rule as a Vietnamese sentence, and as the answer's JSON object.
std::string describe_lost_rule(const LostRule& lost);
nlohmann::json lost_rule_json(const LostRule& lost);

// The sentences the answer's `message` adds for the lost rules; empty when
// none was lost.
std::string summarise_lost_rules(const std::vector<LostRule>& lost);

}  // namespace docsvc
