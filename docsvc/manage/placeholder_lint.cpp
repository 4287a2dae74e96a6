// Placeholder warnings for uploaded templates: see placeholder_lint.h.
#include "placeholder_lint.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <pugixml.hpp>

#include "fill/nfc.h"
#include "fill/placeholder_table.h"
#include "fill/xml_depth.h"

namespace docsvc {
namespace {

constexpr std::size_t kMaxNameChars = 80;
constexpr std::size_t kMaxNameWords = 8;
constexpr std::size_t kMaxShownParagraph = 160;

struct GFreer {
  void operator()(void* p) const { g_free(p); }
};

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return out;
  for (const char* p = utf8.data(); p < utf8.data() + utf8.size(); p = g_utf8_next_char(p))
    out.push_back(static_cast<char32_t>(g_utf8_get_char(p)));
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  char buffer[8];
  for (char32_t c : text) out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
  return out;
}

// The form in which near names are compared: no diacritics (đ counts as d),
// lower case, and blanks or hyphens as single underscores.
std::u32string fold(std::u32string_view name) {
  std::string utf8 = to_utf8(name);
  std::unique_ptr<char, GFreer> decomposed(
      g_utf8_normalize(utf8.data(), static_cast<gssize>(utf8.size()), G_NORMALIZE_NFD));
  std::u32string out;
  if (!decomposed) return out;
  for (char32_t c : to_u32(decomposed.get())) {
    if (g_unichar_ismark(c)) continue;
    if (c == U'đ' || c == U'Đ') c = U'd';
    c = static_cast<char32_t>(g_unichar_tolower(c));
    if (g_unichar_isspace(c) || c == U'-') c = U'_';
    if (c == U'_' && (out.empty() || out.back() == U'_')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == U'_') out.pop_back();
  return out;
}

// Levenshtein distance when it is at most `limit`, else limit + 1. Only the
// band of cells within `limit` of the diagonal can stay under the limit, so
// only those are counted, and a row past the limit ends the count.
std::size_t edit_distance_within(std::u32string_view a, std::u32string_view b, std::size_t limit) {
  const std::size_t over = limit + 1;
  const std::size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > limit) return over;
  constexpr std::size_t kCells = 2 * kMaxNameChars + 2;
  if (m + 1 >= kCells) return over;
  std::array<std::size_t, kCells> row_a, row_b;
  std::size_t* previous = row_a.data();
  std::size_t* current = row_b.data();
  for (std::size_t j = 0; j <= m; ++j) previous[j] = std::min(j, over);
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t low = i > limit ? i - limit : 1;
    const std::size_t high = std::min(m, i + limit);
    current[low - 1] = low == 1 ? std::min(i, over) : over;
    std::size_t row_min = current[low - 1];
    for (std::size_t j = low; j <= high; ++j) {
      std::size_t cost = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cost = std::min({cost, current[j - 1] + 1, previous[j] + 1, over});
      current[j] = cost;
      row_min = std::min(row_min, cost);
    }
    if (high < m) current[high + 1] = over;
    if (row_min > limit) return over;
    std::swap(previous, current);
  }
  return previous[m];
}

// The folded name with the table's abbreviations written out ("qd" for
// "quyết định", "kt" for "kiểm tra", "gs" for "giám sát"), so that a name
// typed in full is near the abbreviated one: "<số_qđ_kiểm_tra>" is
// "<số_qđ_kt>".
std::u32string expand_abbreviations(const std::u32string& folded) {
  static const std::pair<std::u32string_view, std::u32string_view> kWords[] = {
      {U"qd", U"quyet_dinh"}, {U"kt", U"kiem_tra"}, {U"gs", U"giam_sat"}};
  std::u32string out;
  std::size_t at = 0;
  while (at <= folded.size()) {
    std::size_t end = folded.find(U'_', at);
    if (end == std::u32string::npos) end = folded.size();
    std::u32string_view word(folded.data() + at, end - at);
    for (const auto& [abbreviation, full] : kWords)
      if (word == abbreviation) word = full;
    if (!out.empty()) out += U'_';
    out += word;
    at = end + 1;
  }
  return out;
}

bool is_blank(char32_t c) { return c == U' ' || c == U'\u00A0'; }

