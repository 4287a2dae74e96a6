// A paragraph's text across its runs, and edits of that text.
//
// Word splits typed text into runs at will (spell-check marks, revision ids,
// a format change inside a word), so text is read from every w:t of a
// paragraph (or of any element holding runs) in document order, and an edit
// of a stretch of that text is written back into the runs it spans: the new
// text goes where the stretch starts and takes that run's formatting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "fill/case_values.h"

namespace docsvc {

// The element names of the WordprocessingML namespace under the prefix the
// part uses ("w" in every part Word writes).
struct WordNames {
  std::string p, r, t, br, tab, cr, txbx, bookmark_start, bookmark_end, ppr, num_pr, num_id, no_break_hyphen, sdt,
      sdt_pr, sdt_content, tag, val, id, name, tbl, tc;
  explicit WordNames(const std::string& prefix);
};

// The prefix a part binds to the WordprocessingML namespace.
std::string wordml_prefix(const pugi::xml_node& root);

// Stands in the text for a tab or a break: a placeholder never spans one.
inline constexpr char kStopMark = '\x01';

struct ParagraphText {
  std::vector<pugi::xml_node> pieces;  // w:t elements
  std::vector<std::size_t> starts;     // offset of each piece in `text`
  std::vector<std::size_t> lengths;    // its length there
  std::string text;

  // The text of `node`'s runs; paragraphs and text boxes nested inside are
  // left out (they are filled on their own).
  static ParagraphText of(const pugi::xml_node& node, const WordNames& n);
};

// [begin, end) of the text becomes `text`.
struct TextEdit {
  std::size_t begin, end;
  std::string text;
};

// Writes edits, given left to right and not overlapping, into the pieces.
// Line feeds in the new text become w:br, non-breaking hyphens
// w:noBreakHyphen, inside the same run.
void apply_edits(ParagraphText& pt, const std::vector<TextEdit>& edits, const WordNames& n);

// A placeholder of the help table in a text, with its value.
struct PlaceholderMatch {
  std::size_t begin, end;   // [begin, end) in the text, brackets included
  std::string placeholder;  // as the table writes it (typed decomposed: composed)
  const std::string* value;
};

// The placeholders of the table that `text` holds and `values` has a value
// for, left to right. Other text between "<" and ">" is not one.
std::vector<PlaceholderMatch> find_placeholders(const std::string& text, const PlaceholderValues& values);

}  // namespace docsvc
