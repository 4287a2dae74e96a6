// The case-dependent regions of the standard templates; see form_regions.h.
#include "fill/form_regions.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace docsvc {

namespace {

constexpr std::string_view kTagPrefix = "selvaro.";

// The paragraphs inside `node`, in document order (nested controls included).
std::vector<pugi::xml_node> paragraphs_in(pugi::xml_node node, const WordNames& n) {
  std::vector<pugi::xml_node> out;
  // Children are pushed last-first so that popping yields document order. A paragraph found is not
  // searched further, but `node` itself is always searched even when it is a paragraph.
  std::vector<pugi::xml_node> stack = {node};
  while (!stack.empty()) {
    pugi::xml_node x = stack.back();
    stack.pop_back();
    if (x != node && std::string_view(x.name()) == n.p) {
      out.push_back(x);
      continue;
    }
    for (pugi::xml_node c = x.last_child(); c; c = c.previous_sibling())
      if (c.type() == pugi::node_element) stack.push_back(c);
  }
  return out;
}

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == kStopMark; }

// "ông" for "Ông" where the phrase writes its honorific in lower case
// ("do ông (bà) <trưởng_đoàn>" within a sentence).
std::string in_case_of(const std::string& honorific, std::string_view phrase) {
  // The phrase counts as lower case when it starts with an ASCII lower-case letter, or with the
  // lower-case letter that the next line produces.
  bool lower = phrase.starts_with("\xC3\xB4") || (!phrase.empty() && phrase.front() >= 'a' && phrase.front() <= 'z');
  if (!lower || honorific.empty()) return honorific;
  if (honorific.starts_with("\xC3\x94")) return "\xC3\xB4" + honorific.substr(2);  // Ô -> ô
  std::string out = honorific;
  // Only an ASCII first letter is lowered here; any other first letter stays as it is.
  if (out.front() >= 'A' && out.front() <= 'Z') out.front() = static_cast<char>(out.front() - 'A' + 'a');
  return out;
}

// A bullet the case's own text puts before a legal basis ("+ Căn cứ ..."):
// the bases of a form have none. Answers the length of the bullet and the
// blanks after it, or 0.
std::size_t bullet_length(std::string_view text, std::size_t at) {
  std::size_t len = 0;
  // For example, "+  Căn cứ" at 0 gives 1 for "+" and then 2 for the blanks, so 3. "-5" gives 0,
  // because a bullet must be followed by a blank. The dash and bullet forms are 3 bytes of UTF-8.
  if (text.substr(at).starts_with("\xE2\x80\x93") || text.substr(at).starts_with("\xE2\x80\xA2")) len = 3;  // – •
  else if (at < text.size() && (text[at] == '+' || text[at] == '-' || text[at] == '*')) len = 1;
  if (len == 0 || at + len >= text.size() || text[at + len] != ' ') return 0;
  while (at + len < text.size() && text[at + len] == ' ') ++len;
  return len;
}


constexpr std::string_view kMarkerPrefix = "selvaro_";

// The rule of a marker's name and the numbers after it: one for a phrase or
// a date line, a group and a member for the others.
struct MarkerName {
  FormRule rule;
  std::string group;
};

std::optional<MarkerName> parse_marker(std::string_view name) {
  if (!name.starts_with(kMarkerPrefix)) return std::nullopt;
  std::string_view rest = name.substr(kMarkerPrefix.size());
  std::size_t cut = rest.find('_');
  if (cut == std::string_view::npos) return std::nullopt;
  std::string_view word = rest.substr(0, cut);
  std::vector<std::string_view> numbers;
  // Every "_"-separated piece after the word must be a non-empty run of digits. A trailing "_"
  // gives an empty piece and rejects the name.
  for (std::size_t at = cut + 1; at <= rest.size();) {
    std::size_t next = rest.find('_', at);
    if (next == std::string_view::npos) next = rest.size();
    std::string_view number = rest.substr(at, next - at);
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    numbers.push_back(number);
    at = next + 1;
  }
  std::string whole(name);
  // Phrase and date markers are their own group (the whole name). For paragraph rules, the group
  // is the word plus the first number: "selvaro_if_2_3" falls in group "if_2".
  if (word == "hon" && numbers.size() == 1) return MarkerName{FormRule::honorific, whole};
  if (word == "or" && numbers.size() == 1) return MarkerName{FormRule::either, whole};
  if (word == "date" && numbers.size() == 1) return MarkerName{FormRule::date_line, whole};
  if (word == "if" && numbers.size() == 2) return MarkerName{FormRule::if_data, "if_" + std::string(numbers[0])};
  if (word == "basis" && numbers.size() == 2) return MarkerName{FormRule::bases, "basis_" + std::string(numbers[0])};
  return std::nullopt;
}

