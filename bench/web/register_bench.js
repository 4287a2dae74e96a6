// Cost of the register's hot paths in Debian's Chromium, with registers of realistic
// case files: one saveDB, one search keystroke (the input event rebuilds the list),
// and one renderMain of a step-1 case. Also the size of the stored register against
// the origin's local-storage quota, which it measures by filling a spare key.
//
//   node bench/web/register_bench.js [sizes...]      (default: 100 1000 5000)
//
// Prints one line per size with the median and 90th percentile of each operation.
const path = require('path');
const { spawn } = require('child_process');
const { chromium } = require('playwright-core');

const PORT = Number(process.env.SELVARO_BENCH_PORT || 47893);
const SIZES = process.argv.slice(2).map(Number).filter(n => n > 0);
const RUNS = 40;

const HO = ['Nguyễn', 'Trần', 'Lê', 'Phạm', 'Hoàng', 'Vũ', 'Đặng', 'Bùi', 'Đỗ', 'Hồ'];
const DEM = ['Văn', 'Thị', 'Minh', 'Thu', 'Quốc', 'Thanh', 'Ngọc', 'Đức'];
const TEN = ['An', 'Bình', 'Cường', 'Dung', 'Hà', 'Hải', 'Lan', 'Long', 'Mai', 'Nam', 'Phúc', 'Sơn', 'Tâm', 'Tùng'];
const LOAI_DN = ['Công ty TNHH', 'Công ty Cổ phần', 'Doanh nghiệp tư nhân', 'Công ty TNHH MTV'];
const NGANH = ['Thương mại', 'Xây dựng', 'Vận tải', 'Bán lẻ xăng dầu', 'Sản xuất bao bì', 'Dịch vụ ăn uống', 'Xuất nhập khẩu'];
const TYPES = ['ke_hoach', 'truoc_hoan', 'khac'];

function pick(list, i) { return list[i % list.length]; }
function person(i) { return pick(HO, i) + ' ' + pick(DEM, i * 7 + 3) + ' ' + pick(TEN, i * 13 + 5); }

// A case filled as far as the inspectors usually get: most fields, four team members,
// two supervisors, both representatives and a log of eight entries.
function realisticCase(id) {
  const loai = pick(TYPES, id);
  const day = (id % 28) + 1;
  const date = day + ' tháng ' + ((id % 12) + 1) + ' năm 2026';
  const rep = k => ({ ten: person(id + k), chuc_vu: k === 1 ? 'Giám đốc' : 'Kế toán trưởng', cccd: '0792' + String(10000000 + id * 7 + k),
    noi_cap: 'Cục Cảnh sát QLHC về TTXH', ngay_cap: day + '/0' + ((id % 9) + 1) + '/2021', gioi_tinh: k === 1 ? 'Ông' : 'Bà' });
  return {
    id, status: 0, loai_kt: loai, ket_qua: id % 2 ? 'co_vi_pham' : '', _buoc_hien: (id % 5) + 1,
    created: day + '/' + ((id % 12) + 1) + '/2026',
    ten_dn: pick(LOAI_DN, id) + ' ' + pick(NGANH, id * 3) + ' ' + person(id) + ' ' + id,
    mst: String(300000000 + id * 7919).padStart(10, '0'),
    dia_chi: (id % 300) + ' Đường số ' + (id % 40) + ', Phường Tarnholt, Thành phố Orlanthe',
    nganh_kd_chinh: pick(NGANH, id), so_tk: loai === 'truoc_hoan' ? '0123' + id : '', ngan_hang: loai === 'truoc_hoan' ? 'Ngân hàng TMCP Ngoại thương VN - CN Orlanthe' : '',
    so_chi_nhanh: String(id % 4), can_cu_dac_thu: '',
    noi_dung_kt: 'Kiểm tra chấp hành pháp luật Thuế giá trị gia tăng, Thuế thu nhập doanh nghiệp và Thuế thu nhập cá nhân',
    thoi_ky_kt: 'Từ tháng 01 năm 2024 đến tháng 12 năm 2025', so_giay_dn: '', ngay_giay_dn: '',
    ma_ho_so: loai === 'truoc_hoan' ? '11000' + id : '', ma_gd_dt: '', ma_tthc: '', ngay_tiep_nhan: '', so_tb_chap_nhan: '', ngay_tb_chap_nhan: '',
    so_qd_kt: id + '/QĐ-OLT', ngay_ky_qd: date, so_qd_gs: (id + 1) + '/QĐ-OLT', ngay_ky_qd_gs: date, ngay_de_xuat: date,
    ngay_bat_dau_kt: date, ngay_ket_thuc_kt: date, ngay_ky_bb_ct: date, ngay_du_thao_hoan: '', ngay_xac_nhan_no: '',
    so_qdxp: id % 2 ? id + '/QĐ-XPVPHC' : '', ngay_qdxp: id % 2 ? date : '', so_ket_luan: '', ngay_ket_luan: '',
    so_thue_duoc_hoan: '', so_thue_dc_hoan_bang_chu: '',
    members: [0, 1, 2, 3].map(k => ({ ten: person(id * 5 + k), gioi_tinh: k % 2 ? 'Bà' : 'Ông', chuc_vu: 'Công chức, Phòng Kiểm tra số 1', vai_tro: k ? 'Thành viên' : 'Trưởng đoàn' })),
    to_giam_sat: [
      { ten: person(id + 100), gioi_tinh: 'Ông', chuc_vu: 'Trưởng phòng Kiểm tra số 1', sdt: '0919000000', vai_tro: 'Tổ trưởng' },
      { ten: person(id + 200), gioi_tinh: 'Bà', chuc_vu: 'Công chức, Phòng Kiểm tra số 1', sdt: '0919' + String(100000 + id), vai_tro: 'Thành viên' },
    ],
    dd1: rep(1), dd2: rep(2),
    nguoi_ky: person(id + 300), truong_phong: person(id + 100), truong_thue_ten: person(id + 400), truong_thue_sdt: '0919000001',
    steps_confirmed: [], _b1_done: true, _b2_done: true, can_cu_dac_thu_custom: '+ Căn cứ Quyết định số 1234/QĐ-OLT ngày 01/01/2026.',
    log: ['Tạo hồ sơ mới', 'Phân loại: Kế hoạch', 'Xác nhận xong bước 1', 'Xuất: Quyết định kiểm tra', 'Xác nhận xong bước 2',
      'Xem trước: Biên bản', 'Kết quả KT: Có vi phạm', 'Xuất: Kết luận'].map((msg, k) => ({ time: '10:0' + k + ':00 ' + day + '/3/2026', msg })),
  };
}

