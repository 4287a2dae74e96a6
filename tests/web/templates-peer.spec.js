// The template page and the custom-template dialog against a scripted peer, for what
// the real service never sends or never sends on cue: odd catalogue entries, every
// failure answer of every call, absent messages, held answers and the request shapes.
const base = require('@playwright/test');
const { expect } = base;
const { startPeer, gate } = require('./support/documents-peer');
const { makeDocx, savedFiles, pointPageAt } = require('./support/documents-page');
const {
  DOCX, openTplPage, toasts, clearToasts, lastToast, answerQuestions, card, pressOnCard,
  replaceThroughCard, cardView, dialogView, expectDialogClosed,
} = require('./support/templates-page');

const STD = {
  key: 'qd kt/01', ten: 'Quyết định "kiểm tra"', mo_ta: 'Ban hành', buoc: 1, loai: ['tat_ca'], num: '01',
  is_custom: false, is_customized: true, customized_at: '2026-12-01T08:00:00Z',
};
const OWN = {
  key: 'riêng?1', ten: "Mẫu riêng 'một'", mo_ta: 'Trao đổi thêm', buoc: 5, loai: ['ke_hoach', 'co_vi_pham'],
  is_custom: true, is_customized: false,
};
const STD_PATH = '/api/templates/qd%20kt%2F01';
const OWN_PATH = '/api/templates/custom/ri%C3%AAng%3F1';
const FILE = makeDocx(['Mẫu tải lên']);

const json = (status, value) => ({ status, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(value) });

const test = base.test.extend({
  peer: async ({ baseURL }, use) => {
    const peer = await startPeer(new URL(baseURL).origin);
    peer.catalog = [STD, OWN];
    peer.on('GET', '/api/templates', () => json(200, peer.catalog));
    await use(peer);
    await peer.close();
  },
});

test.use({ timezoneId: 'Asia/Ho_Chi_Minh' });

function sentSince(peer, from) {
  return peer.requests.slice(from).map(r => r.method + ' ' + r.path);
}

async function rerender(page) {
  await page.evaluate(async () => { await loadServerCatalog(); renderTplPage(); });
}

// The parts of a multipart body in order: name, file name (or null) and content.
function formParts(req) {
  const boundary = /boundary=(.+)$/.exec(req.headers['content-type'])[1];
  const text = req.body.toString('latin1');
  return text.split('--' + boundary).slice(1, -1).map(chunk => {
    const [head, ...rest] = chunk.slice(2).split('\r\n\r\n');
    const content = rest.join('\r\n\r\n').slice(0, -2);
    return {
      name: /name="([^"]*)"/.exec(head)[1],
      filename: (/filename="([^"]*)"/.exec(head) || [null, null])[1],
      value: Buffer.from(content, 'latin1'),
    };
  });
}

async function openAdd(page, ten, file) {
  await page.locator('#tpl-page button', { hasText: '➕ Thêm mẫu mới' }).click();
  await page.locator('#ac-ten').fill(ten);
  if (file) await page.locator('#ac-file').setInputFiles({ name: 'mau.docx', mimeType: DOCX, buffer: file });
}

test.describe('rendering from the catalogue', () => {
  const rows = [
    { what: 'an empty catalogue: header and hint, no section', cat: [], titles: [] },
    { what: 'steps 5 and 2 in ascending order', titles: ['Bước 2 — QĐ Giám sát', 'Bước 5 — Kết luận & Xử lý'],
      cat: [{ key: 'a', ten: 'A', buoc: 5, loai: [] }, { key: 'b', ten: 'B', buoc: 2, loai: [] }] },
    { what: 'a step with no name comes after step 6, and steps sort as numbers',
      titles: ['Bước 6 — Hoàn thuế', 'Bước 7', 'Bước 10'],
      cat: [{ key: 'a', ten: 'A', buoc: 10 }, { key: 'b', ten: 'B', buoc: 7 }, { key: 'c', ten: 'C', buoc: 6 }] },
    { what: 'the number 5 and the text "5" share a section, in catalogue order', titles: ['Bước 5 — Kết luận & Xử lý'],
      cat: [{ key: 'a', ten: 'A', buoc: '5' }, { key: 'b', ten: 'B', buoc: 5 }, { key: 'c', ten: 'C', buoc: '5' }],
      names: ['A', 'B', 'C'] },
  ];
  for (const row of rows) {
    test(row.what, async ({ page, peer }) => {
      peer.catalog = row.cat;
      await openTplPage(page, peer.base);
      await expect(page.locator('#tpl-page h2')).toHaveText('📄 Mẫu văn bản');
      await expect(page.locator('#tpl-page button', { hasText: '➕ Thêm mẫu mới' })).toHaveCount(1);
      await expect(page.locator('#tpl-page .hint')).toHaveCount(1);
      await expect(page.locator('#tpl-page .buoc-title')).toHaveText(row.titles);
      await expect(page.locator('#tpl-page .tgrid')).toHaveCount(row.titles.length);
      if (row.names) await expect(page.locator('#tpl-page .tname')).toHaveText(row.names);
    });
  }
});

