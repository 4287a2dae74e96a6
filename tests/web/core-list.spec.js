// The case list with its search and type filter, page switching, the "⋯ Thêm" menu,
// the About dialog, the notification line and the escaper.
const { test, expect } = require('@playwright/test');
const { openApp, caseRecord, register, stored } = require('./support/core-page');

const CASES = register(
  caseRecord(1, { ten_dn: 'Công ty TNHH Hoa Sen', mst: '0301234567', loai_kt: 'ke_hoach' }),
  caseRecord(2, { ten_dn: 'CÔNG TY CỔ PHẦN SÔNG HỒNG', mst: '0109876543', loai_kt: 'truoc_hoan' }),
  caseRecord(3, { ten_dn: 'Doanh nghiệp tư nhân An Bình ', mst: '0400111222', loai_kt: '' }),
  caseRecord(4, { ten_dn: 'Cong ty Khong Dau', mst: '0500333444', loai_kt: 'khac' }),
);

async function listedIds(page) {
  return page.locator('#hs-list .hi').evaluateAll(rows =>
    rows.map(r => Number(r.dataset.id)));
}

test.describe('search and filter', () => {
  const rows = [
    { name: 'empty search and filter show all, largest id first', q: '', f: '', ids: [4, 3, 2, 1] },
    { name: 'capitals find names in any case', q: 'CÔNG TY', f: '', ids: [2, 1] },
    { name: 'lower case finds a name written in capitals', q: 'sông hồng', f: '', ids: [2] },
    { name: 'a search without diacritics does not find the accented name', q: 'cong ty', f: '', ids: [4] },
    { name: 'a trailing space finds only names that hold that space', q: 'bình ', f: '', ids: [3] },
    { name: 'a trailing space that no name holds finds nothing', q: 'sen ', f: '', ids: [] },
    { name: 'part of a tax code finds the case', q: '98765', f: '', ids: [2] },
    { name: 'filter "Kế hoạch" keeps only that type', q: '', f: 'ke_hoach', ids: [1] },
    { name: 'filter "Khác" keeps only that type', q: '', f: 'khac', ids: [4] },
    { name: 'a case without a type shows only under every type', q: 'an bình', f: 'truoc_hoan', ids: [] },
    { name: 'search and filter together: both must pass', q: 'công ty', f: 'truoc_hoan', ids: [2] },
    { name: 'search and filter together: matching name, other type', q: 'hoa sen', f: 'khac', ids: [] },
  ];
  for (const r of rows) {
    test(r.name, async ({ page }) => {
      await openApp(page, CASES);
      await page.locator('#flt-loai').selectOption(r.f);
      await page.locator('#srch').fill(r.q);
      expect(await listedIds(page)).toEqual(r.ids);
      await expect(page.locator('#tb-badge')).toHaveText('4 hồ sơ');
    });
  }
});

test('a new case while a search is set is opened but listed only when the search lets it through', async ({ page }) => {
  await openApp(page, CASES);
  await page.locator('#srch').fill('hoa sen');
  await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
  expect(await listedIds(page)).toEqual([1]);
  await expect(page.locator('#tb-badge')).toHaveText('5 hồ sơ');
  await expect(page.locator('#main')).toContainText('(Hồ sơ mới)');
  await expect(page.locator('#srch')).toHaveValue('hoa sen');
  await page.locator('#srch').fill('');
  expect(await listedIds(page)).toEqual([5, 4, 3, 2, 1]);
  await expect(page.locator('#hs-list .hi.active')).toHaveCount(1);
});

test('the open case hidden by the search stays in the case view with no row highlighted', async ({ page }) => {
  await openApp(page, CASES);
  await page.locator('#hs-list .hi', { hasText: 'Hoa Sen' }).click();
  await expect(page.locator('#hs-list .hi.active')).toHaveText(/Hoa Sen/);
  await page.locator('#srch').fill('sông');
  await expect(page.locator('#hs-list .hi.active')).toHaveCount(0);
  await expect(page.locator('#main')).toContainText('Công ty TNHH Hoa Sen');
});

