// Single-case files and backups: export, import, restore, and the files refused.
const { test, expect } = require('@playwright/test');
const { caseRecord, openWith, stored, inMemory, lastSaved, chooseThroughMenu, answerQuestions, openCaseInList } =
  require('./exchange-fixtures');
const { shownToast, toastsShown, clearToasts } = require('./saving-fakes');

const IMPORT = '📥 Nhập hồ sơ';
const RESTORE = '📂 Khôi phục';

test('an exported case imported again is a second case with a new id and an import log entry', async ({ page }) => {
  const register = { ho_so: [caseRecord(3, 'Công ty Ánh Dương'), caseRecord(7, 'HTX Hoà Bình')] };
  await openWith(page, register);
  await openCaseInList(page, 'Công ty Ánh Dương');
  await page.locator('#main').getByRole('button', { name: '📤 Xuất hồ sơ' }).click();
  await expect.poll(() => page.evaluate(() => window.__FAKE_PICKER__.picks.length)).toBe(1);
  const saved = await lastSaved(page);
  // The export is told once the file is written, after the picker's own line.
  await expect.poll(() => toastsShown(page)).toEqual(['Đã lưu: ' + saved.name, 'Đã xuất hồ sơ: Công ty Ánh Dương']);
  expect(saved.text).toBe(JSON.stringify({ version: 'hs_v1', ho_so: register.ho_so[0] }, null, 2));
  expect(await stored(page)).toEqual(register);

  const before = await page.evaluate(() => new Date().toLocaleString('vi-VN'));
  await chooseThroughMenu(page, IMPORT, saved.name, saved.text);
  await expect.poll(() => shownToast(page)).toBe('Đã nhập hồ sơ: Công ty Ánh Dương');
  const after = await page.evaluate(() => new Date().toLocaleString('vi-VN'));

  const reg = await stored(page);
  expect(reg.ho_so.slice(0, 2)).toEqual(register.ho_so);
  const imported = reg.ho_so[2];
  expect(Object.keys(imported)).toEqual(Object.keys(register.ho_so[0]));
  const entry = imported.log.at(-1);
  expect(imported).toEqual(Object.assign({}, register.ho_so[0],
    { id: 8, log: [...register.ho_so[0].log, entry] }));
  expect(entry.msg).toBe('Nhập từ file: ' + saved.name);
  expect([before, after]).toContain(entry.time);
  expect((await inMemory(page)).CID).toBe(8);
  await expect(page.locator('#hs-list .hi')).toHaveCount(3);
  expect(await page.locator('#imp-hs').inputValue()).toBe('');
});

test('a case file without a log gets one holding the import entry', async ({ page }) => {
  await openWith(page, { ho_so: [] });
  const h = caseRecord(41, 'Không nhật ký');
  delete h.log;
  await chooseThroughMenu(page, IMPORT, 'x.json', JSON.stringify({ version: 'hs_v1', ho_so: h }));
  await expect.poll(() => shownToast(page)).toBe('Đã nhập hồ sơ: Không nhật ký');
  const [imported] = (await stored(page)).ho_so;
  expect(imported.id).toBe(1);
  expect(imported.log.map(x => x.msg)).toEqual(['Nhập từ file: x.json']);
});

test('a backup is appended through import, after a question, and replaces the register through restore', async ({ page }) => {
  const file = { note: 'máy cũ', ho_so: [caseRecord(2, 'Bình An'), caseRecord(5, 'Cát Tường')] };
  const text = JSON.stringify(file, null, 2);
  const register = { ho_so: [caseRecord(7, 'Đông Á'), caseRecord(9, 'Gia Phát')] };
  await openWith(page, register);
  await openCaseInList(page, 'Đông Á');
  const asked = answerQuestions(page, true);

  await chooseThroughMenu(page, IMPORT, 'backup_svo_2026-01-02.json', text);
  await expect.poll(() => shownToast(page)).toBe('Đã nhập 2 hồ sơ');
  expect(asked).toEqual(['File này chứa 2 hồ sơ. Nhập tất cả vào danh sách hiện tại?']);
  expect(await stored(page)).toEqual({ ho_so: [...register.ho_so,
    Object.assign({}, file.ho_so[0], { id: 10 }), Object.assign({}, file.ho_so[1], { id: 11 })] });
  expect((await inMemory(page)).CID).toBe(7);
  await expect(page.locator('#hs-list .hi').nth(0)).toContainText('Cát Tường');
  await expect(page.locator('#hs-list .hi').nth(1)).toContainText('Bình An');

  await chooseThroughMenu(page, RESTORE, 'backup_svo_2026-01-02.json', text);
  await expect.poll(() => shownToast(page)).toBe('Khôi phục thành công');
  expect(asked[1]).toBe('Khôi phục ghi đè dữ liệu hiện tại?');
  expect(await stored(page)).toEqual(file);
  expect(await inMemory(page)).toEqual({ DB: file, CID: null });
  await expect(page.locator('#main .empty .ico')).toHaveText('✅');
  await expect(page.locator('#main .empty')).toContainText('Khôi phục 2 hồ sơ thành công');
  await expect(page.locator('#tb-badge')).toHaveText('2 hồ sơ');
  expect(await page.locator('#imp').inputValue()).toBe('');
});

