// An import or a restore that storage cannot hold (its quota spent) must say so and
// leave the register as stored, in memory and after a reload.
const { test, expect } = require('@playwright/test');
const { caseRecord, openWith, stored, inMemory, chooseThroughMenu, answerQuestions, openCaseInList } =
  require('./exchange-fixtures');
const { shownToast, clearToasts } = require('./saving-fakes');

// Fills the origin's storage with other keys until not even 1 KiB more fits.
async function spendQuota(page) {
  await page.evaluate(() => {
    let i = 0;
    for (let size = 1 << 20; size >= 1024; size >>= 1) {
      const filler = 'x'.repeat(size);
      for (;;) {
        try { localStorage.setItem('filler' + i, filler); i++; } catch (_) { break; }
      }
    }
  });
}

test('a refused store is reported and nothing changes', async ({ page }) => {
  const register = { ho_so: [caseRecord(3, 'Đang có')] };
  const big = caseRecord(1, 'Rất lớn', { ghi_chu: 'dữ liệu '.repeat(20000) });
  const rows = [
    ['📥 Nhập hồ sơ', JSON.stringify({ version: 'hs_v1', ho_so: big })],
    ['📥 Nhập hồ sơ', JSON.stringify({ ho_so: [big, caseRecord(2, 'Hai')] })],
    ['📂 Khôi phục', JSON.stringify({ ho_so: [big] })],
  ];
  await openWith(page, register);
  await openCaseInList(page, 'Đang có');
  await spendQuota(page);
  answerQuestions(page, true);
  for (const [entry, text] of rows) {
    await clearToasts(page);
    await chooseThroughMenu(page, entry, 'lon.json', text);
    await expect.poll(() => shownToast(page), entry).toMatch(/^Lỗi: /);
    // The message left standing, once every notification of the action has come.
    await page.waitForTimeout(300);
    const shown = await shownToast(page);
    expect(shown).toMatch(/^Lỗi: /);
    expect(shown).toContain('bộ nhớ');
    expect(await stored(page)).toEqual(register);
    expect(await inMemory(page)).toEqual({ DB: register, CID: 3 });
    await expect(page.locator('#tb-badge')).toHaveText('1 hồ sơ');
    await expect(page.locator('#hs-list .hi')).toHaveCount(1);
  }
  await page.reload();
  await expect(page.locator('#hs-list .hi')).toHaveCount(1);
  await expect(page.locator('#hs-list .hi')).toContainText('Đang có');
});
