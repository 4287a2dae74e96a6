// Selvaro page logic: the register, the workflow, the case view, the teams, case
// exchange, the document-service client, the template page and the help page.
// Plain global functions and global state: inline handlers call them by name.

// ===== Settings =====

// ===== Register =====

// ===== Start, top bar, list and navigation =====

// ===== Confirmation =====
// The native OK/Cancel question inside the shell, window.confirm in a plain browser.
function askOkCancel(message) {
  const nat = window.__SELVARO__;
  if (!nat) return Promise.resolve(window.confirm(message));
  return nat.invoke('plugin:dialog|message', { message: String(message), buttons: 'OkCancel' })
    .then(answer => answer === 'Ok');
}

// ===== Workflow =====

// ===== Case view =====

// ===== Teams and representatives =====

// ===== Saving files =====
// Every file the page writes goes through dl. In the shell: the native save dialog, then
// the file service writes the bytes, so no user gesture is needed however slow the
// caller was. In a plain browser: the save picker, else a download link. dl returns at
// once; callers show their own success right after it.

// An error's message, or the failure itself when a native command rejected with a text.
function failureText(err) {
  if (err && typeof err === 'object' && 'message' in err) return String(err.message);
  return String(err);
}

function dl(blob, name) {
  if (window.__SELVARO__ && typeof window.saveFileNative === 'function') {
    window.saveFileNative(blob, name).catch(err => {
      const text = failureText(err);
      if (text === 'CANCELLED') return;
      toast('Lỗi lưu file: ' + text);
    });
    return;
  }
  if (typeof window.showSaveFilePicker === 'function') {
    dlPicker(blob, name);
    return;
  }
  dlFallback(blob, name);
}

async function dlPicker(blob, name) {
  const opts = { suggestedName: name };
  if (name.endsWith('.docx')) {
    opts.types = [{
      description: 'Word Document',
      accept: { 'application/vnd.openxmlformats-officedocument.wordprocessingml.document': ['.docx'] },
    }];
  }
  try {
    const handle = await window.showSaveFilePicker(opts);
    const stream = await handle.createWritable();
    await stream.write(blob);
    await stream.close();
    toast('Đã lưu: ' + name);
  } catch (err) {
    if (err && err.name === 'AbortError') return;
    // No activation left, a refused write, an older engine: the link still delivers.
    dlFallback(blob, name);
  }
}