test('list rows: unnamed case, unlabelled type, step label and decision number', async ({ page }) => {
  await openApp(page, register(
    caseRecord(1, { ten_dn: '', mst: '', _buoc_hien: 0 }),
    caseRecord(2, { ten_dn: 'X', loai_kt: 'dac_biet', _buoc_hien: 3, mst: '0101', so_qd_kt: '12/QĐ' }),
  ));
  const [row2, row1] = [page.locator('#hs-list .hi').nth(0), page.locator('#hs-list .hi').nth(1)];
  await expect(row1.locator('.hn')).toHaveText('(Chưa đặt tên)');
  await expect(row1.locator('.hn')).toHaveAttribute('title', '');
  await expect(row1.locator('.hm')).toHaveText('');
  await expect(row2.locator('.lk')).toHaveText('dac_biet');
  await expect(row2.locator('.hm')).toContainText('Bước 3');
  await expect(row2.locator('.hd')).toHaveText('0101 • 12/QĐ');
});

test('a row follows every change of what it shows, made in place between two rebuilds', async ({ page }) => {
  await openApp(page, register(
    caseRecord(1, { ten_dn: 'A', mst: '01', loai_kt: 'khac', _buoc_hien: 1, so_qd_kt: '' }),
    caseRecord(2, { ten_dn: 'B', mst: '02' }),
  ));
  const row = page.locator('#hs-list .hi[data-id="1"]');
  await expect(row).toHaveText(/A.*Khác.*Bước 1.*01/s);
  const changes = [
    { change: h => { h.ten_dn = 'A mới'; }, text: /A mới/ },
    { change: h => { h.loai_kt = 'ke_hoach'; }, text: /Kế hoạch/ },
    { change: h => { h._buoc_hien = 4; }, text: /Bước 4/ },
    { change: h => { h.mst = '0999'; }, text: /0999/ },
    { change: h => { h.so_qd_kt = '7/QĐ-OLT'; }, text: /• 7\/QĐ-OLT/ },
    // A value that is no text (from a hostile import) changed inside, not replaced.
    { change: h => { h.so_qd_kt = ['8']; }, text: /• 8/ },
    { change: h => { h.so_qd_kt[0] = '9'; }, text: /• 9/ },
  ];
  for (const c of changes) {
    await page.evaluate(fn => { new Function('h', fn)(DB.ho_so.find(x => x.id === 1)); renderList(); },
      '(' + c.change + ')(h)');
    await expect(row).toHaveText(c.text);
  }
  await page.evaluate(() => sel(1));
  await expect(row).toHaveClass(/active/);
  await page.evaluate(() => sel(2));
  await expect(row).not.toHaveClass(/active/);
});

test('a register whose search matches nothing shows an empty list and the full count', async ({ page }) => {
  await openApp(page, register(caseRecord(1), caseRecord(2), caseRecord(3)));
  await page.locator('#srch').fill('zzz');
  await expect(page.locator('#hs-list')).toBeEmpty();
  await expect(page.locator('#tb-badge')).toHaveText('3 hồ sơ');
});

test('page switching keeps the list, the open case, the search and the filter', async ({ page }) => {
  await openApp(page, CASES);
  await page.locator('#flt-loai').selectOption('ke_hoach');
  await page.locator('#srch').fill('hoa');
  await page.locator('#hs-list .hi').first().click();
  for (const p of ['tpl', 'help', 'hs']) {
    await page.locator('#nav-' + p).click();
    await expect(page.locator('.page.active')).toHaveCount(1);
    await expect(page.locator('.page.active')).toHaveId('page-' + p);
    await expect(page.locator('.tb-nav button.active')).toHaveCount(1);
    await expect(page.locator('.tb-nav button.active')).toHaveId('nav-' + p);
  }
  await expect(page.locator('#srch')).toHaveValue('hoa');
  await expect(page.locator('#flt-loai')).toHaveValue('ke_hoach');
  await expect(page.locator('#hs-list .hi.active')).toHaveCount(1);
  await expect(page.locator('#main')).toContainText('Công ty TNHH Hoa Sen');
});

test('showing the template page twice asks for it twice', async ({ page }) => {
  await openApp(page);
  await page.evaluate(() => { window.__tplRenders = 0; window.renderTplPage = () => { window.__tplRenders++; }; });
  await page.locator('#nav-tpl').click();
  await page.locator('#nav-hs').click();
  await page.locator('#nav-tpl').click();
  expect(await page.evaluate(() => window.__tplRenders)).toBe(2);
});