bool is_phrase_rule(FormRule rule) { return rule == FormRule::honorific || rule == FormRule::either; }

pugi::xml_node paragraph_of(pugi::xml_node node, const WordNames& n) {
  for (pugi::xml_node a = node.parent(); a; a = a.parent())
    if (std::string_view(a.name()) == n.p) return a;
  return {};
}

// A content control with `tag` before `before`; answers its content.
pugi::xml_node new_control(pugi::xml_node parent, pugi::xml_node before, const std::string& tag, const WordNames& n) {
  pugi::xml_node sdt = parent.insert_child_before(n.sdt.c_str(), before);
  sdt.append_child(n.sdt_pr.c_str()).append_child(n.tag.c_str()).append_attribute(n.val.c_str()) = tag.c_str();
  return sdt.append_child(n.sdt_content.c_str());
}

// Moves the siblings from `from` to `to` (both included) into `content`.
void move_range(pugi::xml_node from, pugi::xml_node to, pugi::xml_node content) {
  for (pugi::xml_node x = from; x;) {
    pugi::xml_node next = x == to ? pugi::xml_node() : x.next_sibling();
    content.append_move(x);
    x = next;
  }
}

// The child of `ancestor` that holds `node`.
pugi::xml_node child_holding(pugi::xml_node ancestor, pugi::xml_node node) {
  while (node && node.parent() != ancestor) node = node.parent();
  return node;
}

std::string tag_of(FormRule rule) {
  switch (rule) {
    case FormRule::if_data: return "selvaro.if-data";
    case FormRule::either: return "selvaro.or:";
    case FormRule::honorific: return "selvaro.honorific";
    case FormRule::date_line: return "selvaro.date-line";
    case FormRule::bases: return "selvaro.bases";
  }
  return {};
}

// What an or-phrase prints without data when the package lost its text.
constexpr std::string_view kPhraseBlank = "…………………………";

}  // namespace

std::vector<FormMarker> form_markers(pugi::xml_node root, const WordNames& n) {
  std::vector<FormMarker> out;
  // Ends are looked up by w:id. When two ends share an id, emplace keeps the first one met.
  std::map<std::string, pugi::xml_node, std::less<>> ends;
  std::vector<pugi::xml_node> stack = {root};
  std::vector<pugi::xml_node> starts;
  while (!stack.empty()) {
    pugi::xml_node x = stack.back();
    stack.pop_back();
    std::string_view name = x.name();
    if (name == n.bookmark_start) starts.push_back(x);
    else if (name == n.bookmark_end) ends.emplace(x.attribute(n.id.c_str()).value(), x);
    // Property elements and text elements are not searched, so a bookmark is only found among the
    // part's content nodes.
    if (name.ends_with("Pr") || name == n.t) continue;
    for (pugi::xml_node c = x.last_child(); c; c = c.previous_sibling())
      if (c.type() == pugi::node_element) stack.push_back(c);
  }
  for (pugi::xml_node start : starts) {
    std::string_view bookmark = start.attribute(n.name.c_str()).value();
    std::optional<MarkerName> parsed = parse_marker(bookmark);
    if (!parsed) continue;
    // Collection stops after the 257th recognised marker. controls_from_markers uses that count to
    // give up on the whole part.
    if (out.size() > kMaxFormRules) break;
    auto end = ends.find(std::string_view(start.attribute(n.id.c_str()).value()));
    FormMarker m{std::string(bookmark), parsed->rule, true, paragraph_of(start, n), start,
                 end == ends.end() ? pugi::xml_node() : end->second, parsed->group};
    if (is_phrase_rule(m.rule)) {
      m.sound = false;
      // A phrase marker is sound only when its end is a later sibling of its start under the same
      // parent. That is what lets the runs between them be moved as one sibling range.
      if (m.end && m.end.parent() == start.parent())
        for (pugi::xml_node x = start.next_sibling(); x && !m.sound; x = x.next_sibling()) m.sound = x == m.end;
    }
    // Every rule needs an enclosing paragraph; a marker outside any paragraph is skipped, though
    // still removed at the end.
    m.sound = m.sound && m.paragraph;
    out.push_back(std::move(m));
  }
  return out;
}

