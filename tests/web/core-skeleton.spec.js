// The page frame: the document converter's loader with its pinned public fallback,
// the containers other views rely on, the script order, and inline handlers that all
// reach a function once the scripts have run.
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const { test, expect } = require('@playwright/test');

const MAMMOTH = fs.readFileSync(path.resolve(__dirname, '../../node_modules/mammoth/mammoth.browser.min.js'));
const CDN = /^https:\/\/cdn\.jsdelivr\.net\/npm\/mammoth@1\.6\.0\/mammoth\.browser\.min\.js$/;
const CORS = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/javascript' };

async function loadWith(page, { embedded, cdn }) {
  const seen = { cdn: 0 };
  const warnings = [];
  page.on('console', m => { if (m.type() === 'warning') warnings.push(m.text()); });
  await page.route(/^http:\/\/127\.0\.0\.1:47821\//, route => route.abort());
  if (!embedded) await page.route(/\/mammoth\.browser\.min\.js$/, route => route.fulfill({ status: 404, body: 'no' }));
  await page.route(CDN, route => {
    seen.cdn++;
    if (cdn === 'abort') return route.abort();
    const body = cdn === 'tampered' ? Buffer.concat([MAMMOTH, Buffer.from('\n;window.__tampered=1;')]) : MAMMOTH;
    return route.fulfill({ status: 200, headers: CORS, body });
  });
  await page.goto('/index.html');
  return { seen, warnings };
}

test('the pinned digest is that of the published 1.6.0 browser build', async () => {
  const html = fs.readFileSync(path.resolve(__dirname, '../../dist/index.html'), 'utf8');
  const pinned = /integrity = '(sha384-[^']+)'/.exec(html)[1];
  const pkg = require('../../node_modules/mammoth/package.json');
  expect(pkg.version).toBe('1.6.0');
  expect(pinned).toBe('sha384-' + crypto.createHash('sha384').update(MAMMOTH).digest('base64'));
});

test.describe('document converter loader', () => {
  const rows = [
    { name: 'with the embedded file the public copy is never asked for', embedded: true, cdn: 'good', requests: 0, loaded: true, warned: false },
    { name: 'without it the matching public copy is asked for once and runs', embedded: false, cdn: 'good', requests: 1, loaded: true, warned: false },
    { name: 'a public copy that does not match the digest is not run', embedded: false, cdn: 'tampered', requests: 1, loaded: false, warned: true },
    { name: 'a public copy that fails to load leaves a console warning only', embedded: false, cdn: 'abort', requests: 1, loaded: false, warned: true },
  ];
  for (const r of rows) {
    test(r.name, async ({ page }) => {
      const { seen, warnings } = await loadWith(page, r);
      if (r.loaded) await page.waitForFunction(() => typeof mammoth !== 'undefined' && typeof mammoth.convertToHtml === 'function');
      else await expect.poll(() => warnings.includes('Không tải được mammoth.js')).toBe(true);
      expect(seen.cdn).toBe(r.requests);
      expect(await page.evaluate(() => [typeof mammoth !== 'undefined', window.__tampered === 1])).toEqual([r.loaded, false]);
      expect(warnings.includes('Không tải được mammoth.js')).toBe(r.warned);
      // The page works on either way.
      await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
      await expect(page.locator('#tb-badge')).toHaveText('1 hồ sơ');
    });
  }
});