bool is_name_char(char32_t c) {
  return g_unichar_isalnum(c) || g_unichar_ismark(c) || c == U'_' || c == U'/';
}

std::u32string_view strip_brackets(std::u32string_view placeholder) {
  if (placeholder.size() >= 2 && placeholder.front() == U'<' && placeholder.back() == U'>')
    return placeholder.substr(1, placeholder.size() - 2);
  return placeholder;
}

std::string shorten(const std::u32string& paragraph) {
  if (paragraph.size() <= kMaxShownParagraph) return to_utf8(paragraph);
  return to_utf8(std::u32string_view(paragraph).substr(0, kMaxShownParagraph)) + "…";
}

std::string_view local_name(const char* qualified) {
  std::string_view name = qualified;
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Paragraph texts in document order. Text boxes hold paragraphs of their own
// inside a paragraph; they are read as paragraphs of their own, and the
// fallback copy that Word writes for older readers is skipped.
void collect_paragraphs(pugi::xml_node node, std::string* current, std::vector<std::string>& out) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = local_name(child.name());
    if (name == "Fallback") continue;
    if (name == "p") {
      std::size_t slot = out.size();
      out.emplace_back();
      std::string text;
      collect_paragraphs(child, &text, out);
      out[slot] = std::move(text);
      continue;
    }
    const bool in_run = local_name(node.name()) == "r";
    if (current && in_run && name == "t") {
      current->append(child.child_value());
      continue;
    }
    if (current && in_run && name == "tab") {
      current->push_back('\t');
      continue;
    }
    if (current && in_run && (name == "br" || name == "cr")) {
      current->push_back('\n');
      continue;
    }
    collect_paragraphs(child, current, out);
  }
}

class ParagraphScan {
 public:
  ParagraphScan(const PlaceholderVocabulary& vocabulary, std::u32string text, std::string_view part,
                std::vector<PlaceholderWarning>& out)
      : vocabulary_(vocabulary), text_(std::move(text)), part_(part), out_(out) {}

  void run() {
    const std::size_t n = text_.size();
    std::size_t i = 0;
    while (i < n && out_.size() < kMaxPlaceholderWarnings) {
      if (text_[i] == U'<') {
        std::size_t j = i + 1;
        while (j < n && text_[j] != U'<' && text_[j] != U'>') ++j;
        if (j < n && text_[j] == U'>') {
          check_pair(i, j);
          i = j + 1;
          continue;
        }
        check_unclosed(i);
      } else if (text_[i] == U'>') {
        check_unopened(i);
      }
      ++i;
    }
  }

 private:
  void warn(PlaceholderFault fault, std::u32string_view shown, std::string suggestion) {
    out_.push_back({fault, to_utf8(shown), std::move(suggestion), std::string(part_),
                    shorten(text_)});
  }

  // A bare word beside a lone bracket counts only when it is unmistakably a
  // placeholder name: it has an underscore, or it is close to a known name.
  bool looks_like_name(std::u32string_view word, std::string& suggestion) const {
    if (word.empty() || !g_unichar_isalpha(word.front())) return false;
    suggestion = vocabulary_.closest(to_utf8(word));
    return !suggestion.empty() || word.find(U'_') != std::u32string_view::npos;
  }

  // Text that is no near miss is taken for a placeholder only when it is
  // shaped like one: it stands apart from the words around it ("a<b và c>d"
  // is a comparison) and its first word has two letters or more, as every
  // name of the table does ("<b và c>" is not one).
  bool shaped_like_placeholder(std::size_t open, std::size_t close, std::u32string_view name) const {
    auto glued = [](char32_t c) { return g_unichar_isalnum(c) || g_unichar_ismark(c); };
    if (open > 0 && glued(text_[open - 1])) return false;
    if (close + 1 < text_.size() && glued(text_[close + 1])) return false;
    std::size_t first_word = 0;
    while (first_word < name.size() && !is_blank(name[first_word]) && name[first_word] != U'_') ++first_word;
    return first_word >= 2;
  }