bool has_form_markers(std::string_view xml) {
  return xml.find("\"selvaro_") != std::string_view::npos || xml.find("\"selvaro.") != std::string_view::npos;
}

void controls_from_markers(pugi::xml_node root, const WordNames& n, const FormTexts& texts) {
  std::vector<FormMarker> markers = form_markers(root, n);
  // Past the limit, nothing is converted and the bookmarks stay in the part, so the part is filled
  // without form rules.
  if (markers.size() > kMaxFormRules) return;
  struct Group {
    FormRule rule;
    std::vector<pugi::xml_node> paragraphs;
  };
  std::vector<std::pair<std::string, Group>> groups;
  for (const FormMarker& m : markers) {
    if (!m.sound) continue;
    // Phrases are wrapped at once. The new control goes before the start bookmark and takes the
    // runs strictly between the two bookmarks.
    if (is_phrase_rule(m.rule)) {
      std::string tag = tag_of(m.rule);
      if (m.rule == FormRule::either) {
        auto text = texts.find(m.name);
        // An or-phrase's fallback text is carried in the tag itself, after "or:". FormRegions
        // reads it back from there.
        tag += text == texts.end() ? std::string(kPhraseBlank) : text->second;
      }
      // An earlier phrase may have taken one end along (crafted overlaps).
      if (m.end.parent() != m.start.parent()) continue;
      pugi::xml_node content = new_control(m.start.parent(), m.start, tag, n);
      // When the end directly follows the start, the span is empty and the control stays empty.
      if (m.start.next_sibling() != m.end) move_range(m.start.next_sibling(), m.end.previous_sibling(), content);
      continue;
    }
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == m.group; });
    // A group takes the rule of its first marker. Its paragraphs are kept once each, in the order
    // their markers were met.
    if (g == groups.end()) g = groups.insert(groups.end(), {m.group, Group{m.rule, {}}});
    if (std::find(g->second.paragraphs.begin(), g->second.paragraphs.end(), m.paragraph) == g->second.paragraphs.end())
      g->second.paragraphs.push_back(m.paragraph);
  }
  // Inner regions first: a lone optional paragraph before the bases or the
  // signature group around it; of one size, a condition inside the bases.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    if (a.second.paragraphs.size() != b.second.paragraphs.size())
      return a.second.paragraphs.size() < b.second.paragraphs.size();
    // Smaller groups go first, so an inner group is wrapped before a group around it. The outer
    // group then meets the inner control as a block sibling.
    return a.second.rule == FormRule::if_data && b.second.rule != FormRule::if_data;
  });
  for (auto& [key, group] : groups) {
    pugi::xml_node first = group.paragraphs.front(), last = group.paragraphs.back();
    std::vector<pugi::xml_node> chain;
    // The nearest common ancestor of the first and last paragraphs' parents is the element the
    // region's control is inserted into.
    for (pugi::xml_node a = first.parent(); a; a = a.parent()) chain.push_back(a);
    pugi::xml_node common;
    for (pugi::xml_node b = last.parent(); b && !common; b = b.parent())
      if (std::find(chain.begin(), chain.end(), b) != chain.end()) common = b;
    // A group inside a single paragraph has no block range to wrap and is skipped.
    if (!common || std::string_view(common.name()) == n.p) continue;
    pugi::xml_node from = child_holding(common, first), to = child_holding(common, last);
    // Paragraphs moved into other cells or rows do not make one region.
    auto block = [&](pugi::xml_node x) {
      std::string_view name = x.name();
      return name == n.p || name == n.sdt || name == n.tbl;
    };
    if (!block(from) || !block(to)) continue;
    // The range runs over common's children from the one holding the first paragraph to the one
    // holding the last, so unmarked paragraphs between them go into the region too.
    move_range(from, to, new_control(common, from, tag_of(group.rule), n));
  }
  // All markers' bookmarks are removed, sound or not, including those whose group could not be
  // wrapped.
  for (const FormMarker& m : markers) {
    if (m.start.parent()) m.start.parent().remove_child(m.start);
    if (m.end && m.end.parent()) m.end.parent().remove_child(m.end);
  }
}


