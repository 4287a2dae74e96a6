// The template page and the custom-template dialog against the real document service on
// loopback: the cards by step, replace, download, reset, an own template added, edited
// and deleted, and the service's refusals as the user reads them.
const { expect } = require('@playwright/test');
const { makeDocx, savedFiles, serviceTest: test, catalogue } = require('./support/documents-page');
const {
  DOCX, openTplPage, toasts, clearToasts, lastToast, answerQuestions, card, pressOnCard,
  replaceThroughCard, cardView, dialogView, expectDialogClosed,
} = require('./support/templates-page');

const LABELS = {
  tat_ca: 'Tất cả loại', ke_hoach: 'Kế hoạch năm', truoc_hoan: 'Trước hoàn thuế', khac: 'Khác',
  co_vi_pham: 'Có vi phạm', khong_vi_pham: 'Không vi phạm', duoc_hoan: 'Được hoàn', khong_duoc_hoan: 'Không được hoàn',
};

async function entryNamed(svc, ten) {
  return (await catalogue(svc)).find(m => m.ten === ten);
}

// Adds an own template behind the page's back, as another window of the user would.
async function addDirect(svc, ten, buoc, loai) {
  const fd = new FormData();
  fd.append('file', new Blob([makeDocx(['Mẫu thêm'])], { type: DOCX }), 'them.docx');
  fd.append('ten', ten);
  fd.append('mo_ta', '');
  fd.append('buoc', String(buoc));
  fd.append('loai', JSON.stringify(loai));
  const r = await fetch(svc.base + '/api/templates/custom', { method: 'POST', body: fd });
  expect(r.status, await r.clone().text()).toBe(200);
  return (await r.json()).key;
}

// The heading of the section whose grid holds the card named `ten`.
async function sectionOf(page, ten) {
  return page.evaluate(t => {
    const c = [...document.querySelectorAll('#tpl-page .tc')].find(x => x.querySelector('.tname').textContent === t);
    return c.closest('.tgrid').previousElementSibling.textContent;
  }, ten);
}

// The requests the page sends to the service, as "METHOD path".
function watchRequests(page, svc) {
  const seen = [];
  page.on('request', r => { if (r.url().startsWith(svc.base)) seen.push(r.method() + ' ' + r.url().slice(svc.base.length)); });
  return seen;
}

test('every template of the service shows as a card in the section of its step', async ({ page, svc }) => {
  const cat = await catalogue(svc);
  await openTplPage(page, svc.base);
  const steps = [...new Set(cat.map(m => m.buoc))].sort((a, b) => a - b);
  const names = await page.evaluate(() => Object.fromEntries(BUOC_DEF.map(b => [b.id, b.ten])));
  await expect(page.locator('#tpl-page .buoc-title')).toHaveText(steps.map(n => `Bước ${n} — ${names[n]}`));
  await expect(page.locator('#tpl-page h2')).toHaveText('📄 Mẫu văn bản');
  await expect(page.locator('#tpl-page button.btn.bp.btn-sm')).toHaveText('➕ Thêm mẫu mới');
  await expect(page.locator('#tpl-page .hint')).toContainText('Cập nhật mẫu: ⬇ Tải mẫu → mở Word → chỉnh → 📤 Cập nhật.');
  await expect(page.locator('#tpl-page .hint code')).toHaveText('<tên_công_ty>');

  const grids = page.locator('#tpl-page .tgrid');
  for (const [i, n] of steps.entries()) {
    const want = cat.filter(m => m.buoc === n);
    await expect(grids.nth(i).locator('.tname'), `step ${n}`).toHaveText(want.map(m => m.ten));
    for (const m of want) {
      expect(await cardView(card(page, m.ten)), m.key).toEqual({
        num: 'Mẫu ' + m.num,
        desc: m.mo_ta || '',
        tags: m.loai.map(c => LABELS[c]).join(', '),
        info: 'Mẫu gốc',
        buttons: [['📤 Cập nhật', 'replace', 'tr-btn', true], ['⬇ Tải mẫu', 'download', 'td-btn', true]],
      });
    }
  }
});