function dlFallback(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  // Kept alive a while: the download may start after the click has returned.
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// ===== Exchange, copy, delete, backup and restore =====
// Two file formats, both JSON with two-space indentation and no final newline: the
// single-case file {version: "hs_v1", ho_so} and the backup, which is DB written whole.
// A chosen file's kind and validity are settled before any question and any change.

const STORE_REFUSED_TEXT = 'Lỗi: Không lưu được vào bộ nhớ của ứng dụng (bộ nhớ có thể đã đầy). ' +
  'Danh sách hồ sơ giữ nguyên như trước, chưa có thay đổi nào.';

function isJsonObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function isBackupShape(data) {
  return isJsonObject(data) && Array.isArray(data.ho_so) && data.ho_so.every(isJsonObject);
}

// 'single', 'backup' or null for a parsed file, in that order of precedence.
function exchangeKind(data) {
  if (isJsonObject(data) && data.version === 'hs_v1' && isJsonObject(data.ho_so)) return 'single';
  if (isBackupShape(data)) return 'backup';
  return null;
}

// One more than the largest numeric id in the list, 1 for an empty list.
function nextIdIn(list) {
  let max = 0;
  for (const h of list) {
    const n = Number(h && h.id);
    if (Number.isFinite(n) && n > max) max = n;
  }
  return max + 1;
}

function exchangeJson(value) {
  return new Blob([JSON.stringify(value, null, 2)], { type: 'application/json' });
}

function isoDateToday() {
  return new Date().toISOString().slice(0, 10);
}

// The enterprise name as it goes into a file name. The regex works on UTF-16 code units
// (no u flag), so a character beyond the BMP becomes two "_"; \s and trim() share one
// notion of whitespace; the cut is taken in code units after the trim.
function cleanFileNamePart(tenDn) {
  const src = tenDn ? String(tenDn) : 'ho_so';
  return src.replace(/[^A-Za-z0-9_\s\u00C0-\u1EF9]/g, '_').trim().slice(0, 30);
}

function singleCaseFileName(h) {
  return 'HoSo_' + cleanFileNamePart(h.ten_dn) + '_' + isoDateToday() + '.json';
}

function openCase() {
  if (CID === null) return null;
  return DB.ho_so.find(h => h.id === CID) || null;
}

function showMainMessage(icon, line) {
  document.getElementById('main').innerHTML =
    '<div class="empty"><div class="ico">' + e(icon) + '</div><div>' + e(line) + '</div></div>';
}

// Puts `next` in place of the register and stores it. When storage refuses it (its quota
// spent), the previous register comes back in memory, so the page keeps showing what is
// stored and nothing looks imported. Compared with the stored text rather than trusting
// saveDB to throw, since a refused write may be reported there without an exception.
function replaceRegisterStored(next) {
  const prev = DB;
  DB = next;
  let stored = false;
  try {
    saveDB();
    stored = localStorage.getItem('svo_v3') === JSON.stringify(DB);
  } catch (_) {
    stored = false;
  }
  if (!stored) DB = prev;
  return stored;
}

function withCasesAppended(cases) {
  return Object.assign({}, DB, { ho_so: DB.ho_so.concat(cases) });
}

function exportHS() {
  const h = openCase();
  if (!h) return;
  dl(exchangeJson({ version: 'hs_v1', ho_so: h }), singleCaseFileName(h));
  toast('Đã xuất hồ sơ: ' + (h.ten_dn || ''));
}

function exportBackup() {
  // Serialised now, so later edits do not reach a save still waiting on its dialog.
  dl(exchangeJson(DB), 'backup_svo_' + isoDateToday() + '.json');
  toast('Đã xuất backup');
}

// Starts reading the chosen file and clears the input at once, so the same file can be
// chosen again; null when nothing was chosen.
function readChosenFile(input) {
  const file = input.files && input.files[0];
  if (!file) return null;
  const reading = file.text();
  input.value = '';
  return reading.then(text => ({ text, name: file.name }));
}

function importHS(input) {
  const reading = readChosenFile(input);
  if (!reading) return;
  reading.then(importHSText).catch(err => toast('Lỗi: ' + failureText(err)));
}

async function importHSText({ text, name }) {
  const data = JSON.parse(text);
  const kind = exchangeKind(data);
  if (!kind) { toast('Lỗi: File không hợp lệ'); return; }
  if (kind === 'single') {
    const h = data.ho_so;
    if (h.log === undefined || h.log === null) h.log = [];
    if (!Array.isArray(h.log)) { toast('Lỗi: File không hợp lệ'); return; }
    h.id = nextIdIn(DB.ho_so);
    h.log.push({ time: new Date().toLocaleString('vi-VN'), msg: 'Nhập từ file: ' + name });
    if (!replaceRegisterStored(withCasesAppended([h]))) { toast(STORE_REFUSED_TEXT, 6000); return; }
    renderList();
    sel(h.id);
    toast('Đã nhập hồ sơ: ' + (h.ten_dn || ''));
    return;
  }
  const cases = data.ho_so;
  const n = cases.length;
  if (!await askOkCancel('File này chứa ' + n + ' hồ sơ. Nhập tất cả vào danh sách hiện tại?')) return;
  // Ids from the register as it is after the answer.
  let id = nextIdIn(DB.ho_so);
  for (const h of cases) h.id = id++;
  if (!replaceRegisterStored(withCasesAppended(cases))) { toast(STORE_REFUSED_TEXT, 6000); return; }
  renderList();
  toast('Đã nhập ' + n + ' hồ sơ');
}

function importBackup(input) {
  const reading = readChosenFile(input);
  if (!reading) return;
  reading.then(restoreText).catch(err => toast('Lỗi: ' + failureText(err)));
}

async function restoreText({ text }) {
  const data = JSON.parse(text);
  if (!isBackupShape(data)) { toast('Lỗi: File không hợp lệ'); return; }
  if (!await askOkCancel('Khôi phục ghi đè dữ liệu hiện tại?')) return;
  if (!replaceRegisterStored(data)) { toast(STORE_REFUSED_TEXT, 6000); return; }
  CID = null;
  renderList();
  showMainMessage('✅', 'Khôi phục ' + data.ho_so.length + ' hồ sơ thành công');
  toast('Khôi phục thành công');
}

function copyHS() {
  const src = openCase();
  if (!src) return;
  const h = JSON.parse(JSON.stringify(src));
  h.id = nextIdIn(DB.ho_so);
  h.status = 0;
  h.created = new Date().toLocaleDateString('vi-VN');
  h.ten_dn = src.ten_dn ? '[Copy] ' + src.ten_dn : '[Copy]';
  for (const k of ['so_qd_kt', 'ngay_ky_qd', 'so_qd_gs', 'ngay_ky_qd_gs', 'so_bb_kt', 'ngay_ky_bb_ct',
    'so_qdxp', 'ngay_qdxp', 'so_thue_duoc_hoan', 'so_thue_dc_hoan_bang_chu']) h[k] = '';
  h.log = [{ time: new Date().toLocaleString('vi-VN'), msg: 'Sao chép từ hồ sơ: ' + (src.ten_dn || '') }];
  DB.ho_so.push(h);
  saveDB();
  renderList();
  sel(h.id);
  toast('Đã tạo bản sao: ' + h.ten_dn);
}

async function delHS() {
  if (!openCase()) return;
  const id = CID;
  let ok;
  try {
    ok = await askOkCancel('Xoá hồ sơ này?');
  } catch (err) {
    toast('Lỗi: ' + failureText(err));
    return;
  }
  if (!ok) return;
  const i = DB.ho_so.findIndex(h => h.id === id);
  if (i >= 0) DB.ho_so.splice(i, 1);
  saveDB();
  CID = null;
  renderList();
  showMainMessage('📁', 'Đã xoá hồ sơ');
  toast('Đã xoá');
}

// ===== Document-service client and export =====
// Every call to the service is one attempt with no time limit of ours: the user repeats
// the action. JSON goes compact with the one Content-Type header; an upload passes a
// FormData body and lets the HTTP client set the multipart header with its boundary.

// The text to show for a failure: an error's message, or the failure itself when a
// native command rejected with a plain text.
function svcErrText(err) {
  if (err && typeof err === 'object' && 'message' in err) return String(err.message);
  return String(err);
}

// Sends one request; `body` is an object to send as JSON, a FormData, or absent.
function svcFetch(method, path, body, extra) {
  const init = Object.assign({ method }, extra || {});
  if (body instanceof FormData) init.body = body;
  else if (body !== undefined) {
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(body);
  }
  return fetch(API_BASE + path, init);
}

// Answers whose success is a file: the body is read only on a failure status, and its
// `error` text wins when it is a non-empty string; anything else (empty, an HTML page
// from a proxy, JSON without `error`) gives the call's fallback text.
async function svcFileFailure(res, fallback) {
  const text = await res.text();
  let msg = '';
  try {
    const j = JSON.parse(text);
    if (j && typeof j.error === 'string') msg = j.error;
  } catch (_) { /* not JSON: the fallback stands */ }
  return new Error(msg || fallback);
}

// Answers whose success is JSON: the body is read as JSON whatever the status, so a body
// that is not JSON fails with the JSON reader's own text, after a success status too.
async function svcJson(res, fallback) {
  const j = await res.json();
  if (res.status < 200 || res.status > 299) {
    throw new Error((j && typeof j.error === 'string' && j.error) || fallback);
  }
  return j;
}

// The raw file name of a Content-Disposition header: the first "filename" (any case,
// also ending a longer name), optional "*", "=" with no blanks, optional "UTF-8''",
// optional quote, then a non-empty run without quote or ";". null when there is none.
function dispositionName(header) {
  const m = /filename\*?=(?:UTF-8'')?"?([^";]+)/i.exec(header || '');
  return m ? m[1] : null;
}