test('the frame holds the containers and fixed texts the views rely on', async ({ page }) => {
  await loadWith(page, { embedded: true });
  const rows = [
    ['title', null, 'Selvaro — Thuế Thành phố Orlanthe'],
    ['.topbar h1', 1, '📋 Selvaro — Phòng Selvaro số 1, Thuế Thành phố Orlanthe'],
    ['.page', 3, null],
    ['.tb-nav button', 3, null],
    ['#tb-menu > *', 7, null],
    ['#tb-menu > .tb-menu-sep', 1, null],
    ['#flt-loai option', 4, null],
    ['#ac-buoc option', 6, null],
    ['#about-version', 1, '—'],
    ['#preview-body .preview-loading', 1, '⏳ Đang tải...'],
    ['#tpl-page.fp', 1, ''],
    ['#help-page.fp', 1, ''],
    ['#toast.toast', 1, ''],
    ['.ac-loai-cu-the', 3, null],
  ];
  for (const [selector, count, text] of rows) {
    if (selector === 'title') { expect(await page.title()).toBe(text); continue; }
    await expect(page.locator(selector), selector).toHaveCount(count);
    if (text !== null) await expect(page.locator(selector), selector).toHaveText(text);
  }
  expect(await page.locator('#tb-menu > button').allInnerTexts()).toEqual([
    '📊 Xuất Excel', '💾 Backup', '📂 Khôi phục', '📥 Nhập hồ sơ', '🔄 Kiểm tra cập nhật', 'ℹ️ Thông tin ứng dụng',
  ]);
  expect(await page.locator('#flt-loai option').evaluateAll(o => o.map(x => [x.value, x.textContent]))).toEqual([
    ['', 'Mọi loại KT'], ['ke_hoach', 'Kế hoạch'], ['truoc_hoan', 'Trước hoàn'], ['khac', 'Khác'],
  ]);
  const scripts = await page.locator('body > script').evaluateAll(s => s.map(x => [x.getAttribute('src'), x.type || 'classic']));
  expect(scripts).toEqual([
    ['templates.js?v=1.1', 'classic'], ['app.js', 'classic'], ['updater-bridge.js', 'module'], ['save-bridge.js', 'module'],
  ]);
  for (const id of ['add-custom-error', 'ac-kq-wrap', 'imp', 'imp-hs']) await expect(page.locator('#' + id)).toBeHidden();
  // No sidebar image is set, so its slot is hidden.
  await expect(page.locator('.sb-qr')).toBeHidden();
});

test('every inline handler of the frame reaches a function', async ({ page }) => {
  await loadWith(page, { embedded: true });
  await page.waitForLoadState('load');
  const { called, missing } = await page.evaluate(() => {
    const called = new Set();
    // Every call of a bare name, wherever it stands: also after a guard such as
    // "if(typeof f==='function')f()", which would hide a missing function.
    for (const el of document.querySelectorAll('body *')) {
      for (const a of el.getAttributeNames().filter(n => n.startsWith('on'))) {
        for (const m of el.getAttribute(a).matchAll(/(?<![\w$.])([A-Za-z_$][\w$]*)\s*\(/g)) called.add(m[1]);
      }
    }
    const builtIn = new Set(['if']);
    const names = [...called].filter(n => !builtIn.has(n));
    return { called: names, missing: names.filter(n => typeof window[n] !== 'function') };
  });
  expect(called).toEqual(expect.arrayContaining(['exportExcel', 'exportBackup', 'checkForUpdate', 'importBackup', 'importHS']));
  expect(missing).toEqual([]);
});

test('the two restore pickers open from the menu and hand the chosen file to their handlers', async ({ page }) => {
  await loadWith(page, { embedded: true });
  await page.evaluate(() => {
    window.__got = [];
    window.importBackup = input => window.__got.push(['backup', input.id, input.files[0].name]);
    window.importHS = input => window.__got.push(['hs', input.id, input.files[0].name]);
  });
  for (const [entry, file] of [['📂 Khôi phục', 'backup.json'], ['📥 Nhập hồ sơ', 'hoso.json']]) {
    await page.locator('.tba', { hasText: '⋯ Thêm' }).click();
    const chooser = page.waitForEvent('filechooser');
    await page.locator('#tb-menu button', { hasText: entry }).click();
    await (await chooser).setFiles({ name: file, mimeType: 'application/json', buffer: Buffer.from('{}') });
  }
  expect(await page.evaluate(() => window.__got)).toEqual([['backup', 'imp', 'backup.json'], ['hs', 'imp-hs', 'hoso.json']]);
});