test('a card shows number, tags and status by the entry\'s kind', async ({ page, peer }) => {
  const rows = [
    { m: { ten: 'Riêng và thay', is_custom: true, is_customized: true, customized_at: '2026-01-02T00:00:00Z', num: '03' },
      num: 'Mẫu 03', info: '✓ Mẫu riêng của bạn', actions: ['replace', 'download', 'edit-custom', 'delete-custom'] },
    { m: { ten: 'Đã thay', is_customized: true, customized_at: '2026-03-04T20:00:00Z', num: 4 },
      num: 'Mẫu 4', info: '✓ Cập nhật 5/3/2026', actions: ['replace', 'download', 'reset'] },
    { m: { ten: 'Gốc', num: '' }, num: 'Mẫu riêng', info: 'Mẫu gốc', actions: ['replace', 'download'] },
    { m: { ten: 'Số không', num: 0, is_custom: false }, num: 'Mẫu riêng', info: 'Mẫu gốc', actions: ['replace', 'download'] },
    { m: { ten: 'Không số', is_custom: true }, num: 'Mẫu riêng', info: '✓ Mẫu riêng của bạn',
      actions: ['replace', 'download', 'edit-custom', 'delete-custom'] },
  ];
  const tagRows = [
    { loai: ['x_la', 'ke_hoach', 'khong_duoc_hoan'], tags: 'x_la, Kế hoạch năm, Không được hoàn' },
    { loai: [], tags: '—' },
    { loai: undefined, tags: '—' },
    { loai: ['tat_ca', 'truoc_hoan', 'khac'], tags: 'Tất cả loại, Trước hoàn thuế, Khác' },
    { loai: ['co_vi_pham', 'khong_vi_pham', 'duoc_hoan'], tags: 'Có vi phạm, Không vi phạm, Được hoàn' },
  ];
  peer.catalog = rows.map((r, i) => Object.assign({ key: 'k' + i, buoc: 3, loai: tagRows[i].loai }, r.m));
  await openTplPage(page, peer.base);
  for (const [i, r] of rows.entries()) {
    const v = await cardView(card(page, r.m.ten));
    expect(v, r.m.ten).toMatchObject({ num: r.num, info: r.info, tags: tagRows[i].tags, desc: '' });
    expect(v.buttons.map(b => b[1]), r.m.ten).toEqual(r.actions);
    expect(v.buttons.map(b => b[3]), r.m.ten).toEqual(r.actions.map(a => a !== 'edit-custom'));
  }
});

test('while the catalogue loads or after it failed the page shows only the heading and the status line',
  async ({ page, peer }) => {
    await openTplPage(page, peer.base);
    const hold = gate();
    peer.on('GET', '/api/templates', async () => {
      await hold.opened;
      return json(500, { error: 'Máy chủ <b>bận</b> & lỗi' });
    });
    const reload = page.evaluate(() => loadServerCatalog());
    await page.evaluate(() => renderTplPage());
    await expect(page.locator('#tpl-page > *')).toHaveCount(2);
    await expect(page.locator('#tpl-page h2')).toHaveText('📄 Mẫu văn bản');
    await expect(page.locator('#tpl-page .hint')).toHaveText('⏳ Đang tải danh mục mẫu văn bản...');
    hold.open();
    await reload;
    await page.evaluate(() => renderTplPage());
    await expect(page.locator('#tpl-page .hint')).toHaveText('⚠ Máy chủ <b>bận</b> & lỗi');
    await expect(page.locator('#tpl-page b, #tpl-page button, #tpl-page .tc')).toHaveCount(0);
  });