test.describe('menu', () => {
  const menu = '#tb-menu';
  const opener = '.tba:has-text("⋯ Thêm")';
  const rows = [
    { name: 'a click outside closes it', act: p => p.locator('h1').click(), open: false },
    { name: 'a second click on "⋯ Thêm" closes it', act: p => p.locator(opener).click(), open: false },
    { name: 'a click on its separator leaves it open', act: p => p.locator('.tb-menu-sep').click({ force: true }), open: true },
    { name: 'a click on a page button closes it and switches the page', act: p => p.locator('#nav-help').click(), open: false },
  ];
  for (const r of rows) {
    test(r.name, async ({ page }) => {
      await openApp(page);
      await page.locator(opener).click();
      await expect(page.locator(menu)).toHaveClass(/open/);
      await r.act(page);
      if (r.open) await expect(page.locator(menu)).toHaveClass(/open/);
      else await expect(page.locator(menu)).not.toHaveClass(/open/);
    });
  }

  test('"+ Hồ sơ mới" while it is open closes it and creates a case', async ({ page }) => {
    await openApp(page);
    await page.locator(opener).click();
    await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
    await expect(page.locator(menu)).not.toHaveClass(/open/);
    expect((await stored(page)).ho_so).toHaveLength(1);
  });

  test('every entry closes the menu after its action, present or not yet loaded', async ({ page }) => {
    await openApp(page);
    const errors = [];
    page.on('pageerror', err => errors.push(err.message));
    // Saving goes nowhere here: the entries' own work is other tests' business.
    await page.evaluate(() => { window.dl = () => Promise.resolve(false); });
    const entries = await page.locator('#tb-menu > button').count();
    for (let i = 0; i < entries; i++) {
      await page.locator(opener).click();
      const entry = page.locator('#tb-menu > button').nth(i);
      if ((await entry.textContent()).includes('Khôi phục') || (await entry.textContent()).includes('Nhập hồ sơ')) {
        const chooser = page.waitForEvent('filechooser');
        await entry.click();
        await chooser;
      } else {
        await entry.click();
      }
      await expect(page.locator(menu)).not.toHaveClass(/open/);
      await page.evaluate(() => closeAboutModal());
    }
    expect(errors).toEqual([]);
  });
});

test('About in a plain browser shows the browser build text', async ({ page }) => {
  await openApp(page);
  await page.locator('.tba:has-text("⋯ Thêm")').click();
  await page.locator('#tb-menu button', { hasText: 'Thông tin ứng dụng' }).click();
  await expect(page.locator('#modal-about')).toHaveClass(/open/);
  await expect(page.locator('#about-version')).toHaveText('Bản trình duyệt (chưa đóng gói)');
  await page.locator('#modal-about').click({ position: { x: 5, y: 5 } });
  await expect(page.locator('#modal-about')).toHaveClass(/open/);
  await page.locator('#modal-about button', { hasText: 'Đóng' }).click();
  await expect(page.locator('#modal-about')).not.toHaveClass(/open/);
});

test.describe('About inside the shell', () => {
  const rows = [
    { name: 'with the version answered', answer: 'ok', text: 'v1.4.2 (bản cài đặt)' },
    { name: 'after a failed version question', answer: 'fail', text: 'v? (bản cài đặt)' },
  ];
  for (const r of rows) {
    test(r.name, async ({ page }) => {
      await page.addInitScript(mode => {
        window.__SELVARO__ = {
          invoke(name) {
            if (name !== 'get_app_version') return Promise.reject('Command ' + name + ' not found');
            return mode === 'ok' ? Promise.resolve('1.4.2') : Promise.reject('boom');
          },
        };
      }, r.answer);
      await openApp(page);
      await page.evaluate(() => openAboutModal());
      await expect(page.locator('#about-version')).toHaveText(r.text);
      await expect(page.locator('#tb-badge')).toHaveText('0 hồ sơ');
    });
  }
});

