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
// entry, so the filling leaves it in the document as it stands.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace docsvc {

struct PlaceholderValues {
  // Placeholder with its brackets -> text; "\n" separates lines.
  std::map<std::string, std::string, std::less<>> values;

  const std::string* find(std::string_view placeholder) const;
};

// The placeholders that expand to one line per person and, alone in a
// paragraph, repeat that paragraph once per line.
bool is_list_placeholder(std::string_view placeholder);

PlaceholderValues case_values(const nlohmann::json& ho_so);

// The name of the inspection team's leader (the first named row whose role
// shows as "Trưởng đoàn"), or empty.
std::string team_leader(const nlohmann::json& ho_so);

// A member of the record as text: strings as they are, numbers written out,
// anything else (absent, null, objects) empty.
std::string record_text(const nlohmann::json& object, std::string_view key);

}  // namespace docsvc