test('a replaced template shows as customised, downloads as uploaded, and reset asks before restoring',
  async ({ page, svc }) => {
    const m = (await catalogue(svc))[1];
    const mine = makeDocx(['Mẫu riêng của phòng, bản sửa lần 2']);
    await openTplPage(page, svc.base);
    const sent = watchRequests(page, svc);

    const answer = page.waitForResponse(r => r.request().method() === 'POST');
    await replaceThroughCard(page, m.ten, 'sua.docx', mine);
    const body = await (await answer).json();
    await expect(card(page, m.ten).locator('.tinfo')).toHaveText(/^✓ Cập nhật /);
    expect(body.warnings).toEqual([]);
    expect((await toasts(page)).slice(0, 2)).toEqual([['⏳ Đang tải lên...', 6000], ['✓ ' + body.message, 2500]]);
    const replaced = await entryNamed(svc, m.ten);
    expect(replaced.is_customized).toBe(true);
    const date = await page.evaluate(iso => new Date(iso).toLocaleDateString('vi-VN'), replaced.customized_at);
    expect(date).toMatch(/^\d{1,2}\/\d{1,2}\/\d{4}$/);
    const view = await cardView(card(page, m.ten));
    expect(view.info).toBe('✓ Cập nhật ' + date);
    expect(view.buttons.map(b => b[1])).toEqual(['replace', 'download', 'reset']);
    expect(view.buttons[2]).toEqual(['↩ Khôi phục gốc', 'reset', 'trst-btn', true]);

    await pressOnCard(page, m.ten, '⬇ Tải mẫu');
    await expect.poll(() => lastToast(page)).toBe('Đã tải: ' + m.ten);
    let saves = await savedFiles(page);
    expect(saves.map(s => s.name)).toEqual([m.ten.replace(/ /g, '_') + '.docx']);
    expect(saves[0].bytes.equals(mine)).toBe(true);

    // Cancel sends nothing; OK restores the standard file.
    const asked = answerQuestions(page, false, true);
    sent.length = 0;
    await pressOnCard(page, m.ten, '↩ Khôi phục gốc');
    await expect.poll(() => asked.length).toBe(1);
    await page.waitForTimeout(200);
    expect(sent).toEqual([]);
    await expect(card(page, m.ten).locator('.tinfo')).toHaveText('✓ Cập nhật ' + date);

    await clearToasts(page);
    await pressOnCard(page, m.ten, '↩ Khôi phục gốc');
    await expect(card(page, m.ten).locator('.tinfo')).toHaveText('Mẫu gốc');
    expect(asked).toEqual([`Khôi phục "${m.ten}" về gốc?`, `Khôi phục "${m.ten}" về gốc?`]);
    expect(await toasts(page)).toEqual([['Đã khôi phục: ' + m.ten, 2500]]);
    expect(sent).toEqual(['DELETE /api/templates/' + m.key, 'GET /api/templates']);
    expect((await entryNamed(svc, m.ten)).is_customized).toBe(false);
    await expect(card(page, m.ten).locator('.tca button')).toHaveText(['📤 Cập nhật', '⬇ Tải mẫu']);

    await pressOnCard(page, m.ten, '⬇ Tải mẫu');
    await expect.poll(async () => (await savedFiles(page)).length).toBe(2);
    saves = await savedFiles(page);
    expect(saves[1].bytes.equals(mine)).toBe(false);
    expect(saves[1].bytes.subarray(0, 2).toString()).toBe('PK');
  });

