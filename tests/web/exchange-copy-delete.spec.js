// Copying and deleting the open case from its header.
const { test, expect } = require('@playwright/test');
const { caseRecord, openWith, stored, inMemory, answerQuestions, openCaseInList } = require('./exchange-fixtures');
const { shownToast, toastsShown } = require('./saving-fakes');

const EMPTIED = ['so_qd_kt', 'ngay_ky_qd', 'so_qd_gs', 'ngay_ky_qd_gs', 'so_bb_kt', 'ngay_ky_bb_ct',
  'so_qdxp', 'ngay_qdxp', 'so_thue_duoc_hoan', 'so_thue_dc_hoan_bang_chu'];

const headerButton = (page, name) => page.locator('#main').getByRole('button', { name });

test('a copy starts afresh on the decision numbers and keeps the rest', async ({ page }) => {
  const src = caseRecord(4, 'Ánh Dương', { status: 3 });
  await openWith(page, { ho_so: [src, caseRecord(2, 'Khác')] });
  await openCaseInList(page, 'Ánh Dương');
  const before = await page.evaluate(() => new Date().toLocaleString('vi-VN'));
  await headerButton(page, '📋 Sao chép').click();
  await expect.poll(() => shownToast(page)).toBe('Đã tạo bản sao: [Copy] Ánh Dương');
  const after = await page.evaluate(() => new Date().toLocaleString('vi-VN'));
  const today = await page.evaluate(() => new Date().toLocaleDateString('vi-VN'));

  const reg = await stored(page);
  expect(reg.ho_so.slice(0, 2)).toEqual([src, caseRecord(2, 'Khác')]);
  const copy = reg.ho_so[2];
  const [entry] = copy.log;
  expect(copy.log).toEqual([{ time: entry.time, msg: 'Sao chép từ hồ sơ: Ánh Dương' }]);
  expect([before, after]).toContain(entry.time);
  const expected = Object.assign({}, src, { id: 5, status: 0, created: today, ten_dn: '[Copy] Ánh Dương',
    log: copy.log }, Object.fromEntries(EMPTIED.map(k => [k, ''])));
  expect(copy).toEqual(expected);
  // Confirmations, type, result, step and teams come along although the emptied
  // numbers are what the confirmed steps required.
  expect([copy._b1_done, copy._b2_done, copy._b3_done, copy._buoc_hien]).toEqual([true, true, true, 4]);
  expect((await inMemory(page)).CID).toBe(5);
  await expect(page.locator('#hs-list .hi')).toHaveCount(3);
});

test('the copy\'s name and first log entry follow the source\'s name', async ({ page }) => {
  // [source name, copy name, the copy's log message]; each row copies the open case.
  const rows = [
    ['Bình Minh', '[Copy] Bình Minh', 'Sao chép từ hồ sơ: Bình Minh'],
    ['[Copy] Bình Minh', '[Copy] [Copy] Bình Minh', 'Sao chép từ hồ sơ: [Copy] Bình Minh'],
  ];
  await openWith(page, { ho_so: [caseRecord(1, 'Bình Minh'), caseRecord(9, '')] });
  await openCaseInList(page, 'Bình Minh');
  for (const [, name, msg] of rows) {
    await headerButton(page, '📋 Sao chép').click();
    await expect.poll(() => shownToast(page)).toBe('Đã tạo bản sao: ' + name);
    const copy = (await stored(page)).ho_so.at(-1);
    expect([copy.ten_dn, copy.log.map(x => x.msg)]).toEqual([name, [msg]]);
  }
  await page.evaluate(() => sel(9));
  await headerButton(page, '📋 Sao chép').click();
  await expect.poll(() => shownToast(page)).toBe('Đã tạo bản sao: [Copy]');
  const copy = (await stored(page)).ho_so.at(-1);
  expect([copy.id, copy.ten_dn, copy.log.map(x => x.msg)]).toEqual([12, '[Copy]', ['Sao chép từ hồ sơ: ']]);
});

test('deleting the last case leaves an empty list and "0 hồ sơ"', async ({ page }) => {
  await openWith(page, { ho_so: [caseRecord(1, 'Duy nhất')] });
  await openCaseInList(page, 'Duy nhất');
  const asked = answerQuestions(page, true);
  await headerButton(page, '🗑 Xóa hồ sơ').click();
  await expect.poll(() => shownToast(page)).toBe('Đã xoá');
  expect(asked).toEqual(['Xoá hồ sơ này?']);
  expect(await stored(page)).toEqual({ ho_so: [] });
  expect((await inMemory(page)).CID).toBe(null);
  await expect(page.locator('#hs-list .hi')).toHaveCount(0);
  await expect(page.locator('#tb-badge')).toHaveText('0 hồ sơ');
  await expect(page.locator('#main .empty .ico')).toHaveText('📁');
  await expect(page.locator('#main .empty')).toContainText('Đã xoá hồ sơ');
});

test('deleting removes only the open case, in place; Cancel removes nothing', async ({ page }) => {
  const register = { ho_so: [caseRecord(1, 'Một'), caseRecord(2, 'Hai'), caseRecord(3, 'Ba')] };
  await openWith(page, register);
  await openCaseInList(page, 'Hai');
  let accept = false;
  const asked = [];
  page.on('dialog', d => { asked.push(d.message()); return accept ? d.accept() : d.dismiss(); });
  await headerButton(page, '🗑 Xóa hồ sơ').click();
  await expect.poll(() => asked.length).toBe(1);
  await page.waitForTimeout(200);
  expect(await stored(page)).toEqual(register);
  expect((await inMemory(page)).CID).toBe(2);
  accept = true;
  await headerButton(page, '🗑 Xóa hồ sơ').click();
  await expect.poll(() => shownToast(page)).toBe('Đã xoá');
  expect((await stored(page)).ho_so.map(h => h.id)).toEqual([1, 3]);
});

test('with no case open the header actions do nothing', async ({ page }) => {
  const register = { ho_so: [caseRecord(1, 'Một')] };
  await openWith(page, register);
  const asked = answerQuestions(page, true);
  await page.evaluate(() => { exportHS(); copyHS(); delHS(); });
  await page.waitForTimeout(200);
  expect(asked).toEqual([]);
  expect(await page.evaluate(() => window.__FAKE_PICKER__.picks.length)).toBe(0);
  expect(await toastsShown(page)).toEqual([]);
  expect(await stored(page)).toEqual(register);
});
