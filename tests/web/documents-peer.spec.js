// The document-service client against a scripted peer: file names from
// Content-Disposition, the messages of failed calls, the catalogue's status lines, the
// export and spreadsheet actions, and the preview's states and late answers.
const base = require('@playwright/test');
const { expect } = base;
const { startPeer, gate } = require('./support/documents-peer');
const {
  pointPageAt, seedRegister, recordSaves, savedFiles, logOf, makeDocx, freePort, caseRecord,
} = require('./support/documents-page');

const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const CATALOG = [
  { key: 'qd_kt', ten: 'Quyết định kiểm tra', mo_ta: 'Ban hành QĐ', buoc: 1, loai: ['tat_ca'], num: '01' },
  { key: 'to_trinh', ten: 'Tờ trình', mo_ta: '', buoc: 1, loai: ['ke_hoach'], num: '02' },
];
const CASE_A = caseRecord({ id: 1, ten_dn: 'Công ty TNHH Sông Xanh', mst: '0101', loai_kt: 'ke_hoach' });
const CASE_B = caseRecord({ id: 2, ten_dn: 'Công ty CP Đồi Cát', mst: '0202', loai_kt: 'ke_hoach' });

const test = base.test.extend({
  peer: async ({ baseURL }, use) => {
    const peer = await startPeer(new URL(baseURL).origin);
    peer.on('GET', '/api/templates', () => ({
      headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(CATALOG),
    }));
    await use(peer);
    await peer.close();
  },
});

async function openApp(page, apiBase, cases) {
  await pointPageAt(page, apiBase);
  await seedRegister(page, { ho_so: cases });
  await page.goto('/index.html');
  await recordSaves(page);
}

async function openCase(page, name) {
  await page.locator('#hs-list .hi', { hasText: name }).click();
}

function card(page, ten) {
  return page.locator('.step-dc', { has: page.locator('.dn', { hasText: ten }) });
}

function docAnswer(buffer, disposition) {
  const headers = { 'Content-Type': DOCX };
  if (disposition !== undefined) headers['Content-Disposition'] = disposition;
  return { headers, body: buffer };
}

const enc = s => encodeURIComponent(s.normalize('NFC'));

test('the file name comes from the first filename place of Content-Disposition', async ({ page, peer }) => {
  const rows = [
    { cd: `attachment; filename*=UTF-8''${enc('Quyết định kiểm tra.docx')}`, name: 'Quyết định kiểm tra.docx' },
    { cd: `attachment; filename="plain.docx"; filename*=UTF-8''ext.docx`, name: 'plain.docx' },
    { cd: `attachment; filename*=UTF-8''ext.docx; filename="plain.docx"`, name: 'ext.docx' },
    { cd: `attachment; filename="${enc('Biên bản.docx')}"`, name: 'Biên bản.docx' },
    { cd: `attachment; filename*=UTF-8'vi'${enc('Tên.docx')}`, name: "UTF-8'vi'Tên.docx" },
    { cd: `attachment; filename*=utf-8''a%2Bb+c.docx`, name: 'a+b+c.docx' },
    { cd: 'attachment; FileName=Upper.docx', name: 'Upper.docx' },
    { cd: 'attachment; xfilename=longer.docx', name: 'longer.docx' },
    { cd: 'attachment; filename=""; filename=second.docx', name: 'second.docx' },
    { cd: 'attachment; filename = "spaced.docx"', name: 'mau_x.docx' },
    { cd: 'attachment; filename ="spaced.docx"', name: 'mau_x.docx' },
    { cd: 'attachment; filename="a;b.docx"', name: 'a' },
    { cd: 'inline', name: 'mau_x.docx' },
    { cd: undefined, name: 'mau_x.docx' },
  ];
  const bytes = makeDocx(['x']);
  let current;
  peer.on('POST', '/api/export', () => docAnswer(bytes, current));
  await openApp(page, peer.base, [CASE_A]);
  for (const row of rows) {
    current = row.cd;
    const got = await page.evaluate(async () => {
      const r = await exportViaServer('mau_x', DB.ho_so[0]);
      return { name: r.filename, size: r.blob.size, type: r.blob.type };
    });
    expect(got, `Content-Disposition: ${row.cd}`).toEqual({ name: row.name, size: bytes.length, type: DOCX });
  }
});