test('a replace whose placeholders look faulty shows the service message for 8 seconds and logs the list',
  async ({ page, svc }) => {
    const m = (await catalogue(svc))[0];
    await openTplPage(page, svc.base);
    const logged = [];
    page.on('console', msg => { if (msg.text().startsWith('[replaceTpl]')) logged.push(msg.text()); });
    const answer = page.waitForResponse(r => r.request().method() === 'POST');
    await replaceThroughCard(page, m.ten, 'loi.docx', makeDocx(['Kính gửi <> và <ten cong ty>']));
    const body = await (await answer).json();
    expect(body.warnings.length).toBeGreaterThan(0);
    await expect.poll(() => toasts(page)).toEqual([['⏳ Đang tải lên...', 6000], ['⚠ ' + body.message, 8000]]);
    await expect.poll(() => logged.length).toBe(1);
    expect(logged[0]).toMatch(/^\[replaceTpl\] placeholder nghi bị lỗi:/);
    await expect(card(page, m.ten).locator('.tinfo')).toHaveText(/^✓ Cập nhật /);
  });

test('an own template is added, edited and deleted through the dialog', async ({ page, svc }) => {
  await openTplPage(page, svc.base);
  await page.locator('#tpl-page button', { hasText: '➕ Thêm mẫu mới' }).click();
  expect(await dialogView(page)).toMatchObject({
    open: true, title: '➕ Thêm mẫu văn bản mới', buoc: '1', ten: '', mota: '', fileShown: true,
    resultsShown: false, results: [], error: null, submit: '✓ Thêm mẫu',
  });
  await page.locator('#ac-ten').fill('  Biên bản làm việc bổ sung  ');
  await page.locator('#ac-mota').fill('Lập khi cần trao đổi thêm');
  await page.locator('#ac-buoc').selectOption('5');
  await page.locator('.chk-opt', { hasText: 'Kế hoạch năm' }).locator('input').check();
  await page.locator('#ac-kq-opts .chk-opt', { hasText: /^Có vi phạm$/ }).locator('input').check();
  await page.locator('#ac-file').setInputFiles({ name: 'bb.docx', mimeType: DOCX, buffer: makeDocx(['Biên bản']) });
  const added = page.waitForResponse(r => r.request().method() === 'POST');
  await page.locator('#ac-submit-btn').click();
  const addBody = await (await added).json();
  const ten = 'Biên bản làm việc bổ sung';
  await expect(card(page, ten)).toHaveCount(1);
  await expectDialogClosed(page);
  expect(await lastToast(page)).toBe('✓ ' + addBody.message);
  let m = await entryNamed(svc, ten);
  expect(m).toMatchObject({ is_custom: true, buoc: 5, mo_ta: 'Lập khi cần trao đổi thêm', loai: ['ke_hoach', 'co_vi_pham'] });
  expect(await cardView(card(page, ten))).toEqual({
    num: 'Mẫu riêng', desc: 'Lập khi cần trao đổi thêm', tags: 'Kế hoạch năm, Có vi phạm', info: '✓ Mẫu riêng của bạn',
    buttons: [['📤 Cập nhật', 'replace', 'tr-btn', true], ['⬇ Tải mẫu', 'download', 'td-btn', true],
      ['✏ Sửa', 'edit-custom', 'tedit-btn', false], ['🗑 Xoá', 'delete-custom', 'tdel-btn', true]],
  });
  expect(await sectionOf(page, ten)).toBe('Bước 5 — Kết luận & Xử lý');

  // Edit: the dialog shows the entry, without the file row; a step change drops the result ticks.
  await pressOnCard(page, ten, '✏ Sửa');
  expect(await dialogView(page)).toMatchObject({
    open: true, title: '✏ Sửa thông tin mẫu', buoc: '5', ten, mota: 'Lập khi cần trao đổi thêm', fileShown: false,
    tatca: ['on', false, false],
    types: [['ke_hoach', true, false], ['truoc_hoan', false, false], ['khac', false, false]],
    results: [['co_vi_pham', true, false], ['khong_vi_pham', false, false]], submit: '✓ Lưu thay đổi', error: null,
  });
  await page.locator('#ac-buoc').selectOption('6');
  await page.locator('#ac-kq-opts .chk-opt', { hasText: /^Được hoàn$/ }).locator('input').check();
  await page.locator('#ac-ten').fill('Biên bản bổ sung hoàn thuế');
  await page.locator('#ac-mota').fill('');
  const edited = page.waitForResponse(r => r.request().method() === 'PUT');
  await page.locator('#ac-submit-btn').click();
  const editBody = await (await edited).json();
  const ten2 = 'Biên bản bổ sung hoàn thuế';
  await expect(card(page, ten2)).toHaveCount(1);
  await expectDialogClosed(page);
  expect(await lastToast(page)).toBe('✓ ' + editBody.message);
  m = await entryNamed(svc, ten2);
  expect(m).toMatchObject({ key: m.key, is_custom: true, buoc: 6, mo_ta: '', loai: ['ke_hoach', 'duoc_hoan'] });
  expect(await sectionOf(page, ten2)).toBe('Bước 6 — Hoàn thuế');
  expect(await entryNamed(svc, ten)).toBeUndefined();

  // Delete: Cancel keeps it, OK removes it for good.
  const asked = answerQuestions(page, false, true);
  await pressOnCard(page, ten2, '🗑 Xoá');
  await expect.poll(() => asked.length).toBe(1);
  await page.waitForTimeout(200);
  expect(await entryNamed(svc, ten2)).toBeDefined();
  await pressOnCard(page, ten2, '🗑 Xoá');
  await expect(card(page, ten2)).toHaveCount(0);
  expect(asked).toEqual(Array(2).fill(`Xoá hẳn mẫu "${ten2}"? Không thể khôi phục lại.`));
  expect(await lastToast(page)).toBe('Đã xoá: ' + ten2);
  expect(await entryNamed(svc, ten2)).toBeUndefined();
});

