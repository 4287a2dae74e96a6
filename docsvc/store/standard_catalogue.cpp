// The standard set: one or more documents for every step and result branch.
// Numbers follow the order of the procedure; the files come from
// docsvc/standard/<key>.txt through the build.
#include "store/standard_catalogue.h"

namespace docsvc {

std::string_view standard_docx(std::string_view key);  // generated at build time

const std::vector<StandardTemplate>& standard_templates() {
  static const std::vector<StandardTemplate> list = [] {
    std::vector<StandardTemplate> t = {
        {"to_trinh_de_xuat", "Tờ trình đề xuất kiểm tra",
         "Tờ trình của Phòng Kiểm tra đề xuất kiểm tra thuế tại trụ sở người nộp thuế", 1, {"tat_ca"}, "01", {}},
        {"qd_kiem_tra", "Quyết định kiểm tra thuế",
         "Quyết định kiểm tra thuế tại trụ sở người nộp thuế, kèm danh sách đoàn kiểm tra", 1, {"tat_ca"}, "02", {}},
        {"qd_giam_sat", "Quyết định giám sát đoàn kiểm tra",
         "Quyết định thành lập Tổ giám sát hoạt động của đoàn kiểm tra thuế", 2, {"tat_ca"}, "03", {}},
        {"bb_cong_bo_qd", "Biên bản công bố quyết định kiểm tra",
         "Biên bản công bố Quyết định kiểm tra thuế tại trụ sở người nộp thuế", 3, {"tat_ca"}, "04", {}},
        {"bb_kiem_tra", "Biên bản kiểm tra thuế",
         "Biên bản kiểm tra thuế tại trụ sở người nộp thuế", 4, {"ke_hoach", "khac"}, "05", {}},
        {"bb_kiem_tra_truoc_hoan", "Biên bản kiểm tra trước hoàn thuế",
         "Biên bản kiểm tra hồ sơ đề nghị hoàn thuế giá trị gia tăng tại trụ sở người nộp thuế", 4,
         {"truoc_hoan"}, "06", {}},
        {"kl_kiem_tra", "Kết luận kiểm tra thuế",
         "Kết luận kiểm tra khi không phát hiện vi phạm", 5, {"khong_vi_pham"}, "07", {}},
        {"qd_xu_phat", "Quyết định xử phạt vi phạm hành chính về thuế",
         "Quyết định xử phạt và truy thu khi phát hiện vi phạm", 5, {"co_vi_pham"}, "08", {}},
        {"qd_hoan_thue", "Quyết định hoàn thuế",
         "Quyết định hoàn thuế giá trị gia tăng sau kiểm tra trước hoàn", 6, {"truoc_hoan", "duoc_hoan"}, "09", {}},
        {"tb_khong_hoan", "Thông báo không được hoàn thuế",
         "Thông báo về việc không được hoàn thuế giá trị gia tăng", 6, {"truoc_hoan", "khong_duoc_hoan"}, "10",
         {}},
    };
    for (auto& entry : t) entry.docx = standard_docx(entry.key);
    return t;
  }();
  return list;
}

const StandardTemplate* find_standard_template(std::string_view key) {
  for (const auto& t : standard_templates())
    if (t.key == key) return &t;
  return nullptr;
}

}  // namespace docsvc
