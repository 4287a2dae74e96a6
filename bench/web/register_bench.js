// Cost of the register's hot paths in the two engines the page runs in: WebKitGTK in
// the application's own window (the selvaro-test build, driven through
// tests/window/harness.js; needs an X display) and Debian's Chromium. With registers
// of realistic case files it times one saveDB, one search keystroke (the input event
// rebuilds the list) and one renderMain of a step-1 case, each with the layout it
// causes. It also reports the size of the register against the origin's storage quota,
// found by filling a spare key.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/web/register_bench.js [sizes...]
//                                                      (default: 100 1000 5000)
//   SELVARO_BENCH_ENGINES=chromium (or webkit) measures one engine only.
//
// The engines take turns, ROUNDS batches of RUNS samples each, so that load on the
// machine falls on both alike. Prints per size and engine the median and the range
// (fastest to slowest sample) of each operation. A register too large for the
// origin's storage is put in memory as an import would leave it; its saveDB is then
// a refused write, and marked so.
const path = require('path');
const { spawn } = require('child_process');

const PORT = Number(process.env.SELVARO_BENCH_PORT || 47893);
const SIZES = process.argv.slice(2).map(Number).filter(n => n > 0);
const ENGINES = (process.env.SELVARO_BENCH_ENGINES || 'webkit,chromium').split(',');
const ROUNDS = 5;
const RUNS = 8;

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

// Runs in the page: `runs` samples of each operation, in milliseconds.
function sampleInPage(runs) {
  const time = fn => { const t = performance.now(); fn(); return performance.now() - t; };
  const out = { save: [], key: [], main: [] };
  const srch = document.getElementById('srch');
  const words = ['c', 'cô', 'côn', 'công', 'công ', 'công t', 'công ty'];
  CID = DB.ho_so[Math.floor(DB.ho_so.length / 2)].id;
  DB.ho_so.find(h => h.id === CID)._buoc_hien = 1;
  for (let i = 0; i < runs; i++) {
    out.save.push(time(() => saveDB()));
    srch.value = words[i % words.length];
    out.key.push(time(() => { srch.dispatchEvent(new Event('input')); document.body.offsetHeight; }));
    out.main.push(time(() => { renderMain(); document.body.offsetHeight; }));
  }
  srch.value = '';
  renderList();
  return out;
}

// Stores the register if it fits and reloads; answers whether it fitted.
function storeRegister(text) {
  localStorage.clear();
  try { localStorage.setItem('svo_v3', text); return true; } catch (_) { return false; }
}

// Largest number of characters of Vietnamese text ("ư") the origin takes in one more
// key: an engine that counts such a letter as two bytes holds half as many.
function quotaInPage() {
  localStorage.clear();
  let lo = 0, hi = 1 << 26;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    try { localStorage.setItem('q', 'ư'.repeat(mid)); lo = mid; } catch (_) { hi = mid - 1; }
  }
  localStorage.clear();
  return lo;
}

// One engine behind a common face: run(fn, arg) evaluates fn(arg) in the page.
async function openChromium() {
  const { chromium } = require('playwright-core');
  const server = spawn(process.execPath, [path.resolve(__dirname, '../../tests/web/serve.js'), String(PORT)], { stdio: 'ignore' });
  await waitForServer(`http://127.0.0.1:${PORT}/index.html`);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.route(/^http:\/\/127\.0\.0\.1:47821\//, route => route.abort());
  await page.goto(`http://127.0.0.1:${PORT}/index.html`);
  return {
    name: 'chromium',
    run: (fn, arg) => page.evaluate(fn, arg),
    reload: async () => { await page.reload(); await page.waitForFunction(() => typeof renderMain === 'function'); },
    close: async () => { await browser.close(); server.kill(); },
  };
}

async function openWebKit() {
  const { startApp } = require('../../tests/window/harness');
  const app = await startApp();
  const run = (fn, arg) => app.driver.executeScript('return (' + fn + ')(arguments[0])', arg);
  return {
    name: 'webkit',
    run,
    reload: async () => {
      await app.driver.executeScript('location.reload()');
      await new Promise(r => setTimeout(r, 300));
      await app.waitForLoad();
      for (let i = 0; i < 100 && !(await run(() => typeof renderMain === 'function')); i++) await new Promise(r => setTimeout(r, 50));
    },
    close: async () => { await app.stop(); app.removeHome(); },
  };
}

async function loadRegister(engine, text) {
  const fits = await engine.run(storeRegister, text);
  await engine.reload();
  // A register larger than the quota goes in memory, as an import would leave it.
  if (!fits) await engine.run(t => { DB = JSON.parse(t); renderList(); return true; }, text);
  return fits;
}

function summary(xs) {
  const s = xs.slice().sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], min: s[0], max: s[s.length - 1] };
}

async function main() {
  const engines = [];
  if (ENGINES.includes('webkit')) engines.push(await openWebKit());
  if (ENGINES.includes('chromium')) engines.push(await openChromium());
  try {
    for (const e of engines) {
      const quota = await e.run(quotaInPage);
      console.log(`${e.name.padEnd(8)} local-storage quota of the origin: ${quota} Vietnamese characters (${(quota / 1048576).toFixed(2)} Mi)`);
      e.quota = quota;
    }
    const f = x => x.toFixed(1);
    const cell = s => `${f(s.median).padStart(7)} ms [${f(s.min)}–${f(s.max)}]`;
    for (const n of SIZES.length ? SIZES : [100, 1000, 5000]) {
      const text = JSON.stringify({ ho_so: Array.from({ length: n }, (_, i) => realisticCase(i + 1)) });
      const samples = new Map(engines.map(e => [e.name, { save: [], key: [], main: [] }]));
      for (const e of engines) e.fits = await loadRegister(e, text);
      for (let round = 0; round < ROUNDS; round++) {
        for (const e of engines) {
          const r = await e.run(sampleInPage, RUNS);
          for (const k of ['save', 'key', 'main']) samples.get(e.name)[k].push(...r[k]);
        }
      }
      for (const e of engines) {
        const s = samples.get(e.name);
        const size = `${(text.length / 1048576).toFixed(2)} Mi chars = ${(100 * text.length / e.quota).toFixed(0)} % of quota`;
        console.log(`${e.name.padEnd(8)} ${String(n).padStart(5)} cases  ${size}${e.fits ? '' : ' (does not fit)'}\n` +
          `    renderMain ${cell(summary(s.main))}   keystroke ${cell(summary(s.key))}   ` +
          `saveDB ${cell(summary(s.save))}${e.fits ? '' : ' (refused write)'}`);
      }
    }
  } finally {
    for (const e of engines) await e.close();
  }
}

module.exports = { realisticCase };

if (require.main === module) main().catch(err => { console.error(err); process.exitCode = 1; });