test('an empty backup: import asks with 0 and adds nothing, restore empties the register', async ({ page }) => {
  const register = { ho_so: [caseRecord(1, 'Một')] };
  await openWith(page, register);
  const asked = answerQuestions(page, true);
  await chooseThroughMenu(page, IMPORT, 'b.json', '{"ho_so": []}');
  await expect.poll(() => shownToast(page)).toBe('Đã nhập 0 hồ sơ');
  expect(asked).toEqual(['File này chứa 0 hồ sơ. Nhập tất cả vào danh sách hiện tại?']);
  expect(await stored(page)).toEqual(register);
  await chooseThroughMenu(page, RESTORE, 'b.json', '{"ho_so": []}');
  await expect.poll(() => shownToast(page)).toBe('Khôi phục thành công');
  expect(await stored(page)).toEqual({ ho_so: [] });
  await expect(page.locator('#main .empty')).toContainText('Khôi phục 0 hồ sơ thành công');
  await expect(page.locator('#tb-badge')).toHaveText('0 hồ sơ');
});

test('Cancel in the question leaves the register, the open case and the view as they were', async ({ page }) => {
  const register = { ho_so: [caseRecord(4, 'Hải Âu')] };
  const file = JSON.stringify({ ho_so: [caseRecord(1, 'Từ file')] });
  await openWith(page, register);
  await openCaseInList(page, 'Hải Âu');
  const asked = answerQuestions(page, false);
  const view = await page.locator('#main').innerHTML();
  for (const entry of [IMPORT, RESTORE]) {
    await chooseThroughMenu(page, entry, 'b.json', file);
    await expect.poll(() => asked.length).toBe(entry === IMPORT ? 1 : 2);
    await page.waitForTimeout(200);
    expect(await stored(page)).toEqual(register);
    expect(await inMemory(page)).toEqual({ DB: register, CID: 4 });
    expect(await page.locator('#main').innerHTML()).toBe(view);
  }
});

test('a file of the wrong kind or shape is refused before any question', async ({ page }) => {
  const single = JSON.stringify({ version: 'hs_v1', ho_so: caseRecord(1, 'Lẻ') });
  const rows = [
    [RESTORE, single],
    [IMPORT, '[]'], [RESTORE, '[]'],
    [IMPORT, 'null'], [IMPORT, '42'], [IMPORT, '"hs_v1"'],
    [IMPORT, '{}'], [RESTORE, '{}'],
    [IMPORT, '{"version": "hs_v1", "ho_so": null}'],
    [IMPORT, '{"version": "hs_v2", "ho_so": {"id": 1}}'],
    [RESTORE, '{"ho_so": {"id": 1}}'],
    [IMPORT, '{"ho_so": [{"id": 1}, 2]}'], [RESTORE, '{"ho_so": [{"id": 1}, 2]}'],
    [IMPORT, '{"ho_so": [[]]}'], [RESTORE, '{"ho_so": [null]}'],
    [IMPORT, '{"ho_so": "[]"}'],
    [IMPORT, '{"version": "hs_v1", "ho_so": {"id": 1, "log": "không phải danh sách"}}'],
  ];
  const register = { ho_so: [caseRecord(6, 'Giữ nguyên')] };
  await openWith(page, register);
  const asked = answerQuestions(page, true);
  for (const [entry, text] of rows) {
    await clearToasts(page);
    await chooseThroughMenu(page, entry, 'f.json', text);
    await expect.poll(() => shownToast(page), entry + ' ' + text).toBe('Lỗi: File không hợp lệ');
    expect(await stored(page)).toEqual(register);
    expect((await inMemory(page)).DB).toEqual(register);
  }
  expect(asked).toEqual([]);
});

test('a text that is not JSON shows the parser\'s message and changes nothing', async ({ page }) => {
  const rows = [[IMPORT, '{"ho_so": ['], [RESTORE, 'hs_v1'], [IMPORT, ''], [RESTORE, '{"ho_so": [],}']];
  const register = { ho_so: [caseRecord(6, 'Giữ nguyên')] };
  await openWith(page, register);
  const asked = answerQuestions(page, true);
  for (const [entry, text] of rows) {
    const message = await page.evaluate(t => { try { JSON.parse(t); } catch (err) { return err.message; } }, text);
    await clearToasts(page);
    await chooseThroughMenu(page, entry, 'f.json', text);
    await expect.poll(() => shownToast(page), entry + ' ' + text).toBe('Lỗi: ' + message);
    expect(await stored(page)).toEqual(register);
  }
  expect(asked).toEqual([]);
});

