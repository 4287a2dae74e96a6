// Placeholder values from a case record; see case_values.h.
#include "fill/case_values.h"

#include <vector>

#include "fill/document_numbers.h"
#include "fill/nfc.h"
#include "fill/paper_blanks.h"
#include "fill/written_date.h"
#include "fill/placeholder_table.h"

namespace docsvc {

namespace {

using Json = nlohmann::json;

const Json& member(const Json& object, std::string_view key) {
  static const Json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}

// The honorific of a team row or a representative as the editors show it:
// "Bà" when chosen, otherwise "Ông" (an absent choice reads as "Ông").
std::string honorific(const Json& person) {
  std::string g = record_text(person, "gioi_tinh");
  return g == "Bà" ? "Bà" : "Ông";
}

// The row's role as the team editors show it: a role that is none of the
// known ones shows (and counts) as the first choice.
std::string inspection_role(const Json& row) {
  std::string role = record_text(row, "vai_tro");
  if (role == "Phó đoàn" || role == "Thành viên") return role;
  return "Trưởng đoàn";
}

std::string supervision_role(const Json& row) {
  std::string role = record_text(row, "vai_tro");
  return role == "Thành viên" ? role : "Tổ trưởng";
}

// Rows of a team list that name someone, in list order.
std::vector<const Json*> named_rows(const Json& list) {
  std::vector<const Json*> rows;
  if (!list.is_array()) return rows;
  for (const Json& row : list)
    if (row.is_object() && !record_text(row, "ten").empty()) rows.push_back(&row);
  return rows;
}

// The honorific the case holds for a name it gives without one (a signer,
// the division head): that of a team row with the same name, or none.
std::string honorific_held_for(const Json& h, const std::string& name) {
  if (name.empty()) return {};
  for (const char* list : {"to_giam_sat", "members"})
    for (const Json* row : named_rows(member(h, list)))
      if (record_text(*row, "ten") == name) return honorific(*row);
  return {};
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string type_name(std::string_view loai_kt) {
  if (loai_kt == "ke_hoach") return "kiểm tra thuế theo kế hoạch";
  if (loai_kt == "truoc_hoan") return "kiểm tra trước hoàn thuế";
  if (loai_kt == "khac") return "kiểm tra thuế";
  return {};
}

// The document that closes step 5: a sanction decision when violations were
// found, the conclusion otherwise.
std::string decision_or_conclusion(std::string_view step5_result) {
  if (step5_result == "co_vi_pham") return "Quyết định xử phạt vi phạm hành chính về thuế";
  if (step5_result == "khong_vi_pham") return "Kết luận kiểm tra thuế";
  return {};
}

bool is_step5_result(std::string_view code) { return code == "co_vi_pham" || code == "khong_vi_pham"; }

// "1. Ông Nguyễn Văn An – Công chức – Trưởng đoàn": the parts that are
// there, so an empty job title or honorific leaves no empty dash or blank.
std::string person_line(std::size_t number, const Json& row, const std::string& title_of_address,
                        const std::string& name, std::string_view role) {
  std::string line = std::to_string(number) + ". ";
  if (!title_of_address.empty()) line += title_of_address + " ";
  line += name;
  std::string title = record_text(row, "chuc_vu");
  if (!title.empty()) line += " – " + title;
  line += " – ";
  line += role;
  return line;
}

// Fills the placeholders that a value itself holds, from the other values
// as they stand (one level: a value is never filled twice).
std::string fill_inside(const std::string& text, const PlaceholderValues& values) {
  if (text.find('<') == std::string::npos) return text;
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find('<', pos);
    if (open == std::string::npos) break;
    std::size_t close = text.find('>', open);
    if (close == std::string::npos) break;
    std::size_t again = text.find('<', open + 1);
    if (again != std::string::npos && again < close) {
      out.append(text, pos, again - pos);
      pos = again;
      continue;
    }
    std::string_view candidate(text.data() + open, close - open + 1);
    const std::string* value = values.find(candidate);
    if (!value && may_need_nfc(candidate)) value = values.find(nfc(candidate));
    out.append(text, pos, open - pos);
    out += value ? *value : std::string(candidate);
    pos = close + 1;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

const std::string* PlaceholderValues::find(std::string_view placeholder) const {
  auto it = values.find(placeholder);
  return it == values.end() ? nullptr : &it->second;
}

bool PlaceholderValues::has_data(std::string_view placeholder) const {
  return values.find(placeholder) != values.end() && blanks.find(placeholder) == blanks.end();
}

const std::string* PlaceholderValues::honorific(std::string_view name_placeholder) const {
  auto it = honorifics.find(name_placeholder);
  return it == honorifics.end() ? nullptr : &it->second;
}

const std::string* PlaceholderValues::date_line_value(std::string_view placeholder) const {
  auto it = date_line.find(placeholder);
  return it == date_line.end() ? nullptr : &it->second;
}

bool is_list_placeholder(std::string_view placeholder) {
  return placeholder == "<danh_sách_đoàn>" || placeholder == "<danh_sách_Tổ_giám_sát>" ||
         placeholder == "<căn_cứ_đặc_thù>";
}

std::string record_text(const Json& object, std::string_view key) {
  const Json& v = member(object, key);
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_number_unsigned()) return std::to_string(v.get<unsigned long long>());
  if (v.is_number_float()) {
    std::string s = v.dump();
    return s;
  }
  return {};
}

std::string team_leader(const Json& h) {
  for (const Json* row : named_rows(member(h, "members")))
    if (inspection_role(*row) == "Trưởng đoàn") return record_text(*row, "ten");
  return {};
}

std::string inspection_result(const Json& h) {
  std::string kt = record_text(h, "ket_qua_kt");
  if (is_step5_result(kt)) return kt;
  std::string kq = record_text(h, "ket_qua");
  if (is_step5_result(kq)) return kq;
  // Records from before ket_qua_kt: the log holds every choice; choosing a
  // type clears the result, so only entries after the last one count.
  std::string found;
  const Json& log = member(h, "log");
  if (!log.is_array()) return found;
  for (const Json& entry : log) {
    std::string msg = record_text(entry, "msg");
    if (msg.starts_with("Phân loại: ")) found.clear();
    else if (msg == "Kết quả KT: Có vi phạm") found = "co_vi_pham";
    else if (msg == "Kết quả KT: Không vi phạm") found = "khong_vi_pham";
  }
  return found;
}

PlaceholderValues case_values(const Json& h, MissingValues missing) {
  PlaceholderValues result;
  auto set = [&](std::string_view placeholder, std::string value) {
    if (!value.empty()) result.values.emplace(std::string(placeholder), std::move(value));
  };
  auto direct = [&](std::string_view placeholder, std::string_view key) { set(placeholder, record_text(h, key)); };

  // Enterprise.
  direct("<tên_công_ty>", "ten_dn");
  direct("<mã_số_thuế>", "mst");
  direct("<địa_chỉ>", "dia_chi");
  direct("<ngành_kinh_doanh_chính>", "nganh_kd_chinh");
  direct("<số_tài_khoản>", "so_tk");
  direct("<ngân_hàng>", "ngan_hang");
  direct("<số_chi_nhánh>", "so_chi_nhanh");
  direct("<số_chi_nhánh_cơ_sở_phụ_thuộc>", "so_chi_nhanh");

  // Inspection content.
  std::string loai_kt = record_text(h, "loai_kt");
  std::string step5 = inspection_result(h);
  set("<loại_kiểm_tra>", type_name(loai_kt));
  std::string basis = record_text(h, "can_cu_dac_thu_custom");
  set("<căn_cứ_đặc_thù>", basis.empty() ? record_text(h, "can_cu_dac_thu") : basis);
  direct("<nội_dung_kiểm_tra_đầy_đủ>", "noi_dung_kt");
  direct("<thời_kỳ_kt>", "thoi_ky_kt");
  set("<loại_quyết_định_/_kết_luận>", decision_or_conclusion(step5));
  direct("<số_giấy_đề_nghị>", "so_giay_dn");
  direct("<ngày_giấy_đề_nghị>", "ngay_giay_dn");
  direct("<mẫu_tờ_khai>", "mau_to_khai");
  direct("<kỳ_tính_thuế>", "ky_tinh_thue");
  direct("<ngày_tiếp_nhận>", "ngay_tiep_nhan");
  direct("<mã_hồ_sơ>", "ma_ho_so");
  direct("<mã_giao_dịch_điện_tử>", "ma_gd_dt");
  direct("<mã_TTHC_hồ_sơ_hoàn>", "ma_tthc");
  direct("<số_thông_báo_chấp_nhận>", "so_tb_chap_nhan");
  direct("<ngày_thông_báo_chấp_nhận>", "ngay_tb_chap_nhan");

  // Document numbers and dates.
  direct("<số_qđ_kt>", "so_qd_kt");
  direct("<ngày_ký_qđ>", "ngay_ky_qd");
  direct("<số_qđ_gs>", "so_qd_gs");
  direct("<ngày_ký_qđ_gs>", "ngay_ky_qd_gs");
  direct("<ngày_đề_xuất>", "ngay_de_xuat");
  direct("<ngày_bắt_đầu_kt>", "ngay_bat_dau_kt");
  direct("<ngày_kết_thúc_kt>", "ngay_ket_thuc_kt");
  direct("<ngày_ký_bb_chính_thức>", "ngay_ky_bb_ct");
  direct("<ngày_dự_thảo_hoàn>", "ngay_du_thao_hoan");
  direct("<ngày_xác_nhận_nợ>", "ngay_xac_nhan_no");
  direct("<số_qdxp>", "so_qdxp");
  direct("<ngày_qdxp>", "ngay_qdxp");
  // Step 5's form keeps the conclusion's number and date in so_qdxp and
  // ngay_qdxp; the own keys win when an imported record has them.
  std::string so_kl = record_text(h, "so_ket_luan");
  std::string ngay_kl = record_text(h, "ngay_ket_luan");
  if (step5 == "khong_vi_pham") {
    if (so_kl.empty()) so_kl = record_text(h, "so_qdxp");
    if (ngay_kl.empty()) ngay_kl = record_text(h, "ngay_qdxp");
  }
  set("<số_kết_luận>", so_kl);
  set("<ngày_kết_luận>", ngay_kl);

  // Inspection team, by role and position.
  const Json& members = member(h, "members");
  auto set_person = [&](std::string_view placeholder, const std::string& name, std::string held) {
    set(placeholder, name);
    if (!name.empty()) result.honorifics.emplace(std::string(placeholder), std::move(held));
  };
  std::vector<std::string> team_lines;
  const Json* leader = nullptr;
  const Json* deputy = nullptr;
  std::vector<const Json*> plain;
  for (const Json* row : named_rows(members)) {
    std::string role = inspection_role(*row);
    team_lines.push_back(person_line(team_lines.size() + 1, *row, honorific(*row), record_text(*row, "ten"), role) + ";");
    if (role == "Trưởng đoàn" && !leader) leader = row;
    else if (role == "Phó đoàn" && !deputy) deputy = row;
    else if (role == "Thành viên") plain.push_back(row);
  }
  if (!team_lines.empty()) team_lines.back().back() = '.';
  set("<danh_sách_đoàn>", join_lines(team_lines));
  if (leader) {
    set_person("<trưởng_đoàn>", record_text(*leader, "ten"), honorific(*leader));
    set("<cv_trưởng_đoàn>", record_text(*leader, "chuc_vu"));
  }
  if (deputy) {
    set_person("<phó_đoàn>", record_text(*deputy, "ten"), honorific(*deputy));
    set("<cv_phó_đoàn>", record_text(*deputy, "chuc_vu"));
  }
  static const char* const member_names[][2] = {{"<thành_viên_1>", "<cv_thành_viên_1>"},
                                                 {"<thành_viên_2>", "<cv_thành_viên_2>"},
                                                 {"<thành_viên_3>", "<cv_thành_viên_3>"}};
  for (std::size_t i = 0; i < plain.size() && i < 3; ++i) {
    set_person(member_names[i][0], record_text(*plain[i], "ten"), honorific(*plain[i]));
    set(member_names[i][1], record_text(*plain[i], "chuc_vu"));
  }

  // Supervision team.
  const Json& supervision = member(h, "to_giam_sat");
  // The division head leads the supervision team: a head row left without
  // a name (a new case's first row) stands for `truong_phong`, with the
  // honorific the case holds for that name elsewhere, else the row's own.
  const std::string division_head = record_text(h, "truong_phong");
  struct Supervisor {
    const Json* row;
    std::string name;
    std::string held;  // honorific
  };
  std::vector<Supervisor> supervisors;
  bool head_seen = false;
  if (supervision.is_array()) {
    for (const Json& row : supervision) {
      if (!row.is_object()) continue;
      std::string name = record_text(row, "ten");
      bool is_head = supervision_role(row) == "Tổ trưởng";
      std::string held = honorific(row);
      if (name.empty() && is_head && !head_seen) {
        name = division_head;
        std::string known = honorific_held_for(h, name);
        if (!known.empty()) held = known;
      }
      head_seen |= is_head;
      if (!name.empty()) supervisors.push_back({&row, std::move(name), std::move(held)});
    }
  }
  std::vector<std::string> supervision_lines;
  const Supervisor* head = nullptr;
  const Supervisor* watcher = nullptr;
  for (const Supervisor& s : supervisors) {
    std::string role = supervision_role(*s.row);
    std::string line = person_line(supervision_lines.size() + 1, *s.row, s.held, s.name, role);
    std::string phone = record_text(*s.row, "sdt");
    if (!phone.empty()) line += " (SĐT: " + phone + ")";
    supervision_lines.push_back(line + ";");
    if (role == "Tổ trưởng" && !head) head = &s;
    else if (role == "Thành viên" && !watcher) watcher = &s;
  }
  if (!supervision_lines.empty()) supervision_lines.back().back() = '.';
  set("<danh_sách_Tổ_giám_sát>", join_lines(supervision_lines));
  if (head) {
    set_person("<tổ_trưởng_gs>", head->name, head->held);
    set("<cv_tổ_trưởng_gs>", record_text(*head->row, "chuc_vu"));
    set("<sdt_tổ_trưởng_gs>", record_text(*head->row, "sdt"));
  } else {
    set_person("<tổ_trưởng_gs>", division_head, honorific_held_for(h, division_head));
  }
  if (watcher) {
    set_person("<thành_viên_gs>", watcher->name, watcher->held);
    set("<cv_thành_viên_gs>", record_text(*watcher->row, "chuc_vu"));
    set("<sdt_thành_viên_gs>", record_text(*watcher->row, "sdt"));
  }

  // The enterprise's two representatives.
  for (int n = 1; n <= 2; ++n) {
    const Json& dd = member(h, n == 1 ? "dd1" : "dd2");
    std::string i = std::to_string(n);
    set_person("<tên_người_đại_diện_" + i + ">", record_text(dd, "ten"), honorific(dd));
    set("<chức_vụ_" + i + ">", record_text(dd, "chuc_vu"));
    set("<số_cccd_người_đại_diện_" + i + ">", record_text(dd, "cccd"));
    set("<nơi_cấp_cccd_người_đại_diện_" + i + ">", record_text(dd, "noi_cap"));
    set("<ngày_cấp_cccd_người_đại_diện_" + i + ">", record_text(dd, "ngay_cap"));
  }

  // Signers: the case holds no honorific of their own.
  for (auto [placeholder, key] : {std::pair{"<người_ký>", "nguoi_ky"}, std::pair{"<trưởng_phòng>", "truong_phong"},
                                  std::pair{"<trưởng_thuế_tỉnh>", "truong_thue_ten"}}) {
    std::string name = record_text(h, key);
    set_person(placeholder, name, honorific_held_for(h, name));
  }
  direct("<sdt_trưởng_thuế>", "truong_thue_sdt");

  // Results.
  direct("<số_thuế_được_hoàn>", "so_thue_duoc_hoan");
  direct("<số_thuế_được_hoàn_bằng_chữ>", "so_thue_dc_hoan_bang_chu");

  if (missing == MissingValues::paper_blank) {
    add_paper_blanks(result);
    result.standard_form = true;
  }

  for (auto& [placeholder, value] : result.values) {
    if (!placeholder.starts_with("<ngày_") || !result.has_data(placeholder)) continue;
    std::string written = written_date(value);
    if (written.empty()) continue;
    result.date_line.emplace(placeholder, written);
    // A form writes its dates in running text as its date line does.
    if (result.standard_form) value = std::move(written);
  }

  // The case's own texts may hold placeholders (the default content and
  // legal basis do); they are filled from the values computed above.
  // Each is filled from the values as they were before any of them was.
  std::vector<std::pair<std::string*, std::string>> inner;
  for (auto& [placeholder, value] : result.values)
    if (value.find('<') != std::string::npos) inner.emplace_back(&value, fill_inside(value, result));
  for (auto& [value, filled] : inner) *value = std::move(filled);

  if (result.standard_form)
    for (auto& [placeholder, value] : result.values) value = with_nonbreaking_hyphens(value);
  return result;
}

}  // namespace docsvc
