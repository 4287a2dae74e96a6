'use strict';
// Closing the window through the window manager (its close button) keeps what was
// typed: the field being edited is committed and the register reaches the disk
// before the process ends. Each start checks the previous close and sets up the next.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { By, Key } = require('selenium-webdriver');
const { startApp, makeHome, sleep, waitFor, SETTLE_MS } = require('./harness');

const NAME_FIELD = 'input[placeholder="VD: Công ty TNHH ABC"]';
const TAX_CODE_FIELD = 'input[placeholder="VD: 0000123456"]';

const register = app => app.driver.executeScript('return JSON.parse(JSON.stringify(DB))');

async function openStepOne(app, id) {
  await app.driver.executeScript('sel(arguments[0])', id);
  await waitFor(async () => (await app.driver.findElements(By.css(NAME_FIELD))).length === 1, SETTLE_MS, 'the step-1 form');
}

async function closeAndWait(app) {
  await app.closeFromWindowManager();
  const exit = await app.exited;
  await app.stop();
  return exit;
}

// What the user does before the close, and what the next start must find.
const CLOSES = [
  { what: 'typed, still in the field, closed at once', field: NAME_FIELD, text: 'Công ty TNHH Ánh Dương', commit: false, delay: 0 },
  { what: 'committed, closed 0 ms later', field: TAX_CODE_FIELD, text: '0312345678', commit: true, delay: 0 },
  { what: 'committed, closed 50 ms later', field: NAME_FIELD, text: 'Công ty Cổ phần Đại Việt', commit: true, delay: 50 },
  { what: 'committed, closed 500 ms later', field: TAX_CODE_FIELD, text: '0398765432', commit: true, delay: 500 },
];

test('text typed or changed just before the window manager closes the window is there after a restart', async () => {
  const home = makeHome();
  let app = null;
  try {
    app = await startApp({ home });
    await app.driver.executeScript('newHoSo(); setLoaiKT("ke_hoach")');
    await waitFor(async () => (await register(app)).ho_so.length === 1, SETTLE_MS, 'the new case');
    for (const close of CLOSES) {
      await openStepOne(app, 1);
      const field = await app.driver.findElement(By.css(close.field));
      await field.clear();
      await field.sendKeys(close.text, ...(close.commit ? [Key.TAB] : []));
      if (close.delay) await sleep(close.delay);
      assert.deepEqual(await closeAndWait(app), { code: 0, signal: null }, close.what);

      app = await startApp({ home });
      const h = (await register(app)).ho_so[0];
      const key = close.field === NAME_FIELD ? 'ten_dn' : 'mst';
      assert.equal(h[key], close.text, close.what);
    }
  } finally {
    if (app) await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});
