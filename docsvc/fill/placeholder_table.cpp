// The help table of placeholders, group by group, as the help page shows it.
#include "fill/placeholder_table.h"

#include <algorithm>
#include <set>
#include <string>

namespace docsvc {

const std::vector<PlaceholderGroup>& placeholder_groups() {
  static const std::vector<PlaceholderGroup> groups = {
      {"🏢 Thông tin doanh nghiệp",
       {
           {"<tên_công_ty>", "Tên đầy đủ của doanh nghiệp", "Bước 1+"},
           {"<mã_số_thuế>", "Mã số thuế", "Bước 1+"},
           {"<địa_chỉ>", "Địa chỉ trụ sở chính", "Bước 1+"},
           {"<ngành_kinh_doanh_chính>", "Ngành nghề kinh doanh chính", "Bước 6 — hoàn"},
           {"<số_tài_khoản>", "Số tài khoản ngân hàng của DN", "Bước 1 (Trước hoàn), Bước 6"},
           {"<ngân_hàng>", "Tên ngân hàng của DN", "Bước 1 (Trước hoàn), Bước 6"},
           {"<số_chi_nhánh>", "Số chi nhánh của DN", "Bước 1"},
           {"<số_chi_nhánh_cơ_sở_phụ_thuộc>", "Số chi nhánh/cơ sở phụ thuộc của DN", "Bước 1"},
       }},
      {"📋 Nội dung kiểm tra",
       {
           {"<loại_kiểm_tra>", "Tên loại kiểm tra (tự điền theo loại hồ sơ)", ""},
           {"<căn_cứ_đặc_thù>", "Căn cứ pháp lý riêng theo loại KT", "Bước 1"},
           {"<nội_dung_kiểm_tra_đầy_đủ>", "Nội dung kiểm tra đầy đủ", "Bước 1+"},
           {"<thời_kỳ_kt>", "Thời kỳ kiểm tra", "Bước 1+"},
           {"<loại_quyết_định_/_kết_luận>", "Kết luận hoặc QĐ xử lý (tùy trường hợp)", "Bước 6"},
           {"<số_giấy_đề_nghị>", "Số giấy đề nghị hoàn thuế", "KT trước hoàn"},
           {"<ngày_giấy_đề_nghị>", "Ngày giấy đề nghị hoàn thuế", "KT trước hoàn"},
           {"<mẫu_tờ_khai>", "Mẫu tờ khai (VD: 01/GTGT hoặc 02/GTGT)", "KT trước hoàn"},
           {"<kỳ_tính_thuế>", "Kỳ tính thuế (VD: Tháng 8 năm 2026)", "KT trước hoàn"},
           {"<ngày_tiếp_nhận>", "Ngày CQT tiếp nhận hồ sơ hoàn", "KT trước hoàn"},
           {"<mã_hồ_sơ>", "Mã số hồ sơ hoàn thuế", "KT trước hoàn"},
           {"<mã_giao_dịch_điện_tử>", "Mã giao dịch điện tử", "KT trước hoàn"},
           {"<mã_TTHC_hồ_sơ_hoàn>", "Mã hồ sơ TTHC", "KT trước hoàn"},
           {"<số_thông_báo_chấp_nhận>", "Số TB chấp nhận hồ sơ hoàn", "KT trước hoàn"},
           {"<ngày_thông_báo_chấp_nhận>", "Ngày TB chấp nhận hồ sơ hoàn", "KT trước hoàn"},
       }},
      {"📄 Số hiệu & ngày văn bản",
       {
           {"<số_qđ_kt>", "Số Quyết định kiểm tra", "Có sau khi văn thư ban hành"},
           {"<ngày_ký_qđ>", "Ngày ký QĐ kiểm tra", "Có sau khi văn thư ban hành"},
           {"<số_qđ_gs>", "Số Quyết định giám sát", "Bước 2+"},
           {"<ngày_ký_qđ_gs>", "Ngày ký QĐ giám sát", "Bước 2+"},
           {"<ngày_đề_xuất>", "Ngày đề xuất/ban hành tờ trình", "Bước 1,2"},
           {"<ngày_bắt_đầu_kt>", "Ngày bắt đầu kiểm tra tại DN", "Bước 4+"},
           {"<ngày_kết_thúc_kt>", "Ngày kết thúc kiểm tra tại DN", "Bước 5+"},
           {"<ngày_ký_bb_chính_thức>", "Ngày ký biên bản KT chính thức", "Bước 6"},
           {"<ngày_dự_thảo_hoàn>", "Ngày lập dự thảo hoàn thuế", "Bước 6 — hoàn"},
           {"<ngày_xác_nhận_nợ>", "Ngày xác nhận tình trạng nợ", "Bước 6 — hoàn"},
           {"<số_qdxp>", "Số QĐ xử phạt VPHC", "Bước 6"},
           {"<ngày_qdxp>", "Ngày QĐ xử phạt VPHC", "Bước 6"},
           {"<số_kết_luận>", "Số kết luận kiểm tra", "Bước 6"},
           {"<ngày_kết_luận>", "Ngày kết luận kiểm tra", "Bước 6"},
       }},
      {"👥 Đoàn kiểm tra (tối đa 5 người)",
       {
           {"<danh_sách_đoàn>", "Toàn bộ danh sách đoàn (tự sinh đúng số người)", ""},
           {"<trưởng_đoàn>", "Họ tên Trưởng đoàn", ""},
           {"<cv_trưởng_đoàn>", "Chức vụ Trưởng đoàn", ""},
           {"<phó_đoàn>", "Họ tên Phó đoàn (nếu có)", ""},
           {"<cv_phó_đoàn>", "Chức vụ Phó đoàn", ""},
           {"<thành_viên_1>", "Họ tên thành viên 1", ""},
           {"<cv_thành_viên_1>", "Chức vụ thành viên 1", ""},
           {"<thành_viên_2>", "Họ tên thành viên 2", ""},
           {"<cv_thành_viên_2>", "Chức vụ thành viên 2", ""},
           {"<thành_viên_3>", "Họ tên thành viên 3", ""},
           {"<cv_thành_viên_3>", "Chức vụ thành viên 3", ""},
       }},
      {"🔍 Tổ giám sát (2 người)",
       {
           {"<danh_sách_Tổ_giám_sát>", "Toàn bộ danh sách Tổ giám sát (tự sinh)", ""},
           {"<tổ_trưởng_gs>", "Họ tên Tổ trưởng giám sát (= Trưởng phòng)", ""},
           {"<cv_tổ_trưởng_gs>", "Chức vụ Tổ trưởng", ""},
           {"<sdt_tổ_trưởng_gs>", "SĐT Tổ trưởng", ""},
           {"<thành_viên_gs>", "Họ tên thành viên Tổ giám sát", ""},
           {"<cv_thành_viên_gs>", "Chức vụ thành viên Tổ giám sát", ""},
           {"<sdt_thành_viên_gs>", "SĐT thành viên Tổ giám sát", ""},
       }},
      {"🏛 Đại diện DN tại biên bản (2 người cố định)",
       {
           {"<tên_người_đại_diện_1>", "Họ tên đại diện DN thứ 1", "Bước 4+"},
           {"<chức_vụ_1>", "Chức vụ đại diện DN thứ 1", ""},
           {"<số_cccd_người_đại_diện_1>", "Số CCCD đại diện DN thứ 1", ""},
           {"<nơi_cấp_cccd_người_đại_diện_1>", "Nơi cấp CCCD", ""},
           {"<ngày_cấp_cccd_người_đại_diện_1>", "Ngày cấp CCCD", ""},
           {"<tên_người_đại_diện_2>", "Họ tên đại diện DN thứ 2", ""},
           {"<chức_vụ_2>", "Chức vụ đại diện DN thứ 2", ""},
           {"<số_cccd_người_đại_diện_2>", "Số CCCD đại diện DN thứ 2", ""},
           {"<nơi_cấp_cccd_người_đại_diện_2>", "Nơi cấp CCCD", ""},
           {"<ngày_cấp_cccd_người_đại_diện_2>", "Ngày cấp CCCD", ""},
       }},
      {"✍️ Cán bộ ký & đề xuất",
       {
           {"<người_ký>", "Họ tên người ký QĐ (KT.Trưởng Thuế tỉnh)", ""},
           {"<trưởng_phòng>", "Họ tên Trưởng phòng KT số 1", ""},
           {"<trưởng_thuế_tỉnh>", "Họ tên Trưởng Thuế tỉnh", ""},
           {"<sdt_trưởng_thuế>", "SĐT Trưởng Thuế tỉnh", ""},
       }},
      {"📊 Kết quả sau kiểm tra",
       {
           {"<ngày_ký_bb_chính_thức>", "Ngày ký biên bản KT chính thức", ""},
           {"<số_thuế_được_hoàn>", "Số tiền thuế được hoàn (số)", "KT trước hoàn"},
           {"<số_thuế_được_hoàn_bằng_chữ>", "Số tiền hoàn bằng chữ", "KT trước hoàn"},
       }},
  };
  return groups;
}

const std::vector<std::string_view>& distinct_placeholders() {
  static const std::vector<std::string_view> list = [] {
    std::vector<std::string_view> out;
    for (const auto& group : placeholder_groups())
      for (const auto& row : group.items)
        if (std::find(out.begin(), out.end(), row.placeholder) == out.end())
          out.push_back(row.placeholder);
    return out;
  }();
  return list;
}

bool is_known_placeholder(std::string_view text) {
  static const std::set<std::string, std::less<>> known(distinct_placeholders().begin(),
                                                        distinct_placeholders().end());
  return known.find(text) != known.end();
}

}  // namespace docsvc