test('a backup\'s bytes parse back to exactly the register', async ({ page }) => {
  const tricky = caseRecord(12, 'Công ty "Ánh" \\ Dương 🌞', {
    dia_chi: 'Phố Huế\u2028dòng mới\ttab', ghi_chu_nfd: 'Vie\u0302\u0323t', le: '\ud800 lẻ',
    so: [1e21, 0.1, -5, true, null], dd2: { ten: '', nested: { a: [[]] } },
  });
  const register = { phien_ban: 'cũ', ho_so: [tricky, caseRecord(3, '')], z: {} };
  await openWith(page, register);
  await page.getByRole('button', { name: '⋯ Thêm' }).click();
  await page.locator('#tb-menu').getByRole('button', { name: '💾 Backup' }).click();
  await expect.poll(() => page.evaluate(() => window.__FAKE_PICKER__.picks.length)).toBe(1);
  const pick = await page.evaluate(() => window.__FAKE_PICKER__.picks[0]);
  const date = await page.evaluate(() => new Date().toISOString().slice(0, 10));
  await expect.poll(() => toastsShown(page)).toEqual(['Đã lưu: backup_svo_' + date + '.json', 'Đã xuất backup']);
  expect(pick.opts.suggestedName).toBe('backup_svo_' + date + '.json');
  const text = new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(pick.bytes));
  const storedText = await page.evaluate(() => localStorage.getItem('svo_v3'));
  expect(JSON.parse(text)).toEqual(JSON.parse(storedText));
  expect(JSON.parse(text).ho_so[0].le).toBe('\ud800 lẻ');
  expect(text).toBe(JSON.stringify(JSON.parse(storedText), null, 2));
  expect(await stored(page)).toEqual(register);
});

test('an empty register backs up as an empty list', async ({ page }) => {
  await openWith(page, { ho_so: [] });
  await page.evaluate(() => exportBackup());
  await expect.poll(() => page.evaluate(() => window.__FAKE_PICKER__.picks.length)).toBe(1);
  expect((await lastSaved(page)).text).toBe('{\n  "ho_so": []\n}');
});

test('an import started on the help page opens the case without switching the page', async ({ page }) => {
  await openWith(page, { ho_so: [caseRecord(2, 'Cũ')] });
  await page.locator('#nav-help').click();
  const h = caseRecord(30, 'Từ trang trợ giúp');
  await chooseThroughMenu(page, IMPORT, 'tro_giup.json', JSON.stringify({ version: 'hs_v1', ho_so: h }, null, 2));
  await expect.poll(() => shownToast(page)).toBe('Đã nhập hồ sơ: Từ trang trợ giúp');
  await expect(page.locator('#page-help')).toHaveClass(/\bactive\b/);
  await expect(page.locator('#page-hs')).not.toHaveClass(/\bactive\b/);
  await page.locator('#nav-hs').click();
  expect((await inMemory(page)).CID).toBe(3);
  await expect(page.locator('#main')).toContainText('Từ trang trợ giúp');
});

test('a restored backup gives every case a unique safe id, and every row opens its own case', async ({ page }) => {
  const ids = [7, 7, '5', undefined, 2 ** 53, 3, 0, 2.5];
  const cases = ids.map((id, i) => {
    const h = caseRecord(id, 'Công ty số ' + i);
    if (id === undefined) delete h.id;
    return h;
  });
  await openWith(page, { ho_so: [caseRecord(1, 'Cũ')] });
  answerQuestions(page, true);
  await clearToasts(page);
  await chooseThroughMenu(page, RESTORE, 'backup.json', JSON.stringify({ ho_so: cases }));
  await expect.poll(() => shownToast(page)).toMatch(/^Khôi phục thành công/);
  const got = (await stored(page)).ho_so.map(h => h.id);
  // The good and first-seen ids stay; the others follow the largest good id.
  expect(got).toEqual([7, 8, 9, 10, 11, 3, 12, 13]);
  expect(await shownToast(page)).toContain('6 hồ sơ');
  for (let i = 0; i < cases.length; i++) {
    await page.locator('#hs-list .hi', { hasText: 'Công ty số ' + i }).click();
    await expect(page.locator('#main')).toContainText('Công ty số ' + i);
    expect((await inMemory(page)).CID).toBe(got[i]);
  }
  await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
  expect((await inMemory(page)).CID).toBe(14);
});

test('a restored backup whose ids are all good keeps them and says nothing of ids', async ({ page }) => {
  await openWith(page, { ho_so: [] });
  answerQuestions(page, true);
  await clearToasts(page);
  await chooseThroughMenu(page, RESTORE, 'b.json', JSON.stringify({ ho_so: [caseRecord(9, 'A'), caseRecord(4, 'B')] }));
  await expect.poll(() => shownToast(page)).toBe('Khôi phục thành công');
  expect((await stored(page)).ho_so.map(h => h.id)).toEqual([9, 4]);
});