test('a broken percent sequence fails the export: nothing saved or logged', async ({ page, peer }) => {
  peer.on('POST', '/api/export', () => docAnswer(makeDocx(['x']), "attachment; filename*=UTF-8''bad%E1%BA.docx"));
  await openApp(page, peer.base, [CASE_A]);
  const decoderText = await page.evaluate(() => {
    try { decodeURIComponent('bad%E1%BA.docx'); return ''; } catch (err) { return err.message; }
  });
  await openCase(page, CASE_A.ten_dn);
  await card(page, 'Quyết định kiểm tra').locator('.btn-dl').click();
  await expect(page.locator('#toast')).toHaveText('Lỗi: ' + decoderText);
  expect(await savedFiles(page)).toEqual([]);
  expect(await logOf(page, 1)).toEqual(['Tạo hồ sơ mới']);
});

// Failure answers of the two file calls, and the message the notification shows.
const FILE_FAILURES = [
  { what: 'an HTML page from a proxy', status: 502, type: 'text/html',
    body: '<html><body><h1>502 Bad Gateway</h1></body></html>', msg: null },
  { what: 'an empty body', status: 500, type: 'application/json', body: '', msg: null },
  { what: 'JSON without error', status: 404, type: 'application/json', body: '{"message":"x"}', msg: null },
  { what: 'an empty error', status: 400, type: 'application/json', body: '{"error":""}', msg: null },
  { what: 'an error that is no text', status: 400, type: 'application/json', body: '{"error":5}', msg: null },
  { what: 'the service error', status: 422, type: 'application/json',
    body: JSON.stringify({ error: 'Mẫu <b>không</b> tồn tại & đã xoá' }), msg: 'Mẫu <b>không</b> tồn tại & đã xoá' },
];

test('a failed document export shows the service error or "Lỗi xuất văn bản"', async ({ page, peer }) => {
  let current;
  peer.on('POST', '/api/export', () => ({ status: current.status, headers: { 'Content-Type': current.type }, body: current.body }));
  await openApp(page, peer.base, [CASE_A]);
  await openCase(page, CASE_A.ten_dn);
  for (const row of FILE_FAILURES) {
    current = row;
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await card(page, 'Quyết định kiểm tra').locator('.btn-dl').click();
    await expect(page.locator('#toast'), row.what).toHaveText('Lỗi: ' + (row.msg || 'Lỗi xuất văn bản'));
  }
  expect(await savedFiles(page)).toEqual([]);
  expect(await logOf(page, 1)).toEqual(['Tạo hồ sơ mới']);
});

test('a failed spreadsheet export shows the service error or "Lỗi xuất Excel"', async ({ page, peer }) => {
  let current;
  peer.on('POST', '/api/export-excel', () => ({ status: current.status, headers: { 'Content-Type': current.type }, body: current.body }));
  await openApp(page, peer.base, [CASE_A]);
  for (const row of FILE_FAILURES) {
    current = row;
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await page.evaluate(() => exportExcel());
    await expect(page.locator('#toast'), row.what).toHaveText('Lỗi: ' + (row.msg || 'Lỗi xuất Excel'));
  }
  expect(await savedFiles(page)).toEqual([]);
});

