// The form rules an upload lost: see form_rule_check.h.
#include "form_rule_check.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <pugixml.hpp>

#include "fill/form_regions.h"
#include "fill/nfc.h"
#include "fill/paragraph_text.h"
#include "fill/placeholder_table.h"
#include "fill/xml_depth.h"

namespace docsvc {
namespace {

constexpr std::size_t kMaxShownParagraph = 160;
constexpr std::size_t kMaxSummaryParagraph = 60;
constexpr std::size_t kListed = 3;

// The first `chars` characters of a text, "…" after a cut.
std::string shorten(const std::string& text, std::size_t chars) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return {};
  if (static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size()))) <= chars) return text;
  const char* end = g_utf8_offset_to_pointer(text.data(), static_cast<glong>(chars));
  return std::string(text.data(), end) + "…";
}

// The text as it prints: the marks that stand for tabs and breaks as blanks.
std::string printed(std::string text) {
  std::replace(text.begin(), text.end(), kStopMark, ' ');
  return nfc(text);
}

std::vector<std::string> placeholders_in(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1)) {
    std::size_t close = text.find('>', open);
    if (close == std::string::npos) break;
    std::string candidate = text.substr(open, close - open + 1);
    if (is_known_placeholder(candidate)) out.push_back(std::move(candidate));
  }
  return out;
}

// A paragraph of a part and the rules that act on it there.
struct Paragraph {
  std::string text;
  std::set<FormRule> rules;
};

struct PartRead {
  std::string name;
  std::vector<Paragraph> paragraphs;
  std::vector<FormMarker> markers;
  std::map<pugi::xml_node_struct*, std::size_t> index;  // paragraph node -> position
  pugi::xml_document doc;
};

// The rule a content control's tag names (templates made before the
// bookmarks carry those).
std::optional<FormRule> control_rule(pugi::xml_node sdt, const WordNames& n) {
  std::string_view tag = sdt.child(n.sdt_pr.c_str()).child(n.tag.c_str()).attribute(n.val.c_str()).value();
  if (tag == "selvaro.if-data") return FormRule::if_data;
  if (tag == "selvaro.bases") return FormRule::bases;
  if (tag == "selvaro.honorific") return FormRule::honorific;
  if (tag.starts_with("selvaro.or:")) return FormRule::either;
  return std::nullopt;
}

bool read_part(const DocxTextPart& part, PartRead& out) {
  out.name = part.name;
  if (!out.doc.load_buffer(part.xml.data(), part.xml.size()) || xml_nests_deeper_than(out.doc)) return false;
  pugi::xml_node root = out.doc.document_element();
  WordNames n(wordml_prefix(root));
  out.markers = form_markers(root, n);
  std::vector<pugi::xml_node> stack = {root};
  while (!stack.empty()) {
    pugi::xml_node x = stack.back();
    stack.pop_back();
    std::string_view name = x.name();
    if (name == n.p) {
      Paragraph p{printed(ParagraphText::of(x, n).text), {}};
      for (pugi::xml_node a = x.parent(); a; a = a.parent())
        if (std::string_view(a.name()) == n.sdt)
          if (auto rule = control_rule(a, n)) p.rules.insert(*rule);
      for (pugi::xpath_node inner : x.select_nodes((".//" + n.sdt).c_str()))
        if (auto rule = control_rule(inner.node(), n)) p.rules.insert(*rule);
      out.index[x.internal_object()] = out.paragraphs.size();
      out.paragraphs.push_back(std::move(p));
    }
    if (name.ends_with("Pr") || name == n.t) continue;
    for (pugi::xml_node c = x.last_child(); c; c = c.previous_sibling())
      if (c.type() == pugi::node_element) stack.push_back(c);
  }
  for (const FormMarker& m : out.markers) {
    auto at = out.index.find(m.paragraph.internal_object());
    if (m.sound && at != out.index.end()) out.paragraphs[at->second].rules.insert(m.rule);
  }
  return true;
}

// The text between a phrase marker's ends.
std::string phrase_text(const FormMarker& m) {
  std::string text;
  for (pugi::xml_node x = m.start.next_sibling(); x && x != m.end; x = x.next_sibling()) {
    for (pugi::xpath_node t : x.select_nodes(".//*[local-name()='t']")) text += t.node().child_value();
  }
  return nfc(text);
}

std::string rule_name(FormRule rule) {
  switch (rule) {
    case FormRule::honorific: return "Danh xưng theo hồ sơ";
    case FormRule::either: return "In đủ hoặc để trống";
    case FormRule::if_data: return "Chỉ in khi hồ sơ có dữ liệu";
    case FormRule::bases: return "Dấu câu của các căn cứ";
    case FormRule::date_line: return "Địa danh, ngày tháng";
  }
  return {};
}