async function exportViaServer(key, h) {
  // Serialised here, when the request leaves: later edits do not reach the service.
  const res = await svcFetch('POST', '/api/export', { template_key: key, ho_so: h });
  if (res.status < 200 || res.status > 299) throw await svcFileFailure(res, 'Lỗi xuất văn bản');
  const blob = await res.blob();
  const raw = dispositionName(res.headers.get('Content-Disposition'));
  // Both the plain and the extended form are percent-decoded; a broken sequence
  // fails the export with the decoder's own text.
  const filename = raw === null ? key + '.docx' : decodeURIComponent(raw);
  return { blob, filename };
}

// Appends a log entry to the case with this id, wherever the user has gone since the
// request left; a case that has left the register gets nothing.
function logToCase(id, msg) {
  const h = DB.ho_so.find(x => x.id === id);
  if (!h) return;
  if (!Array.isArray(h.log)) h.log = [];
  h.log.push({ time: new Date().toLocaleString('vi-VN'), msg });
  saveDB();
}

async function expDoc(key, ten) {
  const h = DB.ho_so.find(x => x.id === CID);
  if (CID === null || !h) { toast('Chưa chọn hồ sơ!'); return; }
  let r;
  try {
    r = await exportViaServer(key, h);
  } catch (err) {
    toast('Lỗi: ' + svcErrText(err));
    return;
  }
  // dl starts the save dialog and returns; a cancelled dialog changes nothing here.
  dl(r.blob, r.filename);
  logToCase(h.id, 'Xuất: ' + ten);
  toast('Đã xuất: ' + ten);
}