test('the template page on screen shows the start-up catalogue when it arrives', async ({ page, peer }) => {
  const hold = gate();
  peer.on('GET', '/api/templates', async () => { await hold.opened; return json(200, peer.catalog); });
  await pointPageAt(page, peer.base);
  await page.goto('/index.html');
  await page.locator('#nav-tpl').click();
  await expect(page.locator('#tpl-page .hint')).toHaveText('⏳ Đang tải danh mục mẫu văn bản...');
  hold.open();
  await expect(card(page, STD.ten)).toBeVisible();
  await expect(card(page, OWN.ten)).toBeVisible();
});

test('each call goes to its path with the key encoded and carries the body its service expects',
  async ({ page, peer }) => {
    for (const [m, p] of [['POST', STD_PATH], ['DELETE', STD_PATH], ['DELETE', OWN_PATH], ['PUT', OWN_PATH],
      ['POST', '/api/templates/custom']]) peer.on(m, p, () => json(200, { message: 'Xong' }));
    peer.on('GET', STD_PATH + '/download', () => ({ headers: { 'Content-Type': DOCX }, body: FILE }));
    await openTplPage(page, peer.base);
    answerQuestions(page, true);
    const from = peer.requests.length;
    const find = (method, path) => peer.requests.slice(from).find(r => r.method === method && r.path === path);

    await replaceThroughCard(page, STD.ten, 'bản mới.docx', FILE);
    await expect.poll(() => find('POST', STD_PATH)).toBeTruthy();
    const up = find('POST', STD_PATH);
    expect(up.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
    const upParts = formParts(up);
    expect(upParts.map(p => [p.name, p.filename])).toEqual([['file', Buffer.from('bản mới.docx').toString('latin1')]]);
    expect(upParts[0].value.equals(FILE)).toBe(true);

    await pressOnCard(page, STD.ten, '⬇ Tải mẫu');
    await expect.poll(() => savedFiles(page).then(s => s.map(f => [f.name, f.bytes.equals(FILE)])))
      .toEqual([['Quyết_định_"kiểm_tra".docx', true]]);
    await pressOnCard(page, STD.ten, '↩ Khôi phục gốc');
    await expect.poll(() => find('DELETE', STD_PATH)).toBeTruthy();
    await pressOnCard(page, OWN.ten, '🗑 Xoá');
    await expect.poll(() => find('DELETE', OWN_PATH)).toBeTruthy();

    await pressOnCard(page, OWN.ten, '✏ Sửa');
    await page.locator('#ac-mota').fill('   ');
    await page.locator('#ac-submit-btn').click();
    await expect.poll(() => find('PUT', OWN_PATH)).toBeTruthy();
    const put = find('PUT', OWN_PATH);
    expect(put.headers['content-type']).toBe('application/json');
    expect(put.body.toString('utf8')).toBe(
      `{"ten":"${OWN.ten}","mo_ta":"","buoc":"5","loai":["ke_hoach","co_vi_pham"]}`);

    await openAdd(page, '  Mẫu mới  ', FILE);
    await page.locator('#ac-mota').fill(' Mô tả ');
    await page.locator('#ac-buoc').selectOption('6');
    await page.locator('.chk-opt', { hasText: 'Trước hoàn thuế' }).locator('input').check();
    for (const t of ['Được hoàn', 'Không được hoàn']) await page.locator('#ac-kq-opts .chk-opt', { hasText: new RegExp('^' + t + '$') }).locator('input').check();
    await page.locator('#ac-submit-btn').click();
    await expect.poll(() => find('POST', '/api/templates/custom')).toBeTruthy();
    const parts = formParts(find('POST', '/api/templates/custom'));
    expect(parts.map(p => [p.name, p.filename])).toEqual(
      [['file', 'mau.docx'], ['ten', null], ['mo_ta', null], ['buoc', null], ['loai', null]]);
    expect(parts[0].value.equals(FILE)).toBe(true);
    expect(parts.slice(1).map(p => p.value.toString('utf8')))
      .toEqual(['Mẫu mới', 'Mô tả', '6', '["truoc_hoan","duoc_hoan","khong_duoc_hoan"]']);

    // Nothing else goes out but the catalogue reloads.
    expect(sentSince(peer, from).filter(s => s !== 'GET /api/templates').sort()).toEqual([
      'DELETE ' + OWN_PATH, 'DELETE ' + STD_PATH, 'GET ' + STD_PATH + '/download', 'POST /api/templates/custom',
      'POST ' + STD_PATH, 'PUT ' + OWN_PATH,
    ]);
  });

// Every failure answer of the JSON calls, with the text it must show and where.
const ANSWERS = [
  { what: 'an HTML error page', answer: { status: 502, headers: { 'Content-Type': 'text/html' }, body: '<html><body>502 Bad Gateway</body></html>' }, reader: true },
  { what: 'an HTML page with a success status', answer: { status: 200, headers: { 'Content-Type': 'text/html' }, body: '<html>ok</html>' }, reader: true },
  { what: 'an empty failure body', answer: { status: 500, body: '' }, reader: true },
  { what: 'a failure with an error text', answer: json(409, { error: 'Mẫu đang được dùng & bị khoá' }), text: 'Mẫu đang được dùng & bị khoá' },
  { what: 'a failure without error', answer: json(400, {}), fallback: true },
  { what: 'a failure with an empty error', answer: json(404, { error: '' }), fallback: true },
  { what: 'no answer at all', answer: null, network: true },
];

const ACTIONS = [
  { name: 'replace', method: 'POST', path: STD_PATH, fallback: 'Lỗi cập nhật mẫu', box: false,
    run: page => replaceThroughCard(page, STD.ten, 'm.docx', FILE) },
  { name: 'reset', method: 'DELETE', path: STD_PATH, fallback: 'Lỗi khôi phục mẫu', box: false,
    run: page => pressOnCard(page, STD.ten, '↩ Khôi phục gốc') },
  { name: 'delete', method: 'DELETE', path: OWN_PATH, fallback: 'Lỗi xoá mẫu', box: false,
    run: page => pressOnCard(page, OWN.ten, '🗑 Xoá') },
  { name: 'add', method: 'POST', path: '/api/templates/custom', fallback: 'Lỗi thêm mẫu', box: true,
    run: page => openAdd(page, 'Mẫu thêm', FILE).then(() => page.locator('#ac-submit-btn').click()) },
  { name: 'edit', method: 'PUT', path: OWN_PATH, fallback: 'Lỗi lưu thay đổi', box: true,
    run: page => pressOnCard(page, OWN.ten, '✏ Sửa').then(() => page.locator('#ac-submit-btn').click()) },
];

for (const action of ACTIONS) {
  test(`a failed ${action.name} shows the right text and reloads nothing`, async ({ page, peer }) => {
    let answer;
    peer.on(action.method, action.path, () => answer);
    peer.on('GET', '/drop', () => null);
    await openTplPage(page, peer.base);
    answerQuestions(page, true);
    const network = await page.evaluate(b => fetch(b + '/drop').then(() => '', err => err.message), peer.base);
    const from = peer.requests.length;
    for (const row of ANSWERS) {
      answer = row.answer;
      const reader = row.reader
        ? await page.evaluate(t => new Response(t).json().then(() => '', err => err.message), row.answer.body) : '';
      const want = row.reader ? reader : row.network ? network : row.fallback ? action.fallback : row.text;
      expect(want, row.what).not.toBe('');
      await clearToasts(page);
      await action.run(page);
      if (action.box) {
        await expect.poll(async () => (await dialogView(page)).error, row.what).toBe(want);
        expect(await dialogView(page), row.what).toMatchObject({ open: true, submitDisabled: false,
          submit: action.name === 'add' ? '✓ Thêm mẫu' : '✓ Lưu thay đổi' });
        expect(await toasts(page), row.what).toEqual([]);
        await page.locator('#modal-add-custom button', { hasText: 'Huỷ' }).click();
      } else {
        await expect.poll(() => lastToast(page), row.what).toBe('Lỗi: ' + want);
      }
    }
    await page.waitForTimeout(200);
    expect(sentSince(peer, from).filter(s => s === 'GET /api/templates')).toEqual([]);
    await expect(page.locator('#tpl-page .tc')).toHaveCount(2);
  });
}

test('a refused download shows its error text or the fallback, and a success body is the file', async ({ page, peer }) => {
  let answer;
  peer.on('GET', STD_PATH + '/download', () => answer);
  peer.on('GET', '/drop', () => null);
  await openTplPage(page, peer.base);
  const network = await page.evaluate(b => fetch(b + '/drop').then(() => '', err => err.message), peer.base);
  const rows = [
    { answer: { status: 404, headers: { 'Content-Type': 'text/html' }, body: '<html>Not Found</html>' }, text: 'Không tìm thấy mẫu' },
    { answer: { status: 500, body: '' }, text: 'Không tìm thấy mẫu' },
    { answer: json(500, { error: 'Tệp mẫu bị hỏng' }), text: 'Tệp mẫu bị hỏng' },
    { answer: json(403, { error: '' }), text: 'Không tìm thấy mẫu' },
    { answer: null, text: network },
  ];
  for (const row of rows) {
    answer = row.answer;
    await clearToasts(page);
    await pressOnCard(page, STD.ten, '⬇ Tải mẫu');
    await expect.poll(() => lastToast(page), row.text).toBe('Lỗi: ' + row.text);
  }
  expect(await savedFiles(page)).toEqual([]);
  answer = { status: 200, headers: { 'Content-Type': 'text/html' }, body: '<html>not json</html>' };
  await pressOnCard(page, STD.ten, '⬇ Tải mẫu');
  await expect.poll(() => lastToast(page)).toBe('Đã tải: ' + STD.ten);
  const saved = await savedFiles(page);
  expect(saved.map(f => [f.name, f.bytes.toString()])).toEqual([['Quyết_định_"kiểm_tra".docx', '<html>not json</html>']]);
});

test('success notifications: the service message, or the fallback when it sent none', async ({ page, peer }) => {
  let answer;
  for (const [m, p] of [['POST', STD_PATH], ['DELETE', STD_PATH], ['DELETE', OWN_PATH], ['PUT', OWN_PATH],
    ['POST', '/api/templates/custom']]) peer.on(m, p, () => answer);
  await openTplPage(page, peer.base);
  answerQuestions(page, true);
  const logged = [];
  page.on('console', msg => { if (msg.text().startsWith('[')) logged.push(msg.text()); });
  const warn = [{ kind: 'empty', placeholder: '<>' }];
  const replace = () => replaceThroughCard(page, STD.ten, 'm.docx', FILE);
  const add = () => openAdd(page, 'Mẫu thêm', FILE).then(() => page.locator('#ac-submit-btn').click());
  const edit = () => pressOnCard(page, OWN.ten, '✏ Sửa').then(() => page.locator('#ac-submit-btn').click());
  const rows = [
    { run: replace, answer: {}, shown: [['⏳ Đang tải lên...', 6000], ['✓ Đã cập nhật: ' + STD.ten, 2500]] },
    { run: replace, answer: { message: 'Đã cập nhật.', warnings: [] }, shown: [['⏳ Đang tải lên...', 6000], ['✓ Đã cập nhật.', 2500]] },
    { run: replace, answer: { message: 'Có 1 chỗ nghi lỗi.', warnings: warn },
      shown: [['⏳ Đang tải lên...', 6000], ['⚠ Có 1 chỗ nghi lỗi.', 8000]], log: '[replaceTpl] placeholder nghi bị lỗi:' },
    { run: () => pressOnCard(page, STD.ten, '↩ Khôi phục gốc'), answer: { message: 'không hiện' }, shown: [['Đã khôi phục: ' + STD.ten, 2500]] },
    { run: () => pressOnCard(page, OWN.ten, '🗑 Xoá'), answer: { message: 'không hiện' }, shown: [['Đã xoá: ' + OWN.ten, 2500]] },
    { run: add, answer: {}, shown: [['✓ Đã thêm mẫu mới.', 2500]] },
    { run: add, answer: null, shown: [['✓ Đã thêm mẫu mới.', 2500]] },
    { run: add, answer: { message: 'Thêm có cảnh báo.', warnings: warn }, shown: [['⚠ Thêm có cảnh báo.', 8000]],
      log: '[submitCustomTpl] placeholder nghi bị lỗi:' },
    { run: edit, answer: { message: '' }, shown: [['✓ Đã lưu thay đổi.', 2500]] },
    { run: edit, answer: { message: 'Đã lưu.' }, shown: [['✓ Đã lưu.', 2500]] },
  ];
  for (const row of rows) {
    answer = json(200, row.answer);
    logged.length = 0;
    const from = peer.requests.length;
    await clearToasts(page);
    await row.run();
    await expect.poll(() => sentSince(peer, from).includes('GET /api/templates'), JSON.stringify(row.answer)).toBe(true);
    await expect.poll(() => toasts(page), JSON.stringify(row.answer)).toEqual(row.shown);
    await expectDialogClosed(page);
    if (row.log) await expect.poll(() => logged).toEqual([expect.stringMatching('^' + row.log.replace(/[[\]]/g, '\\$&'))]);
    else expect(logged).toEqual([]);
  }
});

test('after a success the notification comes first, the page stays as it was during the reload, and a failed reload shows only the status line',
  async ({ page, peer }) => {
    peer.on('DELETE', OWN_PATH, () => json(200, { message: 'x' }));
    await openTplPage(page, peer.base);
    answerQuestions(page, true);
    const hold = gate();
    peer.on('GET', '/api/templates', async () => { await hold.opened; return { status: 503, body: 'down' }; });
    await pressOnCard(page, OWN.ten, '🗑 Xoá');
    await expect.poll(() => toasts(page)).toEqual([['Đã xoá: ' + OWN.ten, 2500]]);
    await expect.poll(() => page.evaluate(() => CATALOG_STATUS)).toBe('loading');
    await expect(page.locator('#tpl-page .tc')).toHaveCount(2);
    // The edit button still works during the reload, on the previous entries.
    await pressOnCard(page, OWN.ten, '✏ Sửa');
    expect(await dialogView(page)).toMatchObject({ open: true, ten: OWN.ten, buoc: '5' });
    await page.locator('#modal-add-custom button', { hasText: 'Huỷ' }).click();
    hold.open();
    const reader = await page.evaluate(() => new Response('down').json().then(() => '', err => err.message));
    await expect(page.locator('#tpl-page .hint')).toHaveText('⚠ ' + reader);
    await expect(page.locator('#tpl-page .tc')).toHaveCount(0);
    expect(await toasts(page)).toEqual([['Đã xoá: ' + OWN.ten, 2500]]);
  });

test('the click listener is attached once and only buttons with an action do anything', async ({ page, peer }) => {
  peer.on('GET', STD_PATH + '/download', () => ({ headers: { 'Content-Type': DOCX }, body: FILE }));
  await openTplPage(page, peer.base);
  for (let i = 0; i < 3; i++) await rerender(page);
  const from = peer.requests.length;
  await card(page, STD.ten).locator('.tname').click();
  await page.locator('#tpl-page .hint').click();
  await page.evaluate(() => {
    const b = document.createElement('button');
    b.dataset.action = 'unknown';
    b.id = 'odd';
    document.querySelector('#tpl-page .tca').appendChild(b);
  });
  await page.locator('#odd').click();
  await pressOnCard(page, STD.ten, '⬇ Tải mẫu');
  await expect.poll(() => lastToast(page)).toBe('Đã tải: ' + STD.ten);
  await page.waitForTimeout(200);
  expect(sentSince(peer, from)).toEqual(['GET ' + STD_PATH + '/download']);
  expect(await toasts(page)).toEqual([['Đã tải: ' + STD.ten, 2500]]);
});

test('a picker closed without a file does nothing', async ({ page, peer }) => {
  await openTplPage(page, peer.base);
  const from = peer.requests.length;
  const chooser = page.waitForEvent('filechooser');
  await pressOnCard(page, STD.ten, '📤 Cập nhật');
  await (await chooser).setFiles([]);
  await page.waitForTimeout(300);
  expect(sentSince(peer, from)).toEqual([]);
  expect(await toasts(page)).toEqual([]);
});

test.describe('the custom-template dialog', () => {
  test('validation stops at the first failure and sends nothing', async ({ page, peer }) => {
    await openTplPage(page, peer.base);
    const from = peer.requests.length;
    const rows = [
      { mode: 'add', ten: '   \t ', file: null, error: 'Vui lòng nhập tên mẫu.' },
      { mode: 'add', ten: '\u00a0', file: FILE, error: 'Vui lòng nhập tên mẫu.' },
      { mode: 'add', ten: 'Tên có', file: null, error: 'Vui lòng chọn file .docx.' },
      { mode: 'edit', ten: '  ', error: 'Vui lòng nhập tên mẫu.' },
    ];
    for (const row of rows) {
      if (row.mode === 'add') await openAdd(page, row.ten, row.file);
      else {
        await pressOnCard(page, OWN.ten, '✏ Sửa');
        await page.locator('#ac-ten').fill(row.ten);
      }
      await page.locator('#ac-submit-btn').click();
      expect(await dialogView(page), JSON.stringify(row)).toMatchObject({ open: true, error: row.error, submitDisabled: false });
      await page.locator('#modal-add-custom button', { hasText: 'Huỷ' }).click();
      await expectDialogClosed(page);
      expect(await page.evaluate(() => _editCustomKey)).toBeNull();
    }
    // Another opening hides the box again.
    await page.locator('#tpl-page button', { hasText: '➕ Thêm mẫu mới' }).click();
    expect((await dialogView(page)).error).toBeNull();
    expect(sentSince(peer, from)).toEqual([]);
  });

  test('the type and result boxes follow the all-types and step rules', async ({ page, peer }) => {
    await openTplPage(page, peer.base);
    await page.locator('#tpl-page button', { hasText: '➕ Thêm mẫu mới' }).click();
    const types = (...t) => ['ke_hoach', 'truoc_hoan', 'khac'].map(v => [v, t[0].includes(v), t[1]]);
    await page.locator('.chk-opt', { hasText: 'Khác' }).first().locator('input').check();
    expect(await dialogView(page)).toMatchObject({ tatca: ['on', false, false], types: types(['khac'], false) });
    await page.locator('#ac-loai-tatca').check();
    expect(await dialogView(page)).toMatchObject({ tatca: ['on', true, false], types: types([], true) });
    await page.locator('#ac-loai-tatca').uncheck();
    expect(await dialogView(page)).toMatchObject({ tatca: ['on', false, false], types: types([], false) });

    await page.locator('#ac-buoc').selectOption('5');
    expect(await dialogView(page)).toMatchObject({ resultsShown: true, resultLabels: ['Có vi phạm', 'Không vi phạm'],
      results: [['co_vi_pham', false, false], ['khong_vi_pham', false, false]] });
    await page.locator('#ac-kq-opts input').first().check();
    await page.locator('#ac-loai-tatca').check();
    expect((await dialogView(page)).results[0]).toEqual(['co_vi_pham', true, false]);
    await page.locator('#ac-buoc').selectOption('6');
    expect(await dialogView(page)).toMatchObject({ resultsShown: true, resultLabels: ['Được hoàn', 'Không được hoàn'],
      results: [['duoc_hoan', false, false], ['khong_duoc_hoan', false, false]] });
    await page.locator('#ac-buoc').selectOption('3');
    expect(await dialogView(page)).toMatchObject({ resultsShown: false, results: [] });
    // Reopening resets everything.
    await page.locator('#modal-add-custom button', { hasText: 'Huỷ' }).click();
    await page.locator('#tpl-page button', { hasText: '➕ Thêm mẫu mới' }).click();
    expect(await dialogView(page)).toMatchObject({ buoc: '1', tatca: ['on', false, false], types: types([], false), results: [] });
  });

  test('editing sends the ticks the boxes can hold, disabled ones included', async ({ page, peer }) => {
    let body = null;
    peer.on('PUT', '/api/templates/custom/e', r => { body = JSON.parse(r.body.toString()); return json(200, {}); });
    const rows = [
      { entry: { buoc: 5, loai: ['truoc_hoan', 'duoc_hoan', 'x_la', 'khong_vi_pham'] }, loai: ['truoc_hoan', 'khong_vi_pham'] },
      { entry: { buoc: 6, loai: ['khac', 'tat_ca', 'duoc_hoan'] }, loai: ['tat_ca', 'khac', 'duoc_hoan'], disabled: true },
      { entry: { buoc: 2, loai: ['co_vi_pham', 'ke_hoach'] }, loai: ['ke_hoach'] },
      { entry: { buoc: 4 }, loai: [] },
      { entry: { buoc: 6, loai: ['khong_duoc_hoan', 'truoc_hoan'] }, loai: ['truoc_hoan', 'khong_duoc_hoan'] },
    ];
    await openTplPage(page, peer.base);
    for (const row of rows) {
      peer.catalog = [Object.assign({ key: 'e', ten: 'Mẫu sửa', is_custom: true }, row.entry)];
      await rerender(page);
      body = null;
      await pressOnCard(page, 'Mẫu sửa', '✏ Sửa');
      const view = await dialogView(page);
      expect(view.types.every(t => t[2] === !!row.disabled), JSON.stringify(row)).toBe(true);
      expect(view.mota).toBe('');
      await page.locator('#ac-submit-btn').click();
      await expect.poll(() => body, JSON.stringify(row)).toEqual({ ten: 'Mẫu sửa', mo_ta: '', buoc: String(row.entry.buoc), loai: row.loai });
      await expectDialogClosed(page);
    }
  });

  test('opening the editor for a key the catalogue no longer holds shows a notification and leaves the dialog closed',
    async ({ page, peer }) => {
      await openTplPage(page, peer.base);
      peer.catalog = [STD];
      await page.evaluate(() => loadServerCatalog());
      await pressOnCard(page, OWN.ten, '✏ Sửa');
      await expect.poll(() => lastToast(page)).toBe('Không tìm thấy mẫu.');
      expect(await dialogView(page)).toMatchObject({ open: false });
      expect(await page.evaluate(() => _editCustomKey)).toBeNull();
    });

  test('a save disables its button until its end; Huỷ during a save closes and the save still lands',
    async ({ page, peer }) => {
      const holds = [];
      const answers = [];
      peer.on('POST', '/api/templates/custom', async () => { const g = gate(); holds.push(g); await g.opened; return answers.shift(); });
      peer.on('PUT', OWN_PATH, async () => { const g = gate(); holds.push(g); await g.opened; return answers.shift(); });
      await openTplPage(page, peer.base);

      // Edit that fails: the button reads "Đang lưu" while held, then comes back.
      await pressOnCard(page, OWN.ten, '✏ Sửa');
      await page.locator('#ac-ten').fill('Tên mới');
      answers.push(json(500, { error: 'Không lưu được' }));
      await page.locator('#ac-submit-btn').click();
      await expect.poll(() => holds.length).toBe(1);
      expect(await dialogView(page)).toMatchObject({ submit: '⏳ Đang lưu...', submitDisabled: true, error: null });
      holds[0].open();
      await expect.poll(async () => (await dialogView(page)).error).toBe('Không lưu được');
      expect(await dialogView(page)).toMatchObject({ open: true, ten: 'Tên mới', submit: '✓ Lưu thay đổi', submitDisabled: false });
      await page.locator('#modal-add-custom button', { hasText: 'Huỷ' }).click();

      // Add, cancelled while held: the dialog closes at once and the success follows.
      await openAdd(page, 'Mẫu chờ', FILE);
      answers.push(json(200, { message: 'Đã thêm.' }));
      const from = peer.requests.length;
      await page.locator('#ac-submit-btn').click();
      await expect.poll(() => holds.length).toBe(2);
      expect(await dialogView(page)).toMatchObject({ submit: '⏳ Đang thêm...', submitDisabled: true });
      await page.locator('#modal-add-custom button', { hasText: 'Huỷ' }).click();
      await expectDialogClosed(page);
      await clearToasts(page);
      peer.catalog = [STD, OWN, { key: 'moi', ten: 'Mẫu chờ', buoc: 1, is_custom: true }];
      holds[1].open();
      await expect(card(page, 'Mẫu chờ')).toHaveCount(1);
      expect(await toasts(page)).toEqual([['✓ Đã thêm.', 2500]]);
      expect(sentSince(peer, from)).toEqual(['POST /api/templates/custom', 'GET /api/templates']);
      expect(await dialogView(page)).toMatchObject({ open: false, submit: '✓ Thêm mẫu', submitDisabled: false });
    });
});
