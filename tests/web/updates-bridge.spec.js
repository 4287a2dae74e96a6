// The update bridge seen from the page: when it checks, what it asks, what it
// shows for each outcome, and which native commands it sends. The shell's
// interface is a scripted stand-in; the page's clock is Playwright's, so the
// 4 s schedule and the notification times are exact.
const { test, expect } = require('@playwright/test');

// window.__FAKE_UPDATER__ holds the answers: check (an update object, null, or
// {reject: text} / {rejectError: message}), answer (of the OK/Cancel question),
// install ('ok', 'never', or {reject: text}).
function installFakeNative() {
  const fake = window.__FAKE_UPDATER__ = { check: null, answer: 'Ok', install: 'ok', calls: [], toasts: [] };
  const answerOf = value => {
    if (value && typeof value === 'object' && 'reject' in value) return Promise.reject(value.reject);
    if (value && typeof value === 'object' && 'rejectError' in value) return Promise.reject(new Error(value.rejectError));
    return Promise.resolve(value);
  };
  window.__SELVARO__ = {
    invoke(name, args) {
      fake.calls.push({ name, args: JSON.parse(JSON.stringify(args === undefined ? null : args)) });
      switch (name) {
        case 'plugin:updater|check': return answerOf(fake.check);
        case 'plugin:dialog|message': return Promise.resolve(fake.answer);
        case 'plugin:updater|download_and_install':
          if (fake.install === 'never') return new Promise(() => {});
          return answerOf(fake.install === 'ok' ? null : fake.install);
        case 'plugin:process|restart': return Promise.resolve(null);
        default: return Promise.reject('Command ' + name + ' not found');
      }
    },
  };
}

// Every text given to the notification line, in order.
function recordToasts() {
  document.addEventListener('DOMContentLoaded', () => {
    const line = document.getElementById('toast');
    window.__TOASTS__ = [];
    new MutationObserver(() => window.__TOASTS__.push(line.textContent))
      .observe(line, { childList: true, characterData: true, subtree: true });
  });
}

const UPDATE = { rid: 7, version: '0.2.0', currentVersion: '0.1.2', date: '2026-12-16T10:00:00Z', body: 'Sửa lỗi xuất file' };
const LATEST = '✓ Bạn đang dùng bản mới nhất.';
const QUESTION_END = 'Cài đặt ngay? App sẽ khởi động lại sau khi cài xong.';

// The page's clock stands still unless a test moves it.
async function open(page, { native = true } = {}) {
  const start = new Date('2026-12-16T10:00:00Z');
  await page.clock.install({ time: start });
  await page.clock.pauseAt(new Date(start.getTime() + 1000));
  if (native) await page.addInitScript(installFakeNative);
  await page.addInitScript(recordToasts);
  await page.goto('/index.html');
  await page.waitForFunction(() => typeof window.checkForUpdate === 'function');
}

const setFake = (page, values) => page.evaluate(v => Object.assign(window.__FAKE_UPDATER__, v), values);
const updaterCalls = page => page.evaluate(() =>
  window.__FAKE_UPDATER__.calls.filter(c => !c.name.startsWith('get_app_version')));
const toasts = page => page.evaluate(() => window.__TOASTS__);
const runCheck = (page, silent) => page.evaluate(s => window.checkForUpdate(s).then(v => ({ settled: true, v })), silent);

test('inside the shell one silent check runs 4000 ms after load, and shows nothing without an update', async ({ page }) => {
  await open(page);
  await page.clock.runFor(3999);
  expect(await updaterCalls(page)).toEqual([]);
  await page.clock.runFor(1);
  await expect.poll(() => updaterCalls(page)).toEqual([{ name: 'plugin:updater|check', args: {} }]);
  await page.clock.runFor(60000);
  expect((await updaterCalls(page)).length).toBe(1);
  expect(await toasts(page)).toEqual([]);
});

test('in a plain browser nothing is scheduled and the menu check says why', async ({ page }) => {
  await open(page, { native: false });
  // A native interface that appears later would see a scheduled check.
  await page.evaluate(installFakeNative);
  await page.clock.runFor(10000);
  expect(await updaterCalls(page)).toEqual([]);
  await page.evaluate(() => { delete window.__SELVARO__; });
  expect(await runCheck(page, true)).toEqual({ settled: true });
  expect(await toasts(page)).toEqual([]);
  await runCheck(page, false);
  expect(await toasts(page)).toEqual(['Tính năng cập nhật chỉ có ở bản cài đặt, không dùng được khi mở bằng trình duyệt.']);
});

test('outcomes of a check that ends before the question', async ({ page }) => {
  await open(page);
  const rows = [
    // [feed answer, silent, shown]
    [null, false, [LATEST]],
    [null, true, []],
    [{ reject: 'Could not fetch a valid release JSON from the remote' }, false,
      ['Lỗi kiểm tra cập nhật: Could not fetch a valid release JSON from the remote']],
    [{ reject: 'error sending request for url (https://x/): SSL certificate problem' }, true, []],
    [{ rejectError: 'mạng không trả lời' }, false, ['Lỗi kiểm tra cập nhật: mạng không trả lời']],
  ];
  for (const [answer, silent, shown] of rows) {
    await page.evaluate(() => { window.__TOASTS__ = []; window.__FAKE_UPDATER__.calls = []; });
    await setFake(page, { check: answer });
    expect(await runCheck(page, silent), JSON.stringify(answer)).toEqual({ settled: true });
    expect(await toasts(page), JSON.stringify([answer, silent])).toEqual(shown);
    expect((await updaterCalls(page)).map(c => c.name)).toEqual(['plugin:updater|check']);
  }
});

