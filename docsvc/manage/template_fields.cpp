// The details of an own template, checked: see template_fields.h.
#include "template_fields.h"

#include <glib.h>

#include <algorithm>

namespace docsvc {
namespace {

// Both limits count characters as char_count does, after trimming, so a Vietnamese name of 200
// letters passes although it takes more bytes.
constexpr std::size_t kMaxNameChars = 200;
constexpr std::size_t kMaxDescriptionChars = 1000;

// Strips both ends again and again, one ASCII blank or one two-byte no-break space at a time,
// until neither end holds one; blanks inside stay. Example: a space, a no-break space, "Mẫu A" and
// a tab trim to "Mẫu A".
std::string_view trim(std::string_view text) {
  // ASCII white space and the no-break space that pasted text often carries.
  auto blank_at_front = [&]() {
    if (text.empty()) return std::size_t{0};
    if (std::string_view(" \t\r\n\f\v").find(text.front()) != std::string_view::npos) return std::size_t{1};
    if (text.substr(0, 2) == "\xC2\xA0") return std::size_t{2};
    return std::size_t{0};
  };
  auto blank_at_back = [&]() {
    if (text.empty()) return std::size_t{0};
    if (std::string_view(" \t\r\n\f\v").find(text.back()) != std::string_view::npos) return std::size_t{1};
    // The size test comes first because text.size() - 2 would wrap round for a one-byte text and
    // make substr throw.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\xC2\xA0") return std::size_t{2};
    return std::size_t{0};
  };
  for (std::size_t n; (n = blank_at_front()) > 0;) text.remove_prefix(n);
  for (std::size_t n; (n = blank_at_back()) > 0;) text.remove_suffix(n);
  return text;
}

// Run on the raw input before trimming or counting, since char_count reads the bytes as UTF-8.
bool valid_utf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Counts code points, not bytes: "Mẫu" is 3 characters in 5 bytes.
std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

Result<std::string> check_name(std::string_view raw) {
  if (!valid_utf8(raw)) return invalid("Tên mẫu chứa ký tự không hợp lệ.");
  std::string_view name = trim(raw);
  // An empty name after trimming is refused here, while check_description lets an empty
  // description through.
  if (name.empty()) return invalid("Vui lòng nhập tên mẫu.");
  if (char_count(name) > kMaxNameChars)
    return invalid("Tên mẫu quá dài: tối đa " + std::to_string(kMaxNameChars) + " ký tự.");
  return std::string(name);
}

Result<std::string> check_description(std::string_view raw) {
  if (!valid_utf8(raw)) return invalid("Mô tả mẫu chứa ký tự không hợp lệ.");
  std::string_view description = trim(raw);
  if (char_count(description) > kMaxDescriptionChars)
    return invalid("Mô tả mẫu quá dài: tối đa " + std::to_string(kMaxDescriptionChars) + " ký tự.");
  return std::string(description);
}

// Exactly one character from 1 to 6 passes, so "06" and "7" are refused; callers trim first, so "
// 3 " passes. The value is the digit's distance from '0', e.g. '4' gives 4.
Result<int> check_step(std::string_view text) {
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '6') return text[0] - '0';
  return invalid("Bước áp dụng phải là một số từ 1 đến 6.");
}

Result<std::vector<std::string>> check_tags(const nlohmann::json& value) {
  // Built before the loop so that a non-array value and any non-string item get the same answer.
  const Error not_list = invalid(
      "Loại áp dụng (loai) phải là một danh sách mã, ví dụ [\"ke_hoach\",\"co_vi_pham\"].");
  if (!value.is_array()) return not_list;
  const auto& codes = template_tag_codes();
  std::vector<std::string> tags;
  for (const nlohmann::json& item : value) {
    if (!item.is_string()) return not_list;
    const std::string& code = item.get_ref<const std::string&>();
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
      std::string known;
      for (std::string_view c : codes) known += (known.empty() ? "" : ", ") + std::string(c);
      // An unknown code that is not valid UTF-8 is shown as "?", so the answer itself stays valid
      // text; every known code follows, joined by ", ".
      return invalid("Loại áp dụng \"" + (valid_utf8(code) ? code : std::string("?")) +
                     "\" không hợp lệ; chỉ dùng: " + known + ".");
    }
    // Repeats are dropped and the first order kept: ["khac","ke_hoach","khac"] gives
    // ["khac","ke_hoach"].
    if (std::find(tags.begin(), tags.end(), code) == tags.end()) tags.push_back(code);
  }
  return tags;
}