test('"⬇ Tải" saves the exact bytes under the sent name and logs to the exported case', async ({ page, peer }) => {
  const bytes = makeDocx(['Nội dung quyết định']);
  const held = gate();
  peer.on('POST', '/api/export', async () => {
    await held.opened;
    return docAnswer(bytes, `attachment; filename*=UTF-8''${enc('QĐ kiểm tra Sông Xanh.docx')}`);
  });
  await openApp(page, peer.base, [CASE_A, CASE_B]);
  await openCase(page, CASE_A.ten_dn);
  await card(page, 'Quyết định kiểm tra').locator('.btn-dl').click();
  await expect.poll(() => peer.requests.filter(r => r.path === '/api/export').length).toBe(1);
  const atSend = await page.evaluate(() => JSON.parse(JSON.stringify(DB.ho_so[0])));
  // The user moves to another case and edits the first one while the request runs.
  await page.evaluate(() => { DB.ho_so[0].ten_dn = 'đổi sau khi gửi'; });
  await openCase(page, CASE_B.ten_dn);
  held.open();
  await expect(page.locator('#toast')).toHaveText('Đã xuất: Quyết định kiểm tra');

  const req = peer.requests.find(r => r.path === '/api/export');
  expect(req.headers['content-type']).toBe('application/json');
  const text = req.body.toString('utf8');
  expect(text).toBe(JSON.stringify(JSON.parse(text)));
  const sent = JSON.parse(text);
  expect(Object.keys(sent)).toEqual(['template_key', 'ho_so']);
  expect(sent.template_key).toBe('qd_kt');
  expect(sent.ho_so).toEqual(atSend);
  expect(sent.ho_so.ten_dn).toBe(CASE_A.ten_dn);

  const files = await savedFiles(page);
  expect(files.map(f => f.name)).toEqual(['QĐ kiểm tra Sông Xanh.docx']);
  expect(files[0].bytes.equals(bytes)).toBe(true);
  expect(await logOf(page, 1)).toEqual(['Tạo hồ sơ mới', 'Xuất: Quyết định kiểm tra']);
  expect(await logOf(page, 2)).toEqual(['Tạo hồ sơ mới']);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('svo_v3')).ho_so[0].log.map(x => x.msg));
  expect(stored).toEqual(['Tạo hồ sơ mới', 'Xuất: Quyết định kiểm tra']);
});

test('an export whose case left the register meanwhile logs nothing', async ({ page, peer }) => {
  const held = gate();
  peer.on('POST', '/api/export', async () => { await held.opened; return docAnswer(makeDocx(['x']), 'attachment; filename=a.docx'); });
  await openApp(page, peer.base, [CASE_A, CASE_B]);
  await openCase(page, CASE_A.ten_dn);
  await card(page, 'Quyết định kiểm tra').locator('.btn-dl').click();
  await expect.poll(() => peer.requests.filter(r => r.path === '/api/export').length).toBe(1);
  await page.evaluate(() => { DB.ho_so = DB.ho_so.filter(h => h.id !== 1); saveDB(); });
  held.open();
  await expect(page.locator('#toast')).toHaveText('Đã xuất: Quyết định kiểm tra');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('svo_v3')).ho_so.map(h => [h.id, h.log.length]));
  expect(stored).toEqual([[2, 1]]);
});

test('no open case: export and preview say "Chưa chọn hồ sơ!" and send nothing', async ({ page, peer }) => {
  await openApp(page, peer.base, [CASE_A]);
  for (const call of ['expDoc', 'previewDoc']) {
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await page.evaluate(fn => window[fn]('qd_kt', 'Quyết định kiểm tra'), call);
    await expect(page.locator('#toast'), call).toHaveText('Chưa chọn hồ sơ!');
  }
  await expect(page.locator('#preview-bg')).not.toHaveClass(/open/);
  expect(peer.requests.filter(r => r.method === 'POST')).toEqual([]);
});

