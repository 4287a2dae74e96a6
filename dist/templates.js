// Fixed tables of the page: the six workflow steps, the case types with their
// default texts, and the placeholder vocabulary shown on the help page.
// A classic script, so that every table is a page global for app.js.

// The six steps in id order. `req` keys are checked for emptiness in this order;
// `only_loai` limits a step to the listed case types.
const BUOC_DEF = [
  { id: 1, icon: '📋', ten: 'Chuẩn bị QĐ KT', mo_ta: 'Thông tin DN, loại KT, đoàn kiểm tra',
    req: ['loai_kt', 'ten_dn', 'mst', 'dia_chi', 'nganh_kd_chinh', 'noi_dung_kt', 'thoi_ky_kt'],
    req_lbl: { loai_kt: 'Loại KT', ten_dn: 'Tên DN', mst: 'Mã số thuế', dia_chi: 'Địa chỉ',
      nganh_kd_chinh: 'Ngành KD chính', noi_dung_kt: 'Nội dung KT', thoi_ky_kt: 'Thời kỳ KT' },
    req_members: true },
  { id: 2, icon: '🔍', ten: 'QĐ Giám sát', mo_ta: 'Sau khi có số QĐ KT từ văn thư',
    req: ['so_qd_kt', 'ngay_ky_qd'],
    req_lbl: { so_qd_kt: 'Số QĐ KT', ngay_ky_qd: 'Ngày ký QĐ' } },
  { id: 3, icon: '🏢', ten: 'Tại đơn vị', mo_ta: 'Công bố QĐ và bắt đầu kiểm tra',
    req: ['ngay_bat_dau_kt'],
    req_lbl: { ngay_bat_dau_kt: 'Ngày bắt đầu KT' },
    req_dd: true },
  { id: 4, icon: '📝', ten: 'Lập biên bản', mo_ta: 'Công khai dự thảo và ký biên bản',
    req: ['ngay_ket_thuc_kt', 'ngay_ky_bb_ct'],
    req_lbl: { ngay_ket_thuc_kt: 'Ngày kết thúc KT', ngay_ky_bb_ct: 'Ngày ký BB chính thức' } },
  { id: 5, icon: '\u2696\uFE0F', ten: 'Kết luận & Xử lý', mo_ta: 'Ban hành kết luận hoặc quyết định xử phạt',
    req: ['ket_qua'],
    req_lbl: { ket_qua: 'Kết quả KT' } },
  { id: 6, icon: '💰', ten: 'Hoàn thuế', mo_ta: 'Chỉ áp dụng cho kiểm tra trước hoàn',
    req: ['ngay_du_thao_hoan'],
    req_lbl: { ngay_du_thao_hoan: 'Ngày dự thảo hoàn' },
    only_loai: ['truoc_hoan'] },
];

const LOAI_KT_LABELS = {
  ke_hoach: 'Kế hoạch',
  truoc_hoan: 'Trước hoàn',
  khac: 'Khác',
};

// Default inspection content, written into `noi_dung_kt` only while it is empty.
// The angle-bracket words are placeholders that the document service fills.
const NOI_DUNG_MAC_DINH = {
  ke_hoach: 'Kiểm tra chấp hành pháp luật Thuế giá trị gia tăng, Thuế thu nhập doanh nghiệp và Thuế thu nhập cá nhân',
  truoc_hoan: 'Kiểm tra trước hoàn thuế Giá trị gia tăng theo Phụ lục thông tin đề nghị hoàn thuế giá trị gia tăng mẫu số 01-8/GTGT ban hành kèm theo Tờ khai mẫu số <mẫu_tờ_khai>, kỳ tính thuế <kỳ_tính_thuế> (Mã số hồ sơ: <mã_hồ_sơ>; Mã giao dịch điện tử: <mã_giao_dịch_điện_tử>; Mã hồ sơ TTHC: <mã_TTHC_hồ_sơ_hoàn>).',
  khac: '',
};

// Default special legal basis, always written into `can_cu_dac_thu_custom`
// when a type is chosen: two lines joined by one line feed.
const CAN_CU_DACTHU = {
  ke_hoach: [
    '+ Căn cứ Quyết định số 1234/QĐ-OLT ngày 01/01/2026 của Trưởng Thuế thành phố về việc phê duyệt chuyên đề kiểm tra thuế tại trụ sở người nộp thuế năm 2026 đối với các doanh nghiệp lãi, lỗ mỏng.',
    '+ Căn cứ theo Chỉ đạo của Lãnh đạo Thuế thành phố về việc kiểm tra đột xuất đối với <tên_công_ty>.',
  ].join('\n'),
  truoc_hoan: [
    '+ Căn cứ Phụ lục thông tin đề nghị hoàn thuế giá trị gia tăng mẫu số 01-8/GTGT ban hành kèm theo Tờ khai mẫu số <mẫu_tờ_khai>, kỳ tính thuế <kỳ_tính_thuế> (Mã số hồ sơ: <mã_hồ_sơ>; Mã giao dịch điện tử: <mã_giao_dịch_điện_tử>; Mã hồ sơ TTHC: <mã_TTHC_hồ_sơ_hoàn>) của <tên_công_ty>; Mã số thuế: <mã_số_thuế>; Địa chỉ: <địa_chỉ> (đã được Cơ quan thuế tiếp nhận ngày <ngày_tiếp_nhận>);',
    '+ Căn cứ Thông báo số <số_thông_báo_chấp_nhận> ngày <ngày_thông_báo_chấp_nhận> của Thuế thành phố Orlanthe về việc chấp nhận Hồ sơ đề nghị hoàn thuế đối với <tên_công_ty>; Mã số thuế: <mã_số_thuế>; Địa chỉ: <địa_chỉ>.',
  ].join('\n'),
  khac: '',
};