  // The text between the brackets at `open` and `close`.
  void check_pair(std::size_t open, std::size_t close) {
    std::u32string_view inner = std::u32string_view(text_).substr(open + 1, close - open - 1);
    std::u32string shown = U"<" + std::u32string(inner) + U">";
    if (std::all_of(inner.begin(), inner.end(), is_blank)) {
      warn(PlaceholderFault::empty, shown, "");
      return;
    }
    if (vocabulary_.contains(to_utf8(shown))) return;
    // Prose: a long run, a sign that names never hold, or a start that is not
    // a letter ("<5%>").
    std::u32string_view name = inner;
    while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    if (name.size() > kMaxNameChars || !g_unichar_isalpha(name.front())) return;
    std::size_t words = 1;
    for (char32_t c : name) {
      if (is_blank(c)) {
        ++words;
        continue;
      }
      if (!is_name_char(c) && c != U'-') return;
    }
    if (words > kMaxNameWords) return;
    std::string suggestion = vocabulary_.closest(to_utf8(name));
    // Blanks against a bracket are prose ("x < 5 và y > 3") unless what they
    // hold is a known name typed with a stray blank ("<tên_công_ty >").
    if (name.size() != inner.size()) {
      if (!suggestion.empty()) warn(PlaceholderFault::spaces, shown, std::move(suggestion));
      return;
    }
    if (suggestion.empty() && !shaped_like_placeholder(open, close, name)) return;
    if (words > 1)
      warn(PlaceholderFault::spaces, shown, std::move(suggestion));
    else if (!suggestion.empty())
      warn(PlaceholderFault::near_miss, shown, std::move(suggestion));
    else if (inner.find(U'_') != std::u32string_view::npos)
      warn(PlaceholderFault::unknown, shown, "");
  }

  void check_unclosed(std::size_t at) {
    std::size_t end = at + 1;
    while (end < text_.size() && is_name_char(text_[end])) ++end;
    std::u32string_view word = std::u32string_view(text_).substr(at + 1, end - at - 1);
    std::string suggestion;
    if (looks_like_name(word, suggestion))
      warn(PlaceholderFault::unclosed, U"<" + std::u32string(word), std::move(suggestion));
  }

  void check_unopened(std::size_t at) {
    std::size_t start = at;
    while (start > 0 && is_name_char(text_[start - 1])) --start;
    std::u32string_view word = std::u32string_view(text_).substr(start, at - start);
    std::string suggestion;
    if (looks_like_name(word, suggestion))
      warn(PlaceholderFault::unopened, std::u32string(word) + U">", std::move(suggestion));
  }

  const PlaceholderVocabulary& vocabulary_;
  std::u32string text_;
  std::string_view part_;
  std::vector<PlaceholderWarning>& out_;
};

}  // namespace

PlaceholderVocabulary::PlaceholderVocabulary(std::vector<std::string> placeholders)
    : placeholders_(std::move(placeholders)) {
  folded_.reserve(placeholders_.size());
  expanded_.reserve(placeholders_.size());
  for (const std::string& placeholder : placeholders_) {
    folded_.push_back(fold(strip_brackets(to_u32(placeholder))));
    expanded_.push_back(expand_abbreviations(folded_.back()));
  }
}

bool PlaceholderVocabulary::contains(std::string_view placeholder) const {
  // Names typed with combining marks are the same names.
  const std::string composed = nfc(placeholder);
  return std::find(placeholders_.begin(), placeholders_.end(), composed) != placeholders_.end();
}

std::string PlaceholderVocabulary::closest(std::string_view name) const {
  std::u32string folded = fold(to_u32(name));
  // Short names are too easily near something: "<b>" is not a slip of "<mã_hồ_sơ>".
  if (folded.size() < 3) return "";
  const std::size_t allowed = folded.size() >= 8 ? 2 : folded.size() >= 4 ? 1 : 0;
  const std::u32string expanded = expand_abbreviations(folded);
  const std::size_t expanded_allowed = expanded.size() >= 8 ? 2 : expanded.size() >= 4 ? 1 : 0;
  std::size_t best = std::max(allowed, expanded_allowed) + 1, best_index = 0;
  bool found = false;
  for (std::size_t i = 0; i < folded_.size() && best > 0; ++i) {
    std::size_t distance = edit_distance_within(folded, folded_[i], best - 1);
    if (distance < best && distance <= allowed) {
      best = distance;
      best_index = i;
      found = true;
    }
    // Written out, the names compare word for word.
    std::size_t written = edit_distance_within(expanded, expanded_[i], std::min(best, expanded_allowed + 1) - 1);
    if (written < best && written <= expanded_allowed) {
      best = written;
      best_index = i;
      found = true;
    }
  }
  return found ? placeholders_[best_index] : "";
}