test.describe('the spreadsheet', () => {
  test.use({ timezoneId: 'Asia/Ho_Chi_Minh' });

  test('is named by the UTC date and carries the register in its own order', async ({ page, peer }) => {
    const sheet = Buffer.from('d0cf11e0a1b11ae1', 'hex');
    peer.on('POST', '/api/export-excel', () => ({ headers: { 'Content-Type': 'application/vnd.ms-excel' }, body: sheet }));
    // 01:30 on the 16th in Hanoi is still the 15th in UTC.
    await page.clock.setFixedTime(new Date('2026-12-15T18:30:00Z'));
    await openApp(page, peer.base, [CASE_B, CASE_A]);
    await page.locator('.tba', { hasText: '⋯ Thêm' }).click();
    await page.locator('#tb-menu button', { hasText: '📊 Xuất Excel' }).click();
    await expect(page.locator('#toast')).toHaveText('Đã xuất 2 hồ sơ ra Excel');
    const files = await savedFiles(page);
    expect(files.map(f => f.name)).toEqual(['DanhSach_KiemTra_2026-12-15.xls']);
    expect(files[0].bytes.equals(sheet)).toBe(true);
    const req = peer.requests.find(r => r.path === '/api/export-excel');
    expect(req.headers['content-type']).toBe('application/json');
    const sent = JSON.parse(req.body.toString('utf8'));
    expect(Object.keys(sent)).toEqual(['ho_so']);
    expect(sent.ho_so.map(h => h.id)).toEqual([2, 1]);
    expect(await logOf(page, 1)).toEqual(['Tạo hồ sơ mới']);
  });

  test('of an empty register says "Không có hồ sơ nào!" and sends nothing', async ({ page, peer }) => {
    await openApp(page, peer.base, []);
    await page.evaluate(() => exportExcel());
    await expect(page.locator('#toast')).toHaveText('Không có hồ sơ nào!');
    expect(peer.requests.filter(r => r.method === 'POST')).toEqual([]);
  });
});

test('the catalogue request bypasses the cache and lists the step entries in the service order', async ({ page, peer }) => {
  const reversed = [CATALOG[1], CATALOG[0], { key: 'b2', ten: 'QĐ giám sát', buoc: 2, loai: ['tat_ca'] }];
  peer.on('GET', '/api/templates', () => ({ headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(reversed) }));
  await openApp(page, peer.base, [CASE_A]);
  await openCase(page, CASE_A.ten_dn);
  await expect(page.locator('.step-dc .dn')).toHaveText(['Tờ trình', 'Quyết định kiểm tra']);
  await expect(page.locator('.step-dc .btn-view').first()).toHaveAttribute('data-key', 'to_trinh');
  expect(await page.evaluate(() => CATALOG_STATUS)).toBe('ready');
});

test('a catalogue load in progress shows the loading line until its answer arrives', async ({ page, peer }) => {
  const held = gate();
  peer.on('GET', '/api/templates', async () => {
    await held.opened;
    return { headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(CATALOG) };
  });
  await openApp(page, peer.base, [CASE_A]);
  await openCase(page, CASE_A.ten_dn);
  await expect(page.locator('#main')).toContainText('⏳ Đang tải danh mục mẫu văn bản...');
  held.open();
  await expect(page.locator('.step-dc .dn')).toHaveText(['Quyết định kiểm tra', 'Tờ trình']);
  await expect(page.locator('#main')).not.toContainText('Đang tải danh mục');
});

// Failed catalogue loads and their status line; `text` null means the JSON reader's own
// text for the body, taken from the same browser.
const CATALOG_FAILURES = [
  { what: 'no answer at all', answer: 'closed-port', text: 'Không kết nối được server, vui lòng kiểm tra kết nối mạng hoặc server.' },
  { what: 'a dropped connection', answer: null, text: 'Không kết nối được server, vui lòng kiểm tra kết nối mạng hoặc server.' },
  { what: 'a success status with a body that is not JSON', answer: { status: 200, body: 'not json' }, text: null },
  { what: 'a success status with an empty body', answer: { status: 200, body: '' }, text: null },
  { what: 'a failure status with an HTML page', answer: { status: 502, body: '<html>Bad Gateway</html>' }, text: null },
  { what: 'a failure status with an error holding markup', answer: { status: 500, body: '{"error":"Máy chủ <b>bận</b> & lỗi"}' },
    text: 'Máy chủ <b>bận</b> & lỗi' },
  { what: 'a failure status without error', answer: { status: 503, body: '{}' }, text: 'Lỗi tải danh mục mẫu' },
  { what: 'a failure status with an empty error', answer: { status: 503, body: '{"error":""}' }, text: 'Lỗi tải danh mục mẫu' },
];