test('failures go to the console with the bridge\'s tag, in both modes', async ({ page }) => {
  const lines = [];
  page.on('console', m => { if (m.type() === 'error') lines.push(m.text()); });
  await open(page);
  await setFake(page, { check: { reject: 'None of the fallback platforms were found' } });
  await runCheck(page, true);
  await runCheck(page, false);
  const tagged = lines.filter(l => l.startsWith('[checkForUpdate]'));
  expect(tagged.length).toBe(2);
  expect(tagged[0]).toContain('None of the fallback platforms were found');
});

test('the question carries the version, the notes when there are any, and the closing line', async ({ page }) => {
  await open(page);
  const rows = [
    ['Sửa lỗi xuất file', 'Có bản cập nhật mới: 0.2.0\n\nSửa lỗi xuất file\n\n' + QUESTION_END],
    ['', 'Có bản cập nhật mới: 0.2.0\n\n' + QUESTION_END],
    [null, 'Có bản cập nhật mới: 0.2.0\n\n' + QUESTION_END],
    ['dòng 1\ndòng 2', 'Có bản cập nhật mới: 0.2.0\n\ndòng 1\ndòng 2\n\n' + QUESTION_END],
  ];
  for (const [body, question] of rows) {
    await page.evaluate(() => { window.__FAKE_UPDATER__.calls = []; });
    await setFake(page, { check: Object.assign({}, UPDATE, { body }), answer: 'Cancel' });
    await runCheck(page, false);
    const asked = (await updaterCalls(page)).filter(c => c.name === 'plugin:dialog|message');
    expect(asked, JSON.stringify(body)).toEqual([{ name: 'plugin:dialog|message', args: { message: question, buttons: 'OkCancel' } }]);
  }
});

test('Cancel downloads nothing and shows nothing, silent or not', async ({ page }) => {
  await open(page);
  for (const silent of [true, false]) {
    await page.evaluate(() => { window.__TOASTS__ = []; window.__FAKE_UPDATER__.calls = []; });
    await setFake(page, { check: UPDATE, answer: 'Cancel' });
    await runCheck(page, silent);
    expect((await updaterCalls(page)).map(c => c.name)).toEqual(['plugin:updater|check', 'plugin:dialog|message']);
    expect(await toasts(page)).toEqual([]);
  }
});

test('OK downloads the update found, then restarts when the install returns', async ({ page }) => {
  await open(page);
  await setFake(page, { check: UPDATE, answer: 'Ok', install: 'ok' });
  expect(await runCheck(page, true)).toEqual({ settled: true });
  expect(await updaterCalls(page)).toEqual([
    { name: 'plugin:updater|check', args: {} },
    { name: 'plugin:dialog|message', args: { message: 'Có bản cập nhật mới: 0.2.0\n\nSửa lỗi xuất file\n\n' + QUESTION_END, buttons: 'OkCancel' } },
    { name: 'plugin:updater|download_and_install', args: { rid: 7, restartAfterInstall: true } },
    { name: 'plugin:process|restart', args: {} },
  ]);
  expect(await toasts(page)).toEqual(['⏳ Đang tải bản cập nhật 0.2.0...', '✓ Đã cài xong, đang khởi động lại...']);
});

test('the download notice stays 20000 ms while the install runs', async ({ page }) => {
  await open(page);
  await page.clock.runFor(5000);  // past the scheduled check, which finds nothing
  await setFake(page, { check: UPDATE, answer: 'Ok', install: 'never' });
  await page.evaluate(() => { window.checkForUpdate(false); });
  await expect.poll(() => toasts(page)).toEqual(['⏳ Đang tải bản cập nhật 0.2.0...']);
  const shown = () => page.evaluate(() => document.getElementById('toast').classList.contains('show'));
  await page.clock.runFor(19990);
  expect(await shown()).toBe(true);
  await page.clock.runFor(20);
  expect(await shown()).toBe(false);
  expect((await updaterCalls(page)).map(c => c.name)).not.toContain('plugin:process|restart');
});

test('a failed install is reported after the download notice only in a manual check', async ({ page }) => {
  await open(page);
  const rows = [
    [false, ['⏳ Đang tải bản cập nhật 0.2.0...', 'Lỗi kiểm tra cập nhật: the update package\'s signature is not valid']],
    [true, ['⏳ Đang tải bản cập nhật 0.2.0...']],
  ];
  for (const [silent, shown] of rows) {
    await page.evaluate(() => { window.__TOASTS__ = []; window.__FAKE_UPDATER__.calls = []; });
    await setFake(page, { check: UPDATE, answer: 'Ok', install: { reject: 'the update package\'s signature is not valid' } });
    expect(await runCheck(page, silent)).toEqual({ settled: true });
    expect(await toasts(page), String(silent)).toEqual(shown);
    expect((await updaterCalls(page)).map(c => c.name)).not.toContain('plugin:process|restart');
  }
});

test('the menu entry runs a manual check', async ({ page }) => {
  await open(page);
  await setFake(page, { check: null });
  await page.evaluate(() => toggleTbMenu());
  await page.getByRole('button', { name: '🔄 Kiểm tra cập nhật' }).click();
  await expect.poll(() => toasts(page)).toEqual([LATEST]);
});