test('a name with quotes, angle brackets, an ampersand and blanks shows as typed and every button works',
  async ({ page, svc }) => {
    const ten = 'Biên bản "A" <b>x</b> & \'B\'/số\t2\u00a0bổ sung';
    const key = await addDirect(svc, ten, 3, ['tat_ca']);
    await openTplPage(page, svc.base);
    const c = card(page, ten);
    await expect(c).toHaveCount(1);
    await expect(c.locator('b')).toHaveCount(0);

    await pressOnCard(page, ten, '⬇ Tải mẫu');
    await expect.poll(() => lastToast(page)).toBe('Đã tải: ' + ten);
    expect((await savedFiles(page)).map(s => s.name)).toEqual(['Biên_bản_"A"_<b>x<_b>_&_\'B\'_số_2_bổ_sung.docx']);

    await pressOnCard(page, ten, '✏ Sửa');
    expect(await dialogView(page)).toMatchObject({ open: true, ten, buoc: '3', tatca: ['on', true, false] });
    await page.locator('#modal-add-custom button', { hasText: 'Huỷ' }).click();
    await expectDialogClosed(page);
    expect(await page.evaluate(() => _editCustomKey)).toBeNull();

    const answer = page.waitForResponse(r => r.request().method() === 'POST');
    await replaceThroughCard(page, ten, 'moi.docx', makeDocx(['Bản mới']));
    expect((await answer).url()).toBe(svc.base + '/api/templates/' + encodeURIComponent(key));
    await expect.poll(() => lastToast(page)).toMatch(/^✓ /);

    const asked = answerQuestions(page, true);
    await pressOnCard(page, ten, '🗑 Xoá');
    await expect(c).toHaveCount(0);
    expect(asked).toEqual([`Xoá hẳn mẫu "${ten}"? Không thể khôi phục lại.`]);
    expect(await lastToast(page)).toBe('Đã xoá: ' + ten);
  });