for (const row of CATALOG_FAILURES) {
  test(`a failed catalogue load shows its status line: ${row.what}`, async ({ page, peer }) => {
    let apiBase = peer.base;
    if (row.answer === 'closed-port') apiBase = 'http://127.0.0.1:' + await freePort();
    else peer.on('GET', '/api/templates', () => row.answer && {
      status: row.answer.status, headers: { 'Content-Type': 'application/json' }, body: row.answer.body,
    });
    await openApp(page, apiBase, [CASE_A]);
    const text = row.text !== null ? row.text : await page.evaluate(body =>
      new Response(body).json().then(() => 'parsed', err => err.message), row.answer.body);
    await openCase(page, CASE_A.ten_dn);
    await expect(page.locator('#main')).toContainText('⚠ ' + text);
    await expect(page.locator('.step-dc')).toHaveCount(0);
    expect(await page.evaluate(() => [CATALOG_STATUS, CATALOG_ERROR, SERVER_CATALOG.length])).toEqual(['error', text, 0]);
  });
}

test('a failed reload empties the catalogue and the step shows the error line', async ({ page, peer }) => {
  let failing = false;
  peer.on('GET', '/api/templates', () => failing
    ? { status: 500, headers: { 'Content-Type': 'application/json' }, body: '{"error":"Hết hạn"}' }
    : { headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(CATALOG) });
  await openApp(page, peer.base, [CASE_A]);
  await openCase(page, CASE_A.ten_dn);
  await expect(page.locator('.step-dc')).toHaveCount(2);
  failing = true;
  await page.evaluate(() => loadServerCatalog());
  await expect(page.locator('#main')).toContainText('⚠ Hết hạn');
  await expect(page.locator('.step-dc')).toHaveCount(0);
  expect(await page.evaluate(() => SERVER_CATALOG)).toEqual([]);
});

// ----- Preview -----

const PREVIEW_WAIT = '⏳ Đang tạo xem trước...';

async function pressPreviewDownloads(page) {
  await page.locator('#preview-dl-btn').click();
  await page.locator('#preview-dl-btn2').click();
}

test('a preview shows the document, logs it, and saves the same bytes without asking again', async ({ page, peer }) => {
  const bytes = makeDocx(['Quyết định kiểm tra thuế', 'Công ty TNHH Sông Xanh']);
  peer.on('POST', '/api/export', () => docAnswer(bytes, `attachment; filename*=UTF-8''${enc('QĐ.docx')}`));
  await openApp(page, peer.base, [CASE_A]);
  await openCase(page, CASE_A.ten_dn);
  await card(page, 'Quyết định kiểm tra').locator('.btn-view').click();
  await expect(page.locator('#preview-bg')).toHaveClass(/open/);
  await expect(page.locator('#preview-title')).toHaveText('Quyết định kiểm tra');
  await expect(page.locator('#preview-body p')).toHaveText(['Quyết định kiểm tra thuế', 'Công ty TNHH Sông Xanh']);
  expect(await logOf(page, 1)).toEqual(['Tạo hồ sơ mới', 'Xem trước: Quyết định kiểm tra']);
  await pressPreviewDownloads(page);
  const files = await savedFiles(page);
  expect(files.map(f => f.name)).toEqual(['QĐ.docx', 'QĐ.docx']);
  expect(files.every(f => f.bytes.equals(bytes))).toBe(true);
  expect(peer.requests.filter(r => r.path === '/api/export')).toHaveLength(1);
  await expect(page.locator('#preview-bg')).toHaveClass(/open/);

  // Only the backdrop itself closes the dialog.
  await page.locator('#preview-body p').first().click();
  await page.locator('.preview-head').click({ position: { x: 2, y: 2 } });
  await expect(page.locator('#preview-bg')).toHaveClass(/open/);
  await page.locator('#preview-bg').click({ position: { x: 3, y: 3 } });
  await expect(page.locator('#preview-bg')).not.toHaveClass(/open/);
  expect(await page.evaluate(() => _previewBlob)).toBeNull();
});