// Regions are recorded in document order. The scan goes on inside a control, so nested regions are
// found too; unknown kinds under the prefix are ignored.
FormRegions::FormRegions(pugi::xml_node root, const WordNames& names, const PlaceholderValues& values)
    : n_(names), values_(values) {
  std::vector<pugi::xml_node> stack = {root};
  while (!stack.empty()) {
    pugi::xml_node x = stack.back();
    stack.pop_back();
    std::string_view name = x.name();
    if (name == n_.sdt) {
      std::string_view tag = x.child(n_.sdt_pr.c_str()).child(n_.tag.c_str()).attribute(n_.val.c_str()).value();
      if (tag.starts_with(kTagPrefix)) {
        std::string_view kind = tag.substr(kTagPrefix.size());
        if (kind == "if-data") regions_.push_back({Kind::if_data, x, {}});
        else if (kind.starts_with("or:")) regions_.push_back({Kind::either, x, std::string(kind.substr(3))});
        else if (kind == "honorific") regions_.push_back({Kind::honorific, x, {}});
        else if (kind == "date-line") regions_.push_back({Kind::date_line, x, {}}), date_lines_.push_back(x);
        else if (kind == "bases") regions_.push_back({Kind::bases, x, {}});
      }
    }
    if (name.ends_with("Pr") || name == n_.t) continue;
    for (pugi::xml_node c = x.last_child(); c; c = c.previous_sibling())
      if (c.type() == pugi::node_element) stack.push_back(c);
  }
  // Past the limit, no rule acts. finish then unwraps nothing, so every control stays in the part.
  if (regions_.size() > kMaxFormRules) {
    regions_.clear();
    date_lines_.clear();
  }
}

// A placeholder that is found but has no data in the case does not count.
bool FormRegions::has_data_inside(pugi::xml_node node) const {
  for (pugi::xml_node p : paragraphs_in(node, n_))
    for (const PlaceholderMatch& m : find_placeholders(ParagraphText::of(p, n_).text, values_))
      if (values_.has_data(m.placeholder)) return true;
  return false;
}

void FormRegions::prepare() {
  // Decide every drop before any: a region inside a dropped one goes with it.
  std::vector<pugi::xml_node> dropped;
  for (const Region& r : regions_)
    if (r.kind == Kind::if_data && !has_data_inside(r.sdt)) dropped.push_back(r.sdt);
  auto inside_dropped = [&](pugi::xml_node node) {
    for (pugi::xml_node a = node; a; a = a.parent())
      if (std::find(dropped.begin(), dropped.end(), a) != dropped.end()) return true;
    return false;
  };
  std::vector<Region> kept;
  for (const Region& r : regions_)
    if (!inside_dropped(r.sdt)) kept.push_back(r);
  std::erase_if(date_lines_, inside_dropped);
  for (pugi::xml_node sdt : dropped) {
    pugi::xml_node parent = sdt.parent();
    // A dropped region inside another dropped one leaves with its ancestor and is not removed on
    // its own.
    if (inside_dropped(parent)) continue;
    parent.remove_child(sdt);
    // A table cell ends with a paragraph: one left empty keeps an empty one.
    if (std::string_view(parent.name()) == n_.tc && !parent.child(n_.p.c_str()) && !parent.child(n_.tbl.c_str()))
      parent.append_child(n_.p.c_str());
  }
  changed_ |= !dropped.empty();
  regions_ = std::move(kept);

  // The phrases are written now and their controls taken out: what is
  // filled and punctuated later are plain runs.
  std::vector<Region> blocks;
  for (const Region& r : regions_) {
    // Phrase regions are written and then unwrapped here. Only if-data, date-line and bases
    // regions stay for fill and finish.
    if (r.kind == Kind::either) write_either(r);
    else if (r.kind == Kind::honorific) write_honorific(r);
    else {
      blocks.push_back(r);
      continue;
    }
    unwrap(r.sdt);
    changed_ = true;
  }
  regions_ = std::move(blocks);
}

void FormRegions::write_either(const Region& region) {
  ParagraphText pt = ParagraphText::of(region.sdt.child(n_.sdt_content.c_str()), n_);
  std::vector<PlaceholderMatch> matches = find_placeholders(pt.text, values_);
  // The phrase stays whole when its first placeholder has data, and also when it holds no
  // placeholder at all.
  if (matches.empty() || values_.has_data(matches.front().placeholder)) return;
  // One edit replaces the whole text of the control with the fallback, so the form's words and its
  // placeholder go together.
  apply_edits(pt, {{0, pt.text.size(), region.fallback}}, n_);
  changed_ = true;
}