// A card the page still shows after its template left the service behind its back.
test('the service\'s refusals show its own texts, in a notification or bare in the dialog', async ({ page, svc }) => {
  const std = (await catalogue(svc))[0];
  const key = await addDirect(svc, 'Mẫu sẽ bị xoá', 2, ['khac']);
  await openTplPage(page, svc.base);
  await expect(card(page, 'Mẫu sẽ bị xoá')).toHaveCount(1);
  const gone = await fetch(svc.base + '/api/templates/custom/' + key, { method: 'DELETE' });
  expect(gone.status).toBe(200);
  const refusal = async (method, path) => {
    const r = await fetch(svc.base + path, { method });
    expect(r.status).toBeGreaterThanOrEqual(400);
    return (await r.json()).error;
  };
  const notDocx = Buffer.from('chỉ là văn bản, không phải .docx');
  const fd = new FormData();
  fd.append('file', new Blob([notDocx]), 'x.docx');
  const notDocxText = (await (await fetch(svc.base + '/api/templates/' + std.key, { method: 'POST', body: fd })).json()).error;
  expect(notDocxText).toBeTruthy();
  answerQuestions(page, true);

  const rows = [
    { what: 'download of a removed template', run: () => pressOnCard(page, 'Mẫu sẽ bị xoá', '⬇ Tải mẫu'),
      text: await refusal('GET', `/api/templates/${key}/download`) },
    { what: 'delete of a removed template', run: () => pressOnCard(page, 'Mẫu sẽ bị xoá', '🗑 Xoá'),
      text: await refusal('DELETE', `/api/templates/custom/${key}`) },
    { what: 'replace with a file that is no .docx', run: () => replaceThroughCard(page, std.ten, 'x.docx', notDocx),
      text: notDocxText },
  ];
  for (const row of rows) {
    await clearToasts(page);
    await row.run();
    await expect.poll(() => lastToast(page), row.what).toBe('Lỗi: ' + row.text);
    await expect(card(page, 'Mẫu sẽ bị xoá'), row.what).toHaveCount(1);
  }
  expect((await entryNamed(svc, std.ten)).is_customized).toBe(false);

  // In the dialog the text stands alone, and the dialog keeps what the user typed.
  await page.locator('#tpl-page button', { hasText: '➕ Thêm mẫu mới' }).click();
  await page.locator('#ac-ten').fill('Mẫu hỏng');
  await page.locator('#ac-file').setInputFiles({ name: 'x.docx', mimeType: DOCX, buffer: notDocx });
  await page.locator('#ac-submit-btn').click();
  await expect.poll(async () => (await dialogView(page)).error).toBe(notDocxText);
  expect(await dialogView(page)).toMatchObject({ open: true, ten: 'Mẫu hỏng', submit: '✓ Thêm mẫu', submitDisabled: false });
  await page.locator('#modal-add-custom button', { hasText: 'Huỷ' }).click();

  await pressOnCard(page, 'Mẫu sẽ bị xoá', '✏ Sửa');
  await page.locator('#ac-submit-btn').click();
  const editText = (await (await fetch(svc.base + '/api/templates/custom/' + key, {
    method: 'PUT', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ ten: 'x', mo_ta: '', buoc: '2', loai: [] }),
  })).json()).error;
  await expect.poll(async () => (await dialogView(page)).error).toBe(editText);
  expect(await dialogView(page)).toMatchObject({ open: true, submit: '✓ Lưu thay đổi', submitDisabled: false });
  expect(await catalogue(svc)).not.toContainEqual(expect.objectContaining({ key }));

  // No answer at all: the HTTP client's own text.
  await page.locator('#modal-add-custom button', { hasText: 'Huỷ' }).click();
  await svc.stop();
  const netText = await page.evaluate(b => fetch(b + '/api/templates').then(() => '', err => err.message), svc.base);
  expect(netText).not.toBe('');
  await clearToasts(page);
  await pressOnCard(page, std.ten, '⬇ Tải mẫu');
  await expect.poll(() => lastToast(page)).toBe('Lỗi: ' + netText);
});
