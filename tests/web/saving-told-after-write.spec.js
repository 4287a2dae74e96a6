// Every save tells its success, and the document export writes its log entry, only once
// the file is written: not while the native save dialog is still open, and never after
// a cancel. Failures of the native question and refused storage writes stay in view.
const { test, expect } = require('@playwright/test');
const { installFakeNative, recordToasts, toastsShown, clearToasts } = require('./saving-fakes');
const { caseRecord } = require('./exchange-fixtures');

const SERVICE = 'http://127.0.0.1:47821';
const DOC = { key: 'qd_kt', ten: 'Quyết định kiểm tra', buoc: 1, loai: ['tat_ca'], mo_ta: 'Mẫu 01' };
const TPL = { key: 'bb_lv', ten: 'Biên bản làm việc', buoc: 3, loai: ['tat_ca'] };

async function openNative(page) {
  await page.addInitScript(installFakeNative);
  await page.addInitScript(recordToasts);
  await page.route(SERVICE + '/**', route => {
    const url = new URL(route.request().url());
    if (url.pathname === '/api/templates') return route.fulfill({ json: [DOC, TPL] });
    const file = { status: 200, body: Buffer.from('PK bytes'), headers: { 'Access-Control-Allow-Origin': '*' } };
    if (url.pathname === '/api/export') {
      file.headers['Content-Disposition'] = 'attachment; filename="QD_KT.docx"';
      file.headers['Access-Control-Expose-Headers'] = 'Content-Disposition';
    }
    return route.fulfill(file);
  });
  await page.addInitScript(t => {
    if (!sessionStorage.getItem('seeded')) {
      localStorage.setItem('svo_v3', t);
      sessionStorage.setItem('seeded', '1');
    }
  }, JSON.stringify({ ho_so: [caseRecord(3, 'Công ty Ánh Dương', { _buoc_hien: 1 })] }));
  await page.goto('/index.html');
  await page.waitForFunction(() => typeof window.saveFileNative === 'function' && CATALOG_STATUS === 'ready');
  await page.evaluate(() => sel(3));
}

// Holds the next save dialog open until answerDialog; the fake adopts the promise.
const holdDialog = page => page.evaluate(() => {
  window.__FAKE_NATIVE__.savePath = new Promise(resolve => { window.__answerDialog = resolve; });
});
const answerDialog = (page, path) => page.evaluate(p => window.__answerDialog(p), path);
const callsOf = (page, name) => page.evaluate(n => window.__FAKE_NATIVE__.calls.filter(c => c.name === n).length, name);
// Starts an action without waiting for it: it may wait on the dialog held open.
const start = (page, fn) => page.evaluate('void (' + fn.toString() + ')()');
const logOf = page => page.evaluate(() => JSON.parse(localStorage.getItem('svo_v3')).ho_so[0].log.map(l => l.msg));

const SAVES = [
  { name: 'the case export', run: () => exportHS(), told: 'Đã xuất hồ sơ: Công ty Ánh Dương' },
  { name: 'the backup', run: () => exportBackup(), told: 'Đã xuất backup' },
  { name: 'a document', run: () => expDoc('qd_kt', 'Quyết định kiểm tra'), told: 'Đã xuất: Quyết định kiểm tra', log: 'Xuất: Quyết định kiểm tra' },
  { name: 'the spreadsheet', run: () => exportExcel(), told: 'Đã xuất 1 hồ sơ ra Excel' },
  { name: 'a template download', run: () => downloadTpl('bb_lv', 'Biên bản làm việc'), told: 'Đã tải: Biên bản làm việc' },
  {
    name: 'the preview download',
    run: async () => {
      await previewDoc('qd_kt', 'Quyết định kiểm tra');
      document.getElementById('preview-dl-btn').click();
    },
    told: 'Đã xuất: Quyết định kiểm tra',
  },
];

for (const s of SAVES) {
  test(`${s.name} is told only once the file is written`, async ({ page }) => {
    await openNative(page);
    const logBefore = await logOf(page);
    await holdDialog(page);
    await clearToasts(page);
    await start(page, s.run);
    await expect.poll(() => callsOf(page, 'plugin:dialog|save')).toBe(1);
    await page.waitForTimeout(200);
    expect(await toastsShown(page)).not.toContain(s.told);
    expect(await logOf(page)).toEqual(logBefore);

    await answerDialog(page, '/home/u/Tài liệu/file');
    await expect.poll(() => toastsShown(page)).toContain(s.told);
    expect(await callsOf(page, 'plugin:fs|write_file')).toBe(1);
    expect(await logOf(page)).toEqual(s.log ? [...logBefore, s.log] : logBefore);
  });

  test(`${s.name} cancelled says and logs nothing`, async ({ page }) => {
    await openNative(page);
    const logBefore = await logOf(page);
    await holdDialog(page);
    await start(page, s.run);
    await expect.poll(() => callsOf(page, 'plugin:dialog|save')).toBe(1);
    await clearToasts(page);
    await answerDialog(page, null);
    await page.waitForTimeout(300);
    expect(await toastsShown(page)).toEqual([]);
    expect(await callsOf(page, 'plugin:fs|write_file')).toBe(0);
    expect(await logOf(page)).toEqual(logBefore);
  });
}

test('a failed write tells the failure and no success', async ({ page }) => {
  await openNative(page);
  await page.evaluate(() => { window.__FAKE_NATIVE__.writeFailure = 'forbidden path: /etc/x.docx'; });
  const logBefore = await logOf(page);
  await clearToasts(page);
  await page.evaluate(() => expDoc('qd_kt', 'Quyết định kiểm tra'));
  await expect.poll(() => toastsShown(page)).toEqual(['Lỗi lưu file: forbidden path: /etc/x.docx']);
  expect(await logOf(page)).toEqual(logBefore);
});

test('a failing native question when changing the type shows "Lỗi: " and changes nothing', async ({ page }) => {
  await openNative(page);
  await page.evaluate(() => {
    // An answer that rejects with the command's text, as a refused command does.
    window.__FAKE_NATIVE__.answer = { then: (_, reject) => reject('Command plugin:dialog|message not allowed by ACL') };
  });
  await clearToasts(page);
  await page.evaluate(() => doiLoaiKT());
  await expect.poll(() => toastsShown(page)).toEqual(['Lỗi: Command plugin:dialog|message not allowed by ACL']);
  expect(await page.evaluate(() => DB.ho_so[0].loai_kt)).toBe('truoc_hoan');
});

// Storage that refuses the register's next write, as when its quota is spent.
const refuseWrites = page => page.evaluate(() => {
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (k, v) {
    if (this === localStorage && k === 'svo_v3') throw new DOMException('full', 'QuotaExceededError');
    return setItem.call(this, k, v);
  };
});

const REFUSED = [
  { name: 'copy', run: () => copyHS(), success: 'Đã tạo bản sao' },
  { name: 'delete', run: () => delHS(), success: 'Đã xoá' },
];
for (const r of REFUSED) {
  test(`a refused write's warning outlasts the ${r.name} notice`, async ({ page }) => {
    await openNative(page);
    await refuseWrites(page);
    await clearToasts(page);
    await page.evaluate(r.run);
    await expect.poll(() => toastsShown(page).then(t => t.at(-1) || '')).toContain('Không lưu được thay đổi');
    // Past the default 2.5 s of a success notice, the warning still stands.
    await page.waitForTimeout(3000);
    await expect(page.locator('#toast')).toHaveClass(/show/);
    await expect(page.locator('#toast')).toContainText('Không lưu được thay đổi');
    expect((await toastsShown(page)).some(t => t.startsWith(r.success))).toBe(false);
  });
}
