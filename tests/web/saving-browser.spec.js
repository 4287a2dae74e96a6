// dl in a plain browser: the save picker when there is one, the download link otherwise.
const fs = require('fs');
const { test, expect } = require('@playwright/test');
const { installFakePicker, removePicker, recordToasts, toastsShown, clearToasts, shownToast } = require('./saving-fakes');

const DOCX_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

test.describe('with a save picker', () => {
  test.beforeEach(async ({ page }) => {
    await page.addInitScript(installFakePicker);
    await page.addInitScript(recordToasts);
    await page.goto('/index.html');
  });

  const picks = page => page.evaluate(() => window.__FAKE_PICKER__.picks);

  test('only a .docx name is offered as a Word Document; the file gets the blob', async ({ page }) => {
    const rows = [
      ['Quyết định kiểm tra.docx', [{ description: 'Word Document', accept: { [DOCX_TYPE]: ['.docx'] } }]],
      ['backup_svo_2026-01-02.json', undefined],
      ['DanhSach_KiemTra_2026-01-02.xls', undefined],
      ['BIEN_BAN.DOCX', undefined],
    ];
    for (const [name, types] of rows) {
      await clearToasts(page);
      await page.evaluate(n => { window.__FAKE_PICKER__.picks = []; dl(new Blob(['nội dung ' + n]), n); }, name);
      await expect.poll(() => shownToast(page), name).toBe('Đã lưu: ' + name);
      const [pick] = await picks(page);
      expect(pick.opts.suggestedName).toBe(name);
      expect(pick.opts.types, name).toEqual(types);
      expect(Buffer.from(pick.bytes).toString('utf8')).toBe('nội dung ' + name);
      expect(pick.closed).toBe(true);
    }
  });

  test('a cancelled picker shows nothing and downloads nothing', async ({ page }) => {
    let downloads = 0;
    page.on('download', () => { downloads++; });
    await page.evaluate(() => { window.__FAKE_PICKER__.mode = 'abort'; dl(new Blob(['x']), 'a.json'); });
    await expect.poll(async () => (await picks(page)).length).toBe(1);
    await page.waitForTimeout(300);
    expect(await toastsShown(page)).toEqual([]);
    expect(downloads).toBe(0);
  });

  test('a picker that fails otherwise falls back to the download link, silently', async ({ page }) => {
    await page.evaluate(() => { window.__FAKE_PICKER__.mode = 'refuse'; });
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate(() => dl(new Blob(['{"a":1}']), 'backup_svo_2026-01-02.json')),
    ]);
    expect(download.suggestedFilename()).toBe('backup_svo_2026-01-02.json');
    expect(fs.readFileSync(await download.path(), 'utf8')).toBe('{"a":1}');
    expect(await toastsShown(page)).toEqual([]);
  });
});

test.describe('without a save picker', () => {
  test.beforeEach(async ({ page }) => {
    await page.addInitScript(removePicker);
    await page.addInitScript(recordToasts);
    await page.addInitScript(() => {
      // Remember the object URLs the page makes, to see when they stop working.
      const create = URL.createObjectURL;
      window.__URLS__ = [];
      URL.createObjectURL = b => { const u = create.call(URL, b); window.__URLS__.push(u); return u; };
    });
    await page.goto('/index.html');
  });

  test('the file downloads under the name, and its URL lives 10 seconds', async ({ page }) => {
    // A paused clock: only runFor moves the page's timers, not the real time the download takes.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60000);
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate(() => dl(new Blob(['Hồ sơ']), 'HoSo_Công ty Bình Minh_2026-01-02.json')),
    ]);
    expect(download.suggestedFilename()).toBe('HoSo_Công ty Bình Minh_2026-01-02.json');
    expect(fs.readFileSync(await download.path(), 'utf8')).toBe('Hồ sơ');
    const alive = () => page.evaluate(async () => {
      try { await (await fetch(window.__URLS__[0])).text(); return true; } catch (_) { return false; }
    });
    await page.clock.runFor(9990);
    expect(await alive()).toBe(true);
    await page.clock.runFor(20);
    expect(await alive()).toBe(false);
    // The link was only a means: it leaves the document again, and no message shows.
    expect(await page.locator('body > a[download]').count()).toBe(0);
    expect(await toastsShown(page)).toEqual([]);
  });
});