function waitForServer(url) {
  return new Promise((resolve, reject) => {
    const until = Date.now() + 10000;
    const tryOnce = () => fetch(url).then(() => resolve(), () => (Date.now() > until ? reject(new Error('no server')) : setTimeout(tryOnce, 100)));
    tryOnce();
  });
}

async function measure(page, n) {
  const db = { ho_so: Array.from({ length: n }, (_, i) => realisticCase(i + 1)) };
  const text = JSON.stringify(db);
  const fits = await page.evaluate(t => {
    localStorage.clear();
    try { localStorage.setItem('svo_v3', t); return true; } catch (_) { return false; }
  }, text);
  await page.reload();
  await page.waitForFunction(() => typeof renderMain === 'function');
  // A register larger than the quota cannot be stored: it is put in memory as an
  // import would leave it, and every saveDB is then a refused write.
  if (!fits) await page.evaluate(t => { DB = JSON.parse(t); renderList(); }, text);
  const r = await page.evaluate(runs => {
    const stats = xs => {
      const s = xs.slice().sort((a, b) => a - b);
      return { median: s[Math.floor(s.length / 2)], p90: s[Math.floor(s.length * 0.9)] };
    };
    const time = fn => { const t = performance.now(); fn(); return performance.now() - t; };
    const save = [], key = [], main = [];
    const srch = document.getElementById('srch');
    const words = ['c', 'cô', 'côn', 'công', 'công ', 'công t', 'công ty'];
    for (let i = 0; i < runs; i++) {
      save.push(time(() => saveDB()));
      srch.value = words[i % words.length];
      key.push(time(() => { srch.dispatchEvent(new Event('input')); document.body.offsetHeight; }));
    }
    srch.value = '';
    renderList();
    CID = DB.ho_so[Math.floor(DB.ho_so.length / 2)].id;
    DB.ho_so.find(h => h.id === CID)._buoc_hien = 1;
    for (let i = 0; i < runs; i++) main.push(time(() => { renderMain(); document.body.offsetHeight; }));
    return { save: stats(save), key: stats(key), main: stats(main) };
  }, RUNS);
  return Object.assign(r, { chars: text.length, fits });
}

// Largest number of characters the origin takes in one more key, next to the register.
async function quotaChars(page) {
  return page.evaluate(() => {
    localStorage.clear();
    let lo = 0, hi = 1 << 26;
    while (lo < hi) {
      const mid = Math.ceil((lo + hi) / 2);
      try { localStorage.setItem('q', 'x'.repeat(mid)); lo = mid; } catch (_) { hi = mid - 1; }
    }
    localStorage.clear();
    return lo;
  });
}

(async () => {
  const server = spawn(process.execPath, [path.resolve(__dirname, '../../tests/web/serve.js'), String(PORT)], { stdio: 'ignore' });
  try {
    await waitForServer(`http://127.0.0.1:${PORT}/index.html`);
    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.route(/^http:\/\/127\.0\.0\.1:47821\//, route => route.abort());
    await page.goto(`http://127.0.0.1:${PORT}/index.html`);
    const quota = await quotaChars(page);
    console.log(`local-storage quota of the origin: ${quota} characters (${(quota / 1048576).toFixed(2)} Mi)`);
    const f = x => x.toFixed(2).padStart(7);
    for (const n of SIZES.length ? SIZES : [100, 1000, 5000]) {
      const r = await measure(page, n);
      const size = `${(r.chars / 1048576).toFixed(2)} Mi chars = ${(100 * r.chars / quota).toFixed(0)} % of quota${r.fits ? '' : ', refused'}`;
      console.log(`${String(n).padStart(5)} cases  register ${size}` +
        `  saveDB ${f(r.save.median)} ms (p90 ${f(r.save.p90)})  keystroke ${f(r.key.median)} ms (p90 ${f(r.key.p90)})` +
        `  renderMain ${f(r.main.median)} ms (p90 ${f(r.main.p90)})`);
    }
    await browser.close();
  } finally {
    server.kill();
  }
})().catch(err => { console.error(err); process.exitCode = 1; });