// What the body shows for each kind of answer; `log` says whether the preview is logged,
// `held` whether the download buttons save the answer.
const PREVIEW_STATES = [
  { what: 'a document the converter cannot read', answer: () => docAnswer(Buffer.from('not a zip'), 'attachment; filename=x.docx'),
    body: '⚠ Tính năng xem trước không hỗ trợ đầy đủ định dạng của văn bản này.\nVui lòng nhấn Tải xuống để xem file Word thực tế.',
    log: false, held: 'x.docx' },
  { what: 'the library missing', dropLibrary: true, answer: () => docAnswer(makeDocx(['x']), 'attachment; filename=y.docx'),
    body: '⚠ Thư viện mammoth.js chưa tải. Cần kết nối internet lần đầu.', log: false, held: 'y.docx' },
  { what: 'an empty document', answer: () => docAnswer(makeDocx([]), 'attachment; filename=e.docx'),
    body: 'Không có nội dung', log: true, held: 'e.docx' },
  { what: 'an empty document with conversion messages', answer: () => docAnswer(makeDocx([{ text: '', style: 'LaDon' }]), 'attachment; filename=m.docx'),
    body: '⚠ Một số định dạng có thể không hiển thị chính xác', log: true, held: 'm.docx' },
  { what: 'a document with conversion messages', answer: () => docAnswer(makeDocx([{ text: 'Đoạn một', style: 'LaDon' }]), 'attachment; filename=n.docx'),
    body: '⚠ Một số định dạng có thể không hiển thị chính xác\nĐoạn một', log: true, held: 'n.docx' },
  { what: 'a service error holding markup', answer: () => ({ status: 400, headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ error: '<img src=x onerror="window.__hit=1"> & lỗi' }) }),
    body: 'Lỗi: <img src=x onerror="window.__hit=1"> & lỗi', log: false, held: null },
  { what: 'an HTML error page', answer: () => ({ status: 502, headers: { 'Content-Type': 'text/html' }, body: '<html><h1>Bad</h1></html>' }),
    body: 'Lỗi: Lỗi xuất văn bản', log: false, held: null },
];

for (const row of PREVIEW_STATES) {
  test(`the preview body for ${row.what}`, async ({ page, peer }) => {
    peer.on('POST', '/api/export', row.answer);
    await openApp(page, peer.base, [CASE_A]);
    if (row.dropLibrary) await page.evaluate(() => { delete window.mammoth; });
    await openCase(page, CASE_A.ten_dn);
    await card(page, 'Quyết định kiểm tra').locator('.btn-view').click();
    await expect(page.locator('#preview-body')).toHaveText(row.body.replace(/\n/g, ''));
    if (row.body.includes('\n')) {
      expect((await page.locator('#preview-body').innerText()).replace(/\n+/g, '\n').trim()).toBe(row.body);
    }
    await expect(page.locator('#preview-body img')).toHaveCount(0);
    await pressPreviewDownloads(page);
    const names = (await savedFiles(page)).map(f => f.name);
    expect(names).toEqual(row.held ? [row.held, row.held] : []);
    const want = ['Tạo hồ sơ mới'].concat(row.log ? ['Xem trước: Quyết định kiểm tra'] : []);
    expect(await logOf(page, 1)).toEqual(want);
    expect(await page.evaluate(() => window.__hit)).toBeUndefined();
  });
}

