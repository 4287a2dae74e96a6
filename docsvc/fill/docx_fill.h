// Filling a Word template (.docx) with placeholder values.
//
// Word splits typed text into runs at will (spell-check marks, revision ids,
// a format change inside a word), so a placeholder is looked for in the
// text of a whole paragraph, across its runs. The value goes where the
// placeholder starts and takes that run's formatting; the rest of the
// placeholder is cut from the runs it spans. Line feeds in a value become
// <w:br/>, non-breaking hyphens <w:noBreakHyphen/>. A list placeholder alone
// in its paragraph repeats the paragraph once per line; in a paragraph Word
// numbers itself (w:numPr), each line without the list's own "1. " or "+ ".
// For a form (a template carrying the form's markers) the form regions act
// (form_regions.h). Text between "<" and ">" that is not a placeholder with a
// value ("x < 5 và y > 3", an unknown name, a placeholder without data)
// stays as it is. The body, headers, footers, footnotes and endnotes are
// filled; every other entry of the package is copied with its compressed
// bytes untouched, and only the parts that change are compressed anew.
#pragma once

#include <string>
#include <string_view>

#include "fill/case_values.h"
#include "fill/form_regions.h"
#include "result.h"

namespace docsvc {

struct FilledPart {
  std::string xml;
  bool changed = false;
};

// One WordprocessingML part (document, header, footer...); `texts` are the
// package's custom properties (the or-phrases' texts of a form).
Result<FilledPart> fill_part_xml(std::string_view xml, const PlaceholderValues& values, const FormTexts& texts = {});

// Whether the package carries the form's markers: it is filled as a form,
// with paper blanks for what the case lacks.
bool carries_form_markers(std::string_view docx);

// True for the package entries that fill_docx fills.
bool is_fillable_part(std::string_view entry_name);

// The whole package; answers the filled .docx.
Result<std::string> fill_docx(std::string_view docx, const PlaceholderValues& values);

// A template filled with a case's values: as a form (paper blanks for what
// the case lacks) when it is a standard template or carries the form's
// markers, else as the user typed it.
Result<std::string> fill_case_docx(std::string_view docx, const nlohmann::json& ho_so, bool standard);

}  // namespace docsvc