// The placeholder vocabulary shared by the templates and the document service,
// in 8 groups; each item is [placeholder, meaning, note].
const PH_GROUPS = [
  { group: '🏢 Thông tin doanh nghiệp', items: [
    ['<tên_công_ty>', 'Tên đầy đủ của doanh nghiệp', 'Bước 1+'],
    ['<mã_số_thuế>', 'Mã số thuế', 'Bước 1+'],
    ['<địa_chỉ>', 'Địa chỉ trụ sở chính', 'Bước 1+'],
    ['<ngành_kinh_doanh_chính>', 'Ngành nghề kinh doanh chính', 'Bước 6 — hoàn'],
    ['<số_tài_khoản>', 'Số tài khoản ngân hàng của DN', 'Bước 1 (Trước hoàn), Bước 6'],
    ['<ngân_hàng>', 'Tên ngân hàng của DN', 'Bước 1 (Trước hoàn), Bước 6'],
    ['<số_chi_nhánh>', 'Số chi nhánh của DN', 'Bước 1'],
    ['<số_chi_nhánh_cơ_sở_phụ_thuộc>', 'Số chi nhánh/cơ sở phụ thuộc của DN', 'Bước 1'],
  ] },
  { group: '📋 Nội dung kiểm tra', items: [
    ['<loại_kiểm_tra>', 'Tên loại kiểm tra (tự điền theo loại hồ sơ)', ''],
    ['<căn_cứ_đặc_thù>', 'Căn cứ pháp lý riêng theo loại KT', 'Bước 1'],
    ['<nội_dung_kiểm_tra_đầy_đủ>', 'Nội dung kiểm tra đầy đủ', 'Bước 1+'],
    ['<thời_kỳ_kt>', 'Thời kỳ kiểm tra', 'Bước 1+'],
    ['<loại_quyết_định_/_kết_luận>', 'Kết luận hoặc QĐ xử lý (tùy trường hợp)', 'Bước 6'],
    ['<số_giấy_đề_nghị>', 'Số giấy đề nghị hoàn thuế', 'KT trước hoàn'],
    ['<ngày_giấy_đề_nghị>', 'Ngày giấy đề nghị hoàn thuế', 'KT trước hoàn'],
    ['<mẫu_tờ_khai>', 'Mẫu tờ khai (VD: 01/GTGT hoặc 02/GTGT)', 'KT trước hoàn'],
    ['<kỳ_tính_thuế>', 'Kỳ tính thuế (VD: Tháng 8 năm 2026)', 'KT trước hoàn'],
    ['<ngày_tiếp_nhận>', 'Ngày CQT tiếp nhận hồ sơ hoàn', 'KT trước hoàn'],
    ['<mã_hồ_sơ>', 'Mã số hồ sơ hoàn thuế', 'KT trước hoàn'],
    ['<mã_giao_dịch_điện_tử>', 'Mã giao dịch điện tử', 'KT trước hoàn'],
    ['<mã_TTHC_hồ_sơ_hoàn>', 'Mã hồ sơ TTHC', 'KT trước hoàn'],
    ['<số_thông_báo_chấp_nhận>', 'Số TB chấp nhận hồ sơ hoàn', 'KT trước hoàn'],
    ['<ngày_thông_báo_chấp_nhận>', 'Ngày TB chấp nhận hồ sơ hoàn', 'KT trước hoàn'],
  ] },
  { group: '📄 Số hiệu & ngày văn bản', items: [
    ['<số_qđ_kt>', 'Số Quyết định kiểm tra', 'Có sau khi văn thư ban hành'],
    ['<ngày_ký_qđ>', 'Ngày ký QĐ kiểm tra', 'Có sau khi văn thư ban hành'],
    ['<số_qđ_gs>', 'Số Quyết định giám sát', 'Bước 2+'],
    ['<ngày_ký_qđ_gs>', 'Ngày ký QĐ giám sát', 'Bước 2+'],
    ['<ngày_đề_xuất>', 'Ngày đề xuất/ban hành tờ trình', 'Bước 1,2'],
    ['<ngày_bắt_đầu_kt>', 'Ngày bắt đầu kiểm tra tại DN', 'Bước 4+'],
    ['<ngày_kết_thúc_kt>', 'Ngày kết thúc kiểm tra tại DN', 'Bước 5+'],
    ['<ngày_ký_bb_chính_thức>', 'Ngày ký biên bản KT chính thức', 'Bước 6'],
    ['<ngày_dự_thảo_hoàn>', 'Ngày lập dự thảo hoàn thuế', 'Bước 6 — hoàn'],
    ['<ngày_xác_nhận_nợ>', 'Ngày xác nhận tình trạng nợ', 'Bước 6 — hoàn'],
    ['<số_qdxp>', 'Số QĐ xử phạt VPHC', 'Bước 6'],
    ['<ngày_qdxp>', 'Ngày QĐ xử phạt VPHC', 'Bước 6'],
    ['<số_kết_luận>', 'Số kết luận kiểm tra', 'Bước 6'],
    ['<ngày_kết_luận>', 'Ngày kết luận kiểm tra', 'Bước 6'],
  ] },
  { group: '👥 Đoàn kiểm tra (tối đa 5 người)', items: [
    ['<danh_sách_đoàn>', 'Toàn bộ danh sách đoàn (tự sinh đúng số người)', ''],
    ['<trưởng_đoàn>', 'Họ tên Trưởng đoàn', ''],
    ['<cv_trưởng_đoàn>', 'Chức vụ Trưởng đoàn', ''],
    ['<phó_đoàn>', 'Họ tên Phó đoàn (nếu có)', ''],
    ['<cv_phó_đoàn>', 'Chức vụ Phó đoàn', ''],
    ['<thành_viên_1>', 'Họ tên thành viên 1', ''],
    ['<cv_thành_viên_1>', 'Chức vụ thành viên 1', ''],
    ['<thành_viên_2>', 'Họ tên thành viên 2', ''],
    ['<cv_thành_viên_2>', 'Chức vụ thành viên 2', ''],
    ['<thành_viên_3>', 'Họ tên thành viên 3', ''],
    ['<cv_thành_viên_3>', 'Chức vụ thành viên 3', ''],
  ] },
  { group: '🔍 Tổ giám sát (2 người)', items: [
    ['<danh_sách_Tổ_giám_sát>', 'Toàn bộ danh sách Tổ giám sát (tự sinh)', ''],
    ['<tổ_trưởng_gs>', 'Họ tên Tổ trưởng giám sát (= Trưởng phòng)', ''],
    ['<cv_tổ_trưởng_gs>', 'Chức vụ Tổ trưởng', ''],
    ['<sdt_tổ_trưởng_gs>', 'SĐT Tổ trưởng', ''],
    ['<thành_viên_gs>', 'Họ tên thành viên Tổ giám sát', ''],
    ['<cv_thành_viên_gs>', 'Chức vụ thành viên Tổ giám sát', ''],
    ['<sdt_thành_viên_gs>', 'SĐT thành viên Tổ giám sát', ''],
  ] },
  { group: '🏛 Đại diện DN tại biên bản (2 người cố định)', items: [
    ['<tên_người_đại_diện_1>', 'Họ tên đại diện DN thứ 1', 'Bước 4+'],
    ['<chức_vụ_1>', 'Chức vụ đại diện DN thứ 1', ''],
    ['<số_cccd_người_đại_diện_1>', 'Số CCCD đại diện DN thứ 1', ''],
    ['<nơi_cấp_cccd_người_đại_diện_1>', 'Nơi cấp CCCD', ''],
    ['<ngày_cấp_cccd_người_đại_diện_1>', 'Ngày cấp CCCD', ''],
    ['<tên_người_đại_diện_2>', 'Họ tên đại diện DN thứ 2', ''],
    ['<chức_vụ_2>', 'Chức vụ đại diện DN thứ 2', ''],
    ['<số_cccd_người_đại_diện_2>', 'Số CCCD đại diện DN thứ 2', ''],
    ['<nơi_cấp_cccd_người_đại_diện_2>', 'Nơi cấp CCCD', ''],
    ['<ngày_cấp_cccd_người_đại_diện_2>', 'Ngày cấp CCCD', ''],
  ] },
  { group: '✍️ Cán bộ ký & đề xuất', items: [
    ['<người_ký>', 'Họ tên người ký QĐ (KT.Trưởng Thuế tỉnh)', ''],
    ['<trưởng_phòng>', 'Họ tên Trưởng phòng KT số 1', ''],
    ['<trưởng_thuế_tỉnh>', 'Họ tên Trưởng Thuế tỉnh', ''],
    ['<sdt_trưởng_thuế>', 'SĐT Trưởng Thuế tỉnh', ''],
  ] },
  { group: '📊 Kết quả sau kiểm tra', items: [
    ['<ngày_ký_bb_chính_thức>', 'Ngày ký biên bản KT chính thức', ''],
    ['<số_thuế_được_hoàn>', 'Số tiền thuế được hoàn (số)', 'KT trước hoàn'],
    ['<số_thuế_được_hoàn_bằng_chữ>', 'Số tiền hoàn bằng chữ', 'KT trước hoàn'],
  ] },
];