test('a notification of 6000 ms followed a second later by one of 8000 ms hides five seconds after the second', async ({ page }) => {
  await page.clock.install();
  await openApp(page);
  // The installed clock flows with real time until paused.
  await page.clock.pauseAt(Date.now() + 60000);
  await page.evaluate(() => toast('một', 6000));
  await page.clock.runFor(1000);
  await page.evaluate(() => toast('<b>hai</b>', 8000));
  const box = page.locator('#toast');
  await expect(box).toHaveText('<b>hai</b>');
  await page.clock.runFor(4900);
  await expect(box).toHaveClass(/show/);
  await page.clock.runFor(200);
  await expect(box).not.toHaveClass(/show/);
});

test('e: false-like values give the empty text, markup characters are escaped once', async ({ page }) => {
  await openApp(page);
  const rows = [
    [undefined, ''], [null, ''], [0, ''], [false, ''], [NaN, ''], ['', ''],
    ['a"b<c&d>', 'a&quot;b&lt;c&amp;d&gt;'], ['&amp;', '&amp;amp;'], ["it's", "it's"], [42, '42'],
  ];
  for (const [input, out] of rows) {
    expect(await page.evaluate(v => e(v), input)).toBe(out);
  }
});

// Far from the view, groups of rows stand in at their height, their rows undisplayed or
// not parsed yet; each is drawn as the list scrolls to it, without the list changing
// its height.
test('a long list draws the rows near its view, and every other row as it scrolls to it', async ({ page }) => {
  const cases = Array.from({ length: 300 }, (_, k) =>
    caseRecord(k + 1, { ten_dn: 'Công ty TNHH Số ' + (k + 1), mst: String(300000000 + k), loai_kt: 'ke_hoach', so_qd_kt: k + '/QĐ-OLT' }));
  await openApp(page, register(...cases));
  const list = page.locator('#hs-list');
  await expect(list.locator('.hi').first()).toBeVisible();
  expect((await listedIds(page)).length).toBeLessThan(300);
  const fullHeight = () => list.evaluate(el => el.scrollHeight);
  const before = await fullHeight();
  // A view at a time, the row at the view's middle: every one is drawn, in order.
  const middles = [];
  for (let top = 0; ; ) {
    await list.evaluate((el, y) => { el.scrollTop = y; }, top);
    const id = await list.evaluate(async el => {
      for (;;) {
        const box = el.getBoundingClientRect();
        const row = document.elementFromPoint(box.left + 20, box.top + box.height / 2)?.closest('.hi');
        if (row) return Number(row.dataset.id);
        await new Promise(r => requestAnimationFrame(r));
      }
    });
    middles.push(id);
    const [scrollTop, view, height] = await list.evaluate(el => [el.scrollTop, el.clientHeight, el.scrollHeight]);
    if (scrollTop + view >= height - 1) break;
    top = scrollTop + view;
  }
  expect(middles.length).toBeGreaterThan(5);
  expect(middles).toEqual(middles.slice().sort((a, b) => b - a));
  // The observer draws the groups near the last view after the engine's next update.
  await expect.poll(() => listedIds(page)).toEqual(cases.map(c => c.id).reverse());
  expect(Math.abs(await fullHeight() - before)).toBeLessThanOrEqual(2);
  await list.evaluate(el => { el.scrollTop = el.scrollHeight; });
  await expect(list.locator('.hi').last()).toBeVisible();
  await list.locator('.hi').last().click();
  expect(await page.evaluate(() => [CID, curHS().ten_dn])).toEqual([1, 'Công ty TNHH Số 1']);
  // A keystroke rebuilds the list where the user is.
  await page.locator('#srch').fill('công ty');
  await expect(list.locator('.hi.active')).toBeVisible();
  await page.locator('#srch').fill('số 29');
  expect(await listedIds(page)).toEqual([299, 298, 297, 296, 295, 294, 293, 292, 291, 290, 29]);
});

test('a renamed case is found by its new name, not by the old one', async ({ page }) => {
  await openApp(page, CASES);
  await page.locator('#srch').fill('hoa sen');
  expect(await listedIds(page)).toEqual([1]);
  await page.evaluate(() => { CID = 1; sv('ten_dn', 'Công ty Hải Đăng'); });
  expect(await listedIds(page)).toEqual([]);
  await page.locator('#srch').fill('hải đăng');
  expect(await listedIds(page)).toEqual([1]);
});
