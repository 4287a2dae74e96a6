// Paragraph text across runs; see paragraph_text.h.
#include "fill/paragraph_text.h"

#include <algorithm>

#include "fill/document_numbers.h"
#include "fill/nfc.h"
#include "fill/placeholder_table.h"

namespace docsvc {

namespace {

constexpr std::string_view wordml_ns = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

std::size_t piece_at(const ParagraphText& pt, std::size_t offset) {
  std::size_t i = 0;
  while (i + 1 < pt.starts.size() && pt.starts[i + 1] <= offset) ++i;
  return i;
}

// Writes `text` into a w:t: line feeds start a w:br and a new w:t, and a
// non-breaking hyphen is a w:noBreakHyphen between two w:t, all inside the
// same run, so every part keeps the run's formatting.
void write_piece(pugi::xml_node t, const std::string& text, const WordNames& n) {
  t.remove_attribute("xml:space");
  t.append_attribute("xml:space") = "preserve";
  std::size_t cut = std::min(text.find('\n'), text.find(kNonBreakingHyphen));
  if (cut == std::string::npos) {
    t.text().set(text.c_str());
    return;
  }
  t.text().set(text.substr(0, cut).c_str());
  pugi::xml_node after = t;
  std::size_t pos = cut;
  while (pos < text.size()) {
    bool line = text[pos] == '\n';
    after = after.parent().insert_child_after(line ? n.br.c_str() : n.no_break_hyphen.c_str(), after);
    pos += line ? 1 : kNonBreakingHyphen.size();
    std::size_t next = std::min(text.find('\n', pos), text.find(kNonBreakingHyphen, pos));
    std::string part = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    if (!part.empty() || line) {
      pugi::xml_node part_t = after.parent().insert_child_after(n.t.c_str(), after);
      part_t.append_attribute("xml:space") = "preserve";
      part_t.text().set(part.c_str());
      after = part_t;
    }
    if (next == std::string::npos) break;
    pos = next;
  }
}

}  // namespace

WordNames::WordNames(const std::string& prefix) {
  std::string q = prefix.empty() ? "" : prefix + ":";
  p = q + "p";
  r = q + "r";
  t = q + "t";
  br = q + "br";
  tab = q + "tab";
  cr = q + "cr";
  txbx = q + "txbxContent";
  bookmark_start = q + "bookmarkStart";
  bookmark_end = q + "bookmarkEnd";
  ppr = q + "pPr";
  num_pr = q + "numPr";
  num_id = q + "numId";
  no_break_hyphen = q + "noBreakHyphen";
  sdt = q + "sdt";
  sdt_pr = q + "sdtPr";
  sdt_content = q + "sdtContent";
  tag = q + "tag";
  val = q + "val";
  id = q + "id";
  name = q + "name";
  tbl = q + "tbl";
  tc = q + "tc";
}

std::string wordml_prefix(const pugi::xml_node& root) {
  for (pugi::xml_attribute a : root.attributes()) {
    std::string_view name = a.name();
    if (a.value() != wordml_ns) continue;
    if (name == "xmlns") return "";
    if (name.starts_with("xmlns:")) return std::string(name.substr(6));
  }
  return "w";
}

// Walks with a stack of its own rather than recursing: a part nested far
// deeper than Word writes is filled, not a stack overflow.
ParagraphText ParagraphText::of(const pugi::xml_node& node, const WordNames& n) {
  ParagraphText out;
  thread_local std::vector<pugi::xml_node> resume;  // where each level above goes on
  resume.clear();
  pugi::xml_node child = node.first_child();
  for (;;) {
    if (!child) {
      if (resume.empty()) return out;
      child = resume.back();
      resume.pop_back();
      continue;
    }
    pugi::xml_node next = child.next_sibling();
    if (child.type() == pugi::node_element) {
      std::string_view name = child.name();
      if (name == n.p || name == n.txbx) {
        // nested paragraphs are filled on their own
      } else if (name == n.t) {
        out.pieces.push_back(child);
        out.starts.push_back(out.text.size());
        std::string_view text = child.text().get();
        out.lengths.push_back(text.size());
        out.text += text;
      } else if (name == n.br || name == n.tab || name == n.cr) {
        out.text += kStopMark;
      } else if (pugi::xml_node first = child.first_child()) {
        resume.push_back(next);
        child = first;
        continue;
      }
    }
    child = next;
  }
}

void apply_edits(ParagraphText& pt, const std::vector<TextEdit>& edits, const WordNames& n) {
  if (pt.pieces.empty()) return;
  std::vector<std::string> texts;
  texts.reserve(pt.pieces.size());
  for (std::size_t i = 0; i < pt.pieces.size(); ++i) texts.push_back(pt.text.substr(pt.starts[i], pt.lengths[i]));
  std::vector<bool> touched(pt.pieces.size(), false);
  // Right to left, so the offsets of the edits still to do stay valid.
  for (std::size_t e = edits.size(); e-- > 0;) {
    const TextEdit& edit = edits[e];
    std::size_t first = piece_at(pt, edit.begin);
    for (std::size_t i = first; i < pt.pieces.size() && (i == first || pt.starts[i] < edit.end); ++i) {
      std::size_t from = std::max(edit.begin, pt.starts[i]) - pt.starts[i];
      std::size_t to = std::min(edit.end - std::min(edit.end, pt.starts[i]), pt.lengths[i]);
      from = std::min(from, pt.lengths[i]);
      if (to < from) to = from;
      texts[i].erase(from, to - from);
      if (i == first) texts[i].insert(from, edit.text);
      touched[i] = true;
    }
  }
  for (std::size_t i = 0; i < pt.pieces.size(); ++i)
    if (touched[i]) write_piece(pt.pieces[i], texts[i], n);
}

std::vector<PlaceholderMatch> find_placeholders(const std::string& text, const PlaceholderValues& values) {
  std::vector<PlaceholderMatch> found;
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string::npos) {
    std::size_t close = text.find_first_of("<>", pos + 1);
    if (close == std::string::npos) break;
    if (text[close] == '<') {  // "<" with another "<" before any ">": start over there
      pos = close;
      continue;
    }
    std::string candidate(text, pos, close + 1 - pos);
    // Typed in decomposed form ("tổ hợp" input): the same name after NFC.
    if (!is_known_placeholder(candidate) && may_need_nfc(candidate)) candidate = nfc(candidate);
    const std::string* value = is_known_placeholder(candidate) ? values.find(candidate) : nullptr;
    if (value) found.push_back({pos, close + 1, std::move(candidate), value});
    pos = close + 1;
  }
  return found;
}

}  // namespace docsvc