test('late answers of a closed or replaced preview are dropped', async ({ page, peer }) => {
  const gates = { a: gate(), b: gate() };
  const docs = { c: makeDocx(['Văn bản C']), a: makeDocx(['Văn bản A']), b: makeDocx(['Văn bản B']) };
  peer.on('POST', '/api/export', async req => {
    const key = JSON.parse(req.body.toString('utf8')).template_key;
    if (gates[key]) await gates[key].opened;
    return docAnswer(docs[key], `attachment; filename=${key}.docx`);
  });
  await openApp(page, peer.base, [CASE_A]);
  await openCase(page, CASE_A.ten_dn);
  const exported = () => page.evaluate(() =>
    performance.getEntriesByType('resource').filter(x => x.name.endsWith('/api/export')).length);

  // A finished preview holds C; a new one that still waits must not save C.
  await page.evaluate(() => { previewDoc('c', 'C'); });
  await expect(page.locator('#preview-body')).toHaveText('Văn bản C');
  await page.evaluate(() => { previewDoc('a', 'A'); });
  await expect(page.locator('#preview-body')).toHaveText(PREVIEW_WAIT);
  await expect(page.locator('#preview-title')).toHaveText('A');
  await pressPreviewDownloads(page);
  expect(await savedFiles(page)).toEqual([]);

  // Closed while waiting: A's answer arrives and nothing shows, is held or logged.
  await page.locator('.preview-head button', { hasText: '✕ Đóng' }).click();
  gates.a.open();
  await expect.poll(exported).toBe(2);
  await page.waitForTimeout(300);
  expect(await page.evaluate(() => [_previewBlob, document.getElementById('preview-body').textContent]))
    .toEqual([null, PREVIEW_WAIT]);

  // Replaced while waiting: B waits, D is started and shown, B's late answer is dropped.
  await page.evaluate(() => { previewDoc('b', 'B'); });
  await expect.poll(() => peer.requests.filter(r => r.path === '/api/export').length).toBe(3);
  docs.d = makeDocx(['Văn bản D']);
  await page.evaluate(() => { previewDoc('d', 'D'); });
  await expect(page.locator('#preview-body')).toHaveText('Văn bản D');
  gates.b.open();
  await expect.poll(exported).toBe(4);
  await page.waitForTimeout(300);
  await expect(page.locator('#preview-title')).toHaveText('D');
  await expect(page.locator('#preview-body')).toHaveText('Văn bản D');
  await pressPreviewDownloads(page);
  expect((await savedFiles(page)).map(f => f.name)).toEqual(['d.docx', 'd.docx']);
  expect(await logOf(page, 1)).toEqual(['Tạo hồ sơ mới', 'Xem trước: C', 'Xem trước: D']);

  // A new preview asks the service again; nothing is cached between previews.
  await page.evaluate(() => { previewDoc('c', 'C'); });
  await expect(page.locator('#preview-body')).toHaveText('Văn bản C');
  expect(peer.requests.filter(r => r.path === '/api/export').map(r => JSON.parse(r.body).template_key))
    .toEqual(['c', 'a', 'b', 'd', 'c']);
});

test('preview links keep web and bookmark targets and lose script targets', async ({ page, peer }) => {
  const links = [
    { text: 'Mở trang', link: 'https://example.org/van-ban', href: 'https://example.org/van-ban' },
    { text: 'Gửi thư', link: 'mailto:ktra@example.org', href: 'mailto:ktra@example.org' },
    { text: 'Đến mục 1', link: '#muc1', href: '#muc1' },
    { text: 'Bấm đây', link: 'javascript:window.__hit=1', href: null },
    { text: 'Bấm nữa', link: ' JavaScript:window.__hit=2', href: null },
    { text: 'Dữ liệu', link: 'data:text/html,<script>window.__hit=3</script>', href: null },
  ];
  peer.on('POST', '/api/export', () => docAnswer(makeDocx(links.map(l => ({ text: l.text, link: l.link }))), 'attachment; filename=l.docx'));
  await openApp(page, peer.base, [CASE_A]);
  await openCase(page, CASE_A.ten_dn);
  await card(page, 'Quyết định kiểm tra').locator('.btn-view').click();
  await expect(page.locator('#preview-body a')).toHaveText(links.map(l => l.text));
  const hrefs = await page.locator('#preview-body a').evaluateAll(as => as.map(a => a.getAttribute('href')));
  expect(hrefs).toEqual(links.map(l => l.href));
  await page.locator('#preview-body a', { hasText: 'Bấm đây' }).click();
  expect(await page.evaluate(() => window.__hit)).toBeUndefined();
  expect(await logOf(page, 1)).toEqual(['Tạo hồ sơ mới', 'Xem trước: Quyết định kiểm tra']);
});