async function exportExcel() {
  const cases = DB.ho_so;
  if (!cases.length) { toast('Không có hồ sơ nào!'); return; }
  const n = cases.length;
  toast('⏳ Đang xuất Excel...', 6000);
  try {
    const res = await svcFetch('POST', '/api/export-excel', { ho_so: cases });
    if (res.status < 200 || res.status > 299) throw await svcFileFailure(res, 'Lỗi xuất Excel');
    const blob = await res.blob();
    dl(blob, 'DanhSach_KiemTra_' + new Date().toISOString().slice(0, 10) + '.xls');
    toast('Đã xuất ' + n + ' hồ sơ ra Excel');
  } catch (err) {
    toast('Lỗi: ' + svcErrText(err));
  }
}

// ===== Template catalogue =====
// The page's copy of the service's template list, held in memory only: every start
// loads it afresh, so the service stays the one source of the list.
let SERVER_CATALOG = [];
let CATALOG_STATUS = 'loading';
let CATALOG_ERROR = '';

// Shown in place of the web view's technical text when the service gives no answer.
const CATALOG_NO_CONNECTION = 'Không kết nối được server, vui lòng kiểm tra kết nối mạng hoặc server.';

const TAG_LABELS = {
  tat_ca: 'Tất cả loại',
  ke_hoach: 'Kế hoạch năm',
  truoc_hoan: 'Trước hoàn thuế',
  khac: 'Khác',
  co_vi_pham: 'Có vi phạm',
  khong_vi_pham: 'Không vi phạm',
  duoc_hoan: 'Được hoàn',
  khong_duoc_hoan: 'Không được hoàn',
};