// One rule of the standard template: its markers' names and what an upload
// paragraph holds when it still has the text the rule acts on.
struct Instance {
  FormRule rule;
  std::set<std::string> names;
  std::string phrase;                                  // a phrase rule's text
  std::vector<std::vector<std::string>> placeholders;  // a paragraph rule's paragraphs'
};

// The paragraph of the standard template: the same placeholders, whatever
// the words around them.
bool same_placeholders(const std::string& text, const std::vector<std::string>& placeholders) {
  if (placeholders.empty()) return false;
  std::vector<std::string> held = placeholders_in(text), wanted = placeholders;
  std::sort(held.begin(), held.end());
  std::sort(wanted.begin(), wanted.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  return held == wanted;
}

}  // namespace

std::vector<LostRule> lost_form_rules(const std::vector<DocxTextPart>& upload, std::string_view standard_docx) {
  std::vector<LostRule> lost;
  Result<DocxContents> standard = check_docx(standard_docx);
  if (!standard) return lost;
  std::vector<std::unique_ptr<PartRead>> uploaded;
  std::set<std::string> present;
  for (const DocxTextPart& part : upload) {
    auto read = std::make_unique<PartRead>();
    if (!read_part(part, *read)) continue;
    for (const FormMarker& m : read->markers)
      if (m.sound) present.insert(m.name);
    uploaded.push_back(std::move(read));
  }
  for (const DocxTextPart& part : standard->text_parts) {
    PartRead form;
    if (!read_part(part, form)) continue;
    std::vector<Instance> instances;
    std::map<std::string, std::size_t> by_group;
    for (const FormMarker& m : form.markers) {
      if (m.rule == FormRule::date_line) continue;  // dates are written alike everywhere in a form
      if (m.rule == FormRule::honorific || m.rule == FormRule::either) {
        instances.push_back({m.rule, {m.name}, phrase_text(m), {}});
        continue;
      }
      auto [it, added] = by_group.emplace(m.group, instances.size());
      if (added) instances.push_back({m.rule, {}, {}, {}});
      Instance& instance = instances[it->second];
      instance.names.insert(m.name);
      auto at = form.index.find(m.paragraph.internal_object());
      if (at != form.index.end()) instance.placeholders.push_back(placeholders_in(form.paragraphs[at->second].text));
    }
    for (const Instance& instance : instances) {
      if (std::any_of(instance.names.begin(), instance.names.end(),
                      [&](const std::string& name) { return present.count(name) > 0; }))
        continue;
      const Paragraph* found = nullptr;
      const PartRead* where = nullptr;
      for (const auto& read : uploaded) {
        for (const Paragraph& p : read->paragraphs) {
          if (p.rules.count(instance.rule)) continue;
          bool holds = !instance.phrase.empty() ? p.text.find(instance.phrase) != std::string::npos
                                                : std::any_of(instance.placeholders.begin(), instance.placeholders.end(),
                                                              [&](const auto& set) { return same_placeholders(p.text, set); });
          if (holds) {
            found = &p;
            where = read.get();
            break;
          }
        }
        if (found) break;
      }
      if (!found) continue;
      LostRule rule{rule_name(instance.rule), where->name, shorten(found->text, kMaxShownParagraph)};
      if (std::none_of(lost.begin(), lost.end(), [&](const LostRule& l) {
            return l.rule == rule.rule && l.part == rule.part && l.paragraph == rule.paragraph;
          }))
        lost.push_back(std::move(rule));
    }
  }
  return lost;
}

std::string describe_lost_rule(const LostRule& lost) {
  return "Đoạn \"" + lost.paragraph + "\" không còn quy tắc \"" + lost.rule +
         "\" của mẫu chuẩn; đoạn này sẽ in đúng như đã gõ";
}

nlohmann::json lost_rule_json(const LostRule& lost) {
  return {{"kind", "rule_lost"},
          {"rule", lost.rule},
          {"part", lost.part},
          {"paragraph", lost.paragraph},
          {"message", describe_lost_rule(lost)}};
}

std::string summarise_lost_rules(const std::vector<LostRule>& lost) {
  if (lost.empty()) return {};
  std::string message = " Mẫu không còn " + std::to_string(lost.size()) + " quy tắc của mẫu chuẩn: ";
  for (std::size_t i = 0; i < lost.size() && i < kListed; ++i) {
    if (i > 0) message += "; ";
    message += "\"" + lost[i].rule + "\" ở đoạn \"" + shorten(lost[i].paragraph, kMaxSummaryParagraph) + "\"";
  }
  if (lost.size() > kListed) message += "; và " + std::to_string(lost.size() - kListed) + " chỗ khác";
  message +=
      ". Các đoạn đó sẽ in đúng như đã gõ; hãy khôi phục mẫu gốc, tải về và sửa lại trên đó, giữ nguyên các đoạn có "
      "quy tắc.";
  return message;
}

}  // namespace docsvc
