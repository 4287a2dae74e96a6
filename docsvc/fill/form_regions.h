// The regions of a standard template that depend on what the case holds.
//
// A standard template is an official form. Some of its text only stands
// when the case has the data it speaks of, and the template marks that text
// with a content control (w:sdt) whose tag says what to do:
//   selvaro.if-data      paragraphs printed only when one of their
//                        placeholders has the case's data (a second
//                        representative, the special legal basis);
//   selvaro.or:TEXT      a phrase printed whole when its first placeholder
//                        has data, else TEXT in its place (the number line
//                        of a draft "Số:        /QĐ-OLT", an act's name,
//                        number and date or one blank for all three);
//   selvaro.honorific    "Ông (bà) <name>": the honorific the case holds for
//                        that person in place of "Ông (bà)", none when it
//                        holds none;
//   selvaro.date-line    the place-and-date line: dates in written form;
//   selvaro.bases        the legal bases: each ends with ";", the last ".".
// The controls are taken out of the filled document, their text kept. The
// regions act only where the values are a form's (blanks for what is
// missing); a template without markers keeps every control as it is.
//
// Word keeps content controls, but LibreOffice drops their tags on saving,
// so the standard templates carry bookmarks instead, which both keep through
// .docx and .odt: "selvaro_<rule>_..." spanning the runs a phrase rule acts
// on ("hon_<n>" honorific, "or_<n>" or-phrase, whose text without data is
// the custom document property of the bookmark's name) or within a paragraph
// a paragraph rule acts on ("if_<group>_<n>": the paragraphs of one group
// are printed when one of them has data; "basis_<group>_<n>": the legal
// bases from the group's first paragraph to its last; "date_<n>"). The
// filling turns them into the controls above first.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "fill/case_values.h"
#include "fill/paragraph_text.h"

namespace docsvc {

// The custom document properties of a package: name -> text.
using FormTexts = std::map<std::string, std::string, std::less<>>;

// The rules a form marker stands for.
enum class FormRule { if_data, either, honorific, date_line, bases };

// One bookmark marker of a part.
struct FormMarker {
  std::string name;  // "selvaro_hon_1"
  FormRule rule;
  bool sound;        // a phrase marker whose ends lie in one run sequence
  pugi::xml_node paragraph;
  pugi::xml_node start, end;  // the bookmark's ends (end null when missing)
  std::string group;          // paragraphs of one group share it
};

// A standard template has a few dozen rules; a part with more markers or
// controls than this is filled without its form's rules, so that no crafted
// template makes the filling slow.
inline constexpr std::size_t kMaxFormRules = 256;

// The markers of a part, in document order; other bookmarks are not. It
// stops one past kMaxFormRules.
std::vector<FormMarker> form_markers(pugi::xml_node root, const WordNames& names);

// Whether a part's text holds a marker or a control of the form.
bool has_form_markers(std::string_view part_xml);

// Turns the part's markers into the controls FormRegions reads, and takes
// the markers out.
void controls_from_markers(pugi::xml_node root, const WordNames& names, const FormTexts& texts);

class FormRegions {
 public:
  FormRegions(pugi::xml_node root, const WordNames& names, const PlaceholderValues& values);

  // Before filling: drops the if-data paragraphs without data and writes
  // the or- and honorific phrases as the case has them.
  void prepare();

  // True for a paragraph of a place-and-date line.
  bool in_date_line(pugi::xml_node paragraph) const;

  // After filling: the end punctuation of the legal bases, and the
  // controls taken out.
  void finish();

  // Whether the part changed (a region acted or a control was taken out).
  bool changed() const { return changed_; }

 private:
  enum class Kind { if_data, either, honorific, date_line, bases };
  struct Region {
    Kind kind;
    pugi::xml_node sdt;
    std::string fallback;  // the or-region's text without data
  };

  bool has_data_inside(pugi::xml_node node) const;
  void write_either(const Region& region);
  void write_honorific(const Region& region);
  void punctuate_bases(const Region& region);
  void unwrap(pugi::xml_node sdt);

  const WordNames& n_;
  const PlaceholderValues& values_;
  std::vector<Region> regions_;
  std::vector<pugi::xml_node> date_lines_;
  bool changed_ = false;
};

}  // namespace docsvc