// Never fails towards its caller; ends by re-rendering the main view. Overlapping loads
// are not serialised: the answer that arrives last decides.
async function loadServerCatalog() {
  CATALOG_STATUS = 'loading';
  try {
    let res;
    try {
      res = await svcFetch('GET', '/api/templates', undefined, { cache: 'no-store' });
    } catch (_) {
      throw new Error(CATALOG_NO_CONNECTION);
    }
    const list = await svcJson(res, 'Lỗi tải danh mục mẫu');
    SERVER_CATALOG = list;
    CATALOG_STATUS = 'ready';
    CATALOG_ERROR = '';
  } catch (err) {
    SERVER_CATALOG = [];
    CATALOG_STATUS = 'error';
    CATALOG_ERROR = svcErrText(err) || 'Không kết nối được server';
  }
  try {
    renderMain();
  } catch (err) {
    console.error('renderMain after the catalogue load:', err);
  }
}

// Whether a template with tags `ls` applies to a case of type `loai` and result `kq`.
// The rules fire in this order: "tat_ca", the two violation results (they widen),
// the pre-refund type with its refund results (they narrow), then the other types.
function matchesLoaiKq(ls, loai, kq) {
  const tags = Array.isArray(ls) ? ls : [];
  const has = code => tags.includes(code);
  if (has('tat_ca')) return true;
  if (has('co_vi_pham') && kq === 'co_vi_pham') return true;
  if (has('khong_vi_pham') && kq === 'khong_vi_pham') return true;
  if (has('truoc_hoan') && loai === 'truoc_hoan') {
    if (has('duoc_hoan') && kq !== 'duoc_hoan') return false;
    if (has('khong_duoc_hoan') && kq !== 'khong_duoc_hoan') return false;
    return true;
  }
  if (has('khac') && loai === 'khac') return true;
  if (has('ke_hoach') && loai === 'ke_hoach') return true;
  return false;
}

// The catalogue entries of step `b` that apply to case `h`, in the service's order.
// A `buoc` must be the number itself: the text "5" belongs to no step.
function getMauForBuoc(b, h) {
  if (!Array.isArray(SERVER_CATALOG)) return [];
  const loai = h.loai_kt || '';
  const kq = h.ket_qua || '';
  return SERVER_CATALOG.filter(m => m && m.buoc === b.id && matchesLoaiKq(m.loai, loai, kq));
}

// ===== Preview =====
// The preview holds the very bytes it shows, so saving from it asks the service nothing.
let _previewBlob = null;
let _previewName = '';
// Number of the current preview. Closing the dialog or starting another preview moves
// it on, and every answer that arrives for an older number is dropped: a late answer
// can neither show under another title nor replace a later preview's document.
let _previewSeq = 0;

function previewLoadingLine(text) {
  return '<div class="preview-loading">' + e(text) + '</div>';
}

const PREVIEW_CONVERSION_FAILED =
  '<div style="padding:20px;background:#FFF9C4;border:1px solid #F9A825;border-radius:6px;' +
  'margin-bottom:12px;font-size:12px;color:#5D4037">' +
  '⚠ Tính năng xem trước không hỗ trợ đầy đủ định dạng của văn bản này.<br>' +
  'Vui lòng nhấn <b>Tải xuống</b> để xem file Word thực tế.</div>';

const PREVIEW_NOTICE =
  '<div style="font-size:11px;color:var(--mu);padding:6px 10px;background:#f5f5f5;' +
  'border-radius:4px;margin-bottom:10px">⚠ Một số định dạng có thể không hiển thị chính xác</div>';

// Both download buttons: save the held document, or nothing while none is held.
function previewDownload() {
  if (!_previewBlob) return;
  dl(_previewBlob, _previewName);
}

