// The value of every placeholder of the help table for one case record.
//
// Direct placeholders read one key of the record; the derived ones are
// worked out from it: the type's name from `loai_kt`, the sanction-or-
// conclusion choice from `ket_qua`, team members by role and position in
// `members`, the supervision head and member from `to_giam_sat`, the two
// representatives from `dd1`/`dd2`, the signers. The two list placeholders
// hold one line per named person. Placeholders written inside the case's own
// texts (the default content and legal basis carry some) are filled from the
// same values. A placeholder without data (absent, null or empty) has no
// entry, so the filling leaves it in the document as it stands; for a
// form it gets the paper form's blank instead (paper_blanks.h), document
// numbers there keep their hyphen on one line (document_numbers.h) and dates
// typed as digits are written as its date line writes them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace docsvc {

struct PlaceholderValues {
  // Placeholder with its brackets -> text; "\n" separates lines.
  std::map<std::string, std::string, std::less<>> values;
  // The placeholders whose value is a paper blank, not the case's data.
  std::set<std::string, std::less<>> blanks;
  // Date placeholders -> the date as the place-and-date line writes it
  // (written_date.h), where the typed value is a date.
  std::map<std::string, std::string, std::less<>> date_line;
  // Name placeholders -> the honorific the case holds for that person
  // ("Ông", "Bà"), or empty where it holds none.
  std::map<std::string, std::string, std::less<>> honorifics;
  // Values for a standard template: its form regions act (form_regions.h).
  bool standard_form = false;

  const std::string* find(std::string_view placeholder) const;
  // A value from the case, not a blank.
  bool has_data(std::string_view placeholder) const;
  const std::string* honorific(std::string_view name_placeholder) const;
  const std::string* date_line_value(std::string_view placeholder) const;
};

// The placeholders whose lines are the items of a list (one per person, or
// one per legal basis) and, alone in a paragraph, repeat that paragraph once
// per line, so that each item keeps the paragraph's indent.
bool is_list_placeholder(std::string_view placeholder);

// What a placeholder without data becomes.
enum class MissingValues {
  keep,         // stays in the document as typed (the user's templates)
  paper_blank,  // the dotted blank of a paper form (the standard templates)
};

PlaceholderValues case_values(const nlohmann::json& ho_so, MissingValues missing = MissingValues::keep);

// The result chosen in step 5 ("co_vi_pham" or "khong_vi_pham"), or empty.
// Step 6 writes its refund result over `ket_qua`, so the step-5 choice is
// read from `ket_qua_kt`, then from `ket_qua` while it still holds it, then
// from the log's last "Kết quả KT: " entry since the type was last chosen.
std::string inspection_result(const nlohmann::json& ho_so);

// The name of the inspection team's leader (the first named row whose role
// shows as "Trưởng đoàn"), or empty.
std::string team_leader(const nlohmann::json& ho_so);

// A member of the record as text: strings as they are, numbers written out,
// anything else (absent, null, objects) empty.
std::string record_text(const nlohmann::json& object, std::string_view key);

}  // namespace docsvc