const PlaceholderVocabulary& placeholder_vocabulary() {
  static const PlaceholderVocabulary vocabulary = [] {
    std::vector<std::string> names;
    for (std::string_view placeholder : distinct_placeholders()) names.emplace_back(placeholder);
    return PlaceholderVocabulary(std::move(names));
  }();
  return vocabulary;
}

std::vector<PlaceholderWarning> lint_placeholders(const std::vector<DocxTextPart>& parts,
                                                  const PlaceholderVocabulary& vocabulary) {
  std::vector<PlaceholderWarning> warnings;
  for (const DocxTextPart& part : parts) {
    pugi::xml_document doc;
    // collect_paragraphs recurses: a part nested deeper than Word writes
    // (refused at upload anyway) is not read.
    if (!doc.load_buffer(part.xml.data(), part.xml.size()) || xml_nests_deeper_than(doc)) continue;
    std::vector<std::string> paragraphs;
    collect_paragraphs(doc, nullptr, paragraphs);
    for (const std::string& paragraph : paragraphs) {
      if (warnings.size() >= kMaxPlaceholderWarnings) return warnings;
      if (paragraph.find_first_of("<>") == std::string::npos) continue;
      ParagraphScan(vocabulary, to_u32(paragraph), part.name, warnings).run();
    }
  }
  return warnings;
}

std::string describe_warning(const PlaceholderWarning& warning) {
  std::string text;
  switch (warning.fault) {
    case PlaceholderFault::unclosed:
      text = "Thiếu dấu \">\" sau \"" + warning.text + "\"";
      break;
    case PlaceholderFault::unopened:
      text = "Thiếu dấu \"<\" trước \"" + warning.text + "\"";
      break;
    case PlaceholderFault::empty:
      text = "Placeholder rỗng \"" + warning.text + "\"";
      break;
    case PlaceholderFault::spaces:
      text = "Placeholder \"" + warning.text + "\" có dấu cách; các từ phải nối bằng \"_\"";
      break;
    case PlaceholderFault::near_miss:
    case PlaceholderFault::unknown:
      text = "Placeholder \"" + warning.text + "\" không có trong danh sách placeholder";
      break;
  }
  if (!warning.suggestion.empty()) text += ", có thể là " + warning.suggestion;
  return text;
}

nlohmann::json warning_json(const PlaceholderWarning& warning) {
  static constexpr const char* kKinds[] = {"unclosed", "unopened", "empty",
                                           "spaces",   "near_miss", "unknown"};
  nlohmann::json value = {
      {"kind", kKinds[static_cast<int>(warning.fault)]},
      {"placeholder", warning.text},
      {"part", warning.part},
      {"paragraph", warning.paragraph},
      {"message", describe_warning(warning)},
  };
  if (!warning.suggestion.empty()) value["suggestion"] = warning.suggestion;
  return value;
}

std::string summarise_warnings(std::string_view done,
                               const std::vector<PlaceholderWarning>& warnings) {
  std::string message(done);
  if (warnings.empty()) return message;
  constexpr std::size_t kListed = 5;
  message += warnings.size() >= kMaxPlaceholderWarnings
                 ? " Có từ " + std::to_string(warnings.size()) + " placeholder nghi bị lỗi trở lên: "
                 : " Có " + std::to_string(warnings.size()) + " placeholder nghi bị lỗi: ";
  for (std::size_t i = 0; i < warnings.size() && i < kListed; ++i) {
    if (i > 0) message += "; ";
    message += warnings[i].text;
    if (!warnings[i].suggestion.empty()) message += " (có thể là " + warnings[i].suggestion + ")";
  }
  if (warnings.size() > kListed)
    message += "; và " + std::to_string(warnings.size() - kListed) + " chỗ khác";
  message += ".";
  return message;
}

}  // namespace docsvc