async function previewDoc(key, ten) {
  const h = DB.ho_so.find(x => x.id === CID);
  if (CID === null || !h) { toast('Chưa chọn hồ sơ!'); return; }
  const seq = ++_previewSeq;
  const isCurrent = () => seq === _previewSeq;
  _previewBlob = null;
  _previewName = '';
  const body = document.getElementById('preview-body');
  document.getElementById('preview-title').textContent = ten;
  document.getElementById('preview-dl-btn').onclick = previewDownload;
  document.getElementById('preview-dl-btn2').onclick = previewDownload;
  body.innerHTML = previewLoadingLine('⏳ Đang tạo xem trước...');
  document.getElementById('preview-bg').classList.add('open');

  let doc, buf;
  try {
    doc = await exportViaServer(key, h);
    if (!isCurrent()) return;
    _previewBlob = doc.blob;
    _previewName = doc.filename;
    buf = await doc.blob.arrayBuffer();
  } catch (err) {
    if (isCurrent()) body.innerHTML = previewLoadingLine('Lỗi: ' + svcErrText(err));
    return;
  }
  if (!isCurrent()) return;
  if (typeof mammoth === 'undefined' || !mammoth) {
    body.innerHTML = previewLoadingLine('⚠ Thư viện mammoth.js chưa tải. Cần kết nối internet lần đầu.');
    return;
  }
  let result;
  try {
    result = await mammoth.convertToHtml({ arrayBuffer: buf });
  } catch (err) {
    if (isCurrent()) body.innerHTML = PREVIEW_CONVERSION_FAILED;
    return;
  }
  if (!isCurrent()) return;
  // The converter escapes the document's own text, so its HTML goes in unchanged.
  const html = (result && typeof result.value === 'string') ? result.value : '';
  const notice = result && Array.isArray(result.messages) && result.messages.length ? PREVIEW_NOTICE : '';
  body.innerHTML = (notice + html) || previewLoadingLine('Không có nội dung');
  logToCase(h.id, 'Xem trước: ' + ten);
}

function closePreview() {
  document.getElementById('preview-bg').classList.remove('open');
  _previewBlob = null;
  _previewSeq++;
}

// Only a click on the backdrop itself closes: clicks inside the box do not.
document.addEventListener('click', ev => {
  const bg = document.getElementById('preview-bg');
  if (bg && ev.target === bg) closePreview();
});

// ===== Template page =====

// ===== Help page =====
// The placeholder table, rebuilt whole from PH_GROUPS on every visit. A cell's handler
// names its row by indices only; the text it copies comes from the table itself.
function renderHelpPage() {
  let html = '<h2 style="font-size:17px;font-weight:700;margin-bottom:6px">📖 Danh sách Placeholder</h2>' +
    '<p style="font-size:13px;color:var(--mu);margin-bottom:14px">Nhấn vào ô <code>placeholder</code> để copy. ' +
    'Dùng trong file Word mẫu — hệ thống tự điền khi xuất hồ sơ.</p>' +
    '<div style="background:var(--pl);border:1px solid var(--pr);border-radius:var(--r);padding:12px 15px;' +
    'margin-bottom:16px;font-size:12px;color:#7A1F3D;line-height:1.8">' +
    '<b>Lưu ý:</b> Gõ placeholder đúng chính tả, đúng dấu <code>&lt; &gt;</code>, chữ thường toàn bộ.<br>' +
    'Placeholder không có dữ liệu sẽ giữ nguyên trong file Word (không gây lỗi).</div>';
  PH_GROUPS.forEach((g, gi) => {
    html += '<div class="ph-sec"><div class="ph-sec-head">' + e(g.group) + '</div>' +
      '<table class="ph-tbl"><thead><tr><th style="width:220px">Placeholder</th><th>Ý nghĩa</th>' +
      '<th style="width:160px">Ghi chú</th></tr></thead><tbody>';
    g.items.forEach((row, ri) => {
      html += '<tr><td class="code" title="Nhấn để copy" onclick="copyPH(PH_GROUPS[' + gi + '].items[' + ri + '][0])">' +
        e(row[0]) + '</td><td>' + e(row[1]) + '</td><td class="note">' + e(row[2]) + '</td></tr>';
    });
    html += '</tbody></table></div>';
  });
  document.getElementById('help-page').innerHTML = html;
}

// A failed clipboard write (no permission, no clipboard) ends silently.
function copyPH(ph) {
  let writing;
  try {
    writing = navigator.clipboard.writeText(ph);
  } catch (_) {
    return;
  }
  writing.then(() => toast('Đã copy: ' + ph), () => {});
}

// ===== Start =====
