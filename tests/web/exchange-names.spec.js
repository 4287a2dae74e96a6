// The single-case file's name: "HoSo_" + the cleaned enterprise name + "_" + UTC date.
const { test, expect } = require('@playwright/test');
const { caseRecord, openWith, lastSaved } = require('./exchange-fixtures');
const { toastsShown } = require('./saving-fakes');

// [enterprise name (undefined: the key is absent), cleaned name]
const ROWS = [
  ['A&B', 'A_B'],
  ['(An Phát)', '_An Phát_'],
  ['Cty. Hòa Bình', 'Cty_ Hòa Bình'],
  ['Sài-Gòn', 'Sài_Gòn'],
  ['Xuất/Nhập khẩu', 'Xuất_Nhập khẩu'],
  ['<b>"Tín"</b>', '_b__Tín___b_'],
  ['Đồng Ưu Việt Mỹ Tân ỹ', 'Đồng Ưu Việt Mỹ Tân ỹ'],
  ['Vie\u0302\u0323t Nam', 'Vie\u0302\u0323t Nam'],
  ['A_B 123', 'A_B 123'],
  ['  \tTab\tvà\u00a0nbsp\u3000 ', 'Tab\tvà\u00a0nbsp'],
  ['   ', ''],
  ['', 'ho_so'],
  [undefined, 'ho_so'],
  ['Nắng 🌞', 'Nắng __'],
  ['Cà phê \u2615', 'Cà phê _'],
  ['Tổng công ty Xây dựng Số Mười Hà Nội', 'Tổng công ty Xây dựng Số Mười '],
  ['   Công ty Cổ phần Thương mại Dịch vụ', 'Công ty Cổ phần Thương mại Dịc'],
  ['🌞'.repeat(20), '_'.repeat(30)],
];

test('the enterprise name is cleaned for the file name', async ({ page }) => {
  const cases = ROWS.map(([name], i) => {
    const h = caseRecord(i + 1, name);
    if (name === undefined) delete h.ten_dn;
    return h;
  });
  await openWith(page, { ho_so: cases });
  const date = await page.evaluate(() => new Date().toISOString().slice(0, 10));
  for (let i = 0; i < ROWS.length; i++) {
    const [name, cleaned] = ROWS[i];
    await page.evaluate(id => { sel(id); window.__TOASTS__ = []; }, i + 1);
    await page.locator('#main').getByRole('button', { name: '📤 Xuất hồ sơ' }).click();
    await expect.poll(() => page.evaluate(() => window.__FAKE_PICKER__.picks.length)).toBe(i + 1);
    const fileName = 'HoSo_' + cleaned + '_' + date + '.json';
    expect((await lastSaved(page)).name, JSON.stringify(name)).toBe(fileName);
    await expect.poll(() => toastsShown(page)).toEqual(['Đã lưu: ' + fileName, 'Đã xuất hồ sơ: ' + (name || '')]);
  }
});