void FormRegions::write_honorific(const Region& region) {
  ParagraphText pt = ParagraphText::of(region.sdt.child(n_.sdt_content.c_str()), n_);
  std::vector<PlaceholderMatch> matches = find_placeholders(pt.text, values_);
  // Without data the form's wording is left, and so is the missing honorific pointer on the next
  // lines.
  if (matches.empty() || !values_.has_data(matches.front().placeholder)) return;  // the form's "Ông (bà)"
  const std::string* honorific = values_.honorific(matches.front().placeholder);
  if (!honorific) return;
  std::size_t name_at = matches.front().begin;
  // The edit replaces everything before the first placeholder. Example: "Ông (bà) <tên>" with
  // honorific "Bà" becomes "Bà <tên>". With an empty honorific it becomes "<tên>".
  std::string written = honorific->empty() ? "" : in_case_of(*honorific, pt.text) + " ";
  apply_edits(pt, {{0, name_at, written}}, n_);
  changed_ = true;
}

void FormRegions::punctuate_bases(const Region& region) {
  // Where a basis's own text starts (after blanks and a bullet) and ends
  // (before its end punctuation).
  struct Bounds {
    std::size_t start, lead, end;
  };
  auto bounds = [](const std::string& text) {
    Bounds b{0, 0, text.size()};
    while (b.start < text.size() && is_blank_byte(text[b.start])) ++b.start;
    b.lead = b.start + bullet_length(text, b.start);
    auto trailing = [](char c) { return c == ' ' || c == '\t' || c == ';' || c == '.' || c == ','; };
    while (b.end > b.lead && trailing(text[b.end - 1])) --b.end;
    return b;
  };
  std::vector<pugi::xml_node> lines;
  for (pugi::xml_node p : paragraphs_in(region.sdt, n_)) {
    Bounds b = bounds(ParagraphText::of(p, n_).text);
    if (b.end > b.lead) {
      lines.push_back(p);
      continue;
    }
    p.parent().remove_child(p);  // an empty line of the case's text
    changed_ = true;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ParagraphText pt = ParagraphText::of(lines[i], n_);
    Bounds b = bounds(pt.text);
    // The mark is chosen after empty lines are removed, so the last line that has text gets the
    // ".".
    std::string mark = i + 1 == lines.size() ? "." : ";";
    // A line already bullet-free and ending exactly in its mark is left as it is. "…;  " is
    // rewritten, since its tail is not exactly ";".
    if (b.lead == b.start && pt.text.compare(b.end, std::string::npos, mark) == 0) continue;
    std::vector<TextEdit> edits;
    if (b.lead > b.start) edits.push_back({b.start, b.lead, ""});
    // Example: "+ Căn cứ Luật X," as a middle line loses "+ " and gets ";" in place of ",", giving
    // "Căn cứ Luật X;".
    edits.push_back({b.end, pt.text.size(), mark});
    apply_edits(pt, edits, n_);
    changed_ = true;
  }
}

bool FormRegions::in_date_line(pugi::xml_node paragraph) const {
  // Only the paragraph's ancestors are checked. This answers false once finish has cleared the
  // date lines.
  for (pugi::xml_node a = paragraph.parent(); a; a = a.parent())
    if (std::find(date_lines_.begin(), date_lines_.end(), a) != date_lines_.end()) return true;
  return false;
}

void FormRegions::unwrap(pugi::xml_node sdt) {
  pugi::xml_node parent = sdt.parent();
  pugi::xml_node content = sdt.child(n_.sdt_content.c_str());
  while (pugi::xml_node child = content.first_child()) parent.insert_move_before(child, sdt);
  parent.remove_child(sdt);
}

void FormRegions::finish() {
  // Punctuation comes before unwrapping, because punctuate_bases finds its paragraphs through the
  // control.
  for (const Region& r : regions_)
    if (r.kind == Kind::bases) punctuate_bases(r);
  for (const Region& r : regions_) unwrap(r.sdt);
  changed_ |= !regions_.empty();
  regions_.clear();
  date_lines_.clear();
}

}  // namespace docsvc