// The caller has already checked step and tags. Faults are told in the order name, step,
// description, tags, so with both a blank name and a bad step the user hears of the name.
Result<CustomMeta> assemble(std::string_view ten, std::string_view mo_ta, Result<int> step,
                            Result<std::vector<std::string>> tags) {
  Result<std::string> name = check_name(ten);
  if (!name) return name.error();
  if (!step) return step.error();
  Result<std::string> description = check_description(mo_ta);
  if (!description) return description.error();
  if (!tags) return tags.error();
  return CustomMeta{std::move(*name), std::move(*description), *step, std::move(*tags)};
}

}  // namespace

const std::vector<std::string_view>& template_tag_codes() {
  static const std::vector<std::string_view> codes = {
      "tat_ca",     "ke_hoach",      "truoc_hoan", "khac",
      "co_vi_pham", "khong_vi_pham", "duoc_hoan",  "khong_duoc_hoan"};
  return codes;
}

Result<CustomMeta> custom_meta_from_form(const Request& request) {
  // A missing text part reads as empty, so a missing ten is told as an empty name and a missing
  // buoc as a bad step.
  auto text = [&](std::string_view name) -> std::string_view {
    const MultipartPart* part = request.part(name);
    return part ? std::string_view(part->data) : std::string_view();
  };
  const MultipartPart* loai = request.part("loai");
  // An absent or blank loai means no tags, not a fault.
  Result<std::vector<std::string>> tags = std::vector<std::string>{};
  if (loai && !trim(loai->data).empty()) {
    // Parsing without exceptions turns malformed JSON into a discarded value, which gets its own
    // message.
    auto parsed = nlohmann::json::parse(loai->data, nullptr, /*allow_exceptions=*/false);
    tags = parsed.is_discarded()
               ? Result<std::vector<std::string>>(invalid(
                     "Loại áp dụng (loai) phải là một danh sách mã JSON, ví dụ [\"ke_hoach\"]."))
               : check_tags(parsed);
  }
  return assemble(text("ten"), text("mo_ta"), check_step(trim(text("buoc"))), std::move(tags));
}

Result<CustomMeta> custom_meta_from_json(const nlohmann::json& body) {
  if (!body.is_object())
    return invalid("Dữ liệu gửi lên phải là một đối tượng JSON với ten, mo_ta, buoc và loai.");
  // An absent or null member reads as an empty string; any other non-string is refused at once,
  // before step and tags are looked at.
  auto text = [&](const char* name) -> Result<std::string> {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::string();
    if (!it->is_string())
      return invalid(std::string("Trường \"") + name + "\" phải là một chuỗi ký tự.");
    return it->get<std::string>();
  };
  Result<std::string> ten = text("ten");
  if (!ten) return ten.error();
  Result<std::string> mo_ta = text("mo_ta");
  if (!mo_ta) return mo_ta.error();

  // The page sends the step as a string; a plain number means the same.
  Result<int> step = invalid("Bước áp dụng phải là một số từ 1 đến 6.");
  if (auto it = body.find("buoc"); it != body.end()) {
    if (it->is_string())
      step = check_step(trim(it->get_ref<const std::string&>()));
    else if (it->is_number_integer() && *it >= 1 && *it <= 6)
      step = it->get<int>();
  }
  Result<std::vector<std::string>> tags = std::vector<std::string>{};
  if (auto it = body.find("loai"); it != body.end() && !it->is_null()) tags = check_tags(*it);
  return assemble(*ten, *mo_ta, std::move(step), std::move(tags));
}

}  // namespace docsvc
