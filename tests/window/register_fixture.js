'use strict';
// Registers shaped like a division's: every case made by the page's own
// newHoSoRecord, its fields filled the way the form's hints show them, the
// default teams with names filled in, and a log of a case worked to step 5.
// fillRegister runs in the page (pass it to executeScript with a count); it
// replaces DB, stores it with saveDB and answers what saveDB answered and the
// stored text's length.

const { SETTLE_MS } = require('./harness');

function fillRegister(count) {
  const HO = ['Nguyễn', 'Trần', 'Lê', 'Phạm', 'Hoàng', 'Vũ', 'Đặng', 'Bùi', 'Đỗ', 'Hồ'];
  const DEM = ['Văn', 'Thị', 'Minh', 'Thu', 'Quốc', 'Thanh', 'Ngọc', 'Đức'];
  const TEN = ['An', 'Bình', 'Cường', 'Dung', 'Hà', 'Hải', 'Lan', 'Long', 'Mai', 'Nam', 'Phúc', 'Sơn', 'Tâm'];
  const NGANH = ['Bán lẻ xăng dầu', 'Xây dựng dân dụng', 'Vận tải hàng hóa', 'Sản xuất bao bì', 'Xuất nhập khẩu thủy sản'];
  const TYPES = ['ke_hoach', 'truoc_hoan', 'khac'];
  const pick = (list, i) => list[i % list.length];
  const person = i => pick(HO, i) + ' ' + pick(DEM, i * 7 + 3) + ' ' + pick(TEN, i * 11 + 5);
  const cases = [];
  for (let id = 1; id <= count; id++) {
    const h = newHoSoRecord(id);
    const day = String((id % 28) + 1).padStart(2, '0');
    const month = String((id % 12) + 1).padStart(2, '0');
    const spoken = (id % 28) + 1 + ' tháng ' + ((id % 12) + 1) + ' năm 2026';
    const pre = pick(TYPES, id) === 'truoc_hoan';
    const result = id % 2 ? 'co_vi_pham' : 'khong_vi_pham';
    Object.assign(h, {
      loai_kt: pick(TYPES, id), ket_qua: result, ket_qua_kt: result, _buoc_hien: 5,
      ten_dn: 'Công ty TNHH ' + pick(NGANH, id) + ' ' + person(id) + ' ' + id,
      mst: String(100000000 + id * 7919).padStart(10, '0'),
      dia_chi: (id % 300) + ' Dorvale, Phường Tarnholt, Thành phố Orlanthe',
      nganh_kd_chinh: pick(NGANH, id), so_chi_nhanh: String(id % 4),
      so_tk: pre ? '0123' + String(id).padStart(6, '0') : '',
      ngan_hang: pre ? 'Ngân hàng TMCP Ngoại thương VN - CN Orlanthe' : '',
      noi_dung_kt: 'Kiểm tra chấp hành pháp luật Thuế GTGT, Thuế TNDN và Thuế TNCN',
      thoi_ky_kt: 'Từ tháng 01 năm 2024 đến tháng 12 năm 2025',
      ma_ho_so: pre ? '1100' + String(id).padStart(5, '0') : '', ma_gd_dt: pre ? '2025' + String(id).padStart(9, '0') : '',
      ma_tthc: pre ? '01001' : '', ngay_tiep_nhan: pre ? day + '/' + month + '/2026' : '',
      so_tb_chap_nhan: pre ? id + '/TB-OLT' : '', ngay_tb_chap_nhan: pre ? day + '/' + month + '/2026' : '',
      so_qd_kt: id + '/QĐ-OLT', ngay_ky_qd: spoken, so_qd_gs: id + 1 + '/QĐ-OLT', ngay_ky_qd_gs: spoken,
      ngay_de_xuat: spoken, ngay_bat_dau_kt: spoken, ngay_ket_thuc_kt: spoken, ngay_ky_bb_ct: spoken,
      so_qdxp: id + '/QĐ-OLT', ngay_qdxp: spoken,
      nguoi_ky: person(id + 1), truong_phong: person(id + 2), truong_thue_ten: person(id + 3),
      truong_thue_sdt: '0919' + String(id).padStart(6, '0'),
      _b1_done: true, _b2_done: true, _b3_done: true, _b4_done: true,
      can_cu_dac_thu_custom: '+ Căn cứ Quyết định số 1234/QĐ-OLT ngày 01/01/2026 của Trưởng Thuế Thành phố Orlanthe.',
    });
    h.members.forEach((m, k) => { m.ten = person(id * 5 + k); m.gioi_tinh = k % 2 ? 'Bà' : 'Ông'; });
    h.to_giam_sat[0].ten = h.truong_phong;
    h.to_giam_sat[0].sdt = '0919000000';
    h.to_giam_sat[1].ten = person(id + 200);
    h.to_giam_sat[1].sdt = '0919' + String(100000 + id);
    [h.dd1, h.dd2].forEach((d, k) => Object.assign(d, {
      ten: person(id + 50 + k), chuc_vu: k ? 'Kế toán trưởng' : 'Giám đốc', gioi_tinh: k ? 'Bà' : 'Ông',
      cccd: '0792' + String(10000000 + id * 7 + k), noi_cap: 'Cục Cảnh sát QLHC về TTXH', ngay_cap: day + '/' + month + '/2021',
    }));
    ['Phân loại: Kế hoạch', 'Xác nhận xong bước 1', 'Xuất: Quyết định kiểm tra', 'Xác nhận xong bước 2',
      'Xác nhận xong bước 3', 'Xem trước: Biên bản kiểm tra', 'Xác nhận xong bước 4', 'Kết quả KT: Có vi phạm']
      .forEach((msg, k) => h.log.push({ time: '10:0' + k + ':00 ' + day + '/' + month + '/2026', msg }));
    cases.push(h);
  }
  DB = { ho_so: cases };
  const saved = saveDB();
  return { saved, length: (localStorage.getItem('svo_v3') || '').length };
}

// fillRegister in the page of a running window. Its work grows with the count, so
// its script has as long per thousand cases as any other step of a test has.
async function fillInWindow(app, count) {
  await app.driver.manage().setTimeouts({ script: SETTLE_MS * Math.max(1, count / 1000) });
  try {
    return await app.driver.executeScript(fillRegister, count);
  } finally {
    await app.driver.manage().setTimeouts({ script: SETTLE_MS });
  }
}

module.exports = { fillRegister, fillInWindow };
