'use strict';
// A change followed at once by a reload of the page (F5, location.reload) is in the
// page that comes back, and on disk: the field being edited is committed and what
// the page had not handed over to the shell yet goes over before the page goes, so
// that the next page is seeded after it.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { By } = require('selenium-webdriver');
const { startApp, makeHome, waitFor, SETTLE_MS } = require('./harness');
const { fillInWindow } = require('./register_fixture');

// The page that replaced the one marked `__beforeReload`, once it is ready.
async function reloaded(app) {
  await waitFor(() => app.driver.executeScript('return window.__beforeReload === undefined').catch(() => false),
    SETTLE_MS, 'the page to be replaced');
  await app.waitForReady();
  return app.driver.executeScript('return { count: DB.ho_so.length, name: (DB.ho_so.find(h => h.id === 1) || {}).ten_dn }');
}

const NAME_FIELD = 'input[placeholder="VD: Công ty TNHH ABC"]';

const RELOADS = [
  { what: 'one case, a committed edit, reloaded in the same turn', cases: 1, typed: false },
  { what: 'one case, text typed and still in the field, reloaded', cases: 1, typed: true },
  // The whole register is still on its way to the shell when the edit and the reload come.
  { what: 'a 1,000-case register just stored, then an edit, reloaded in the same turn', cases: 1000, typed: false },
];

for (const reload of RELOADS) {
  test(reload.what, async () => {
    const home = makeHome();
    let app = null;
    try {
      app = await startApp({ home });
      if (reload.cases === 1) await app.driver.executeScript('newHoSo(); setLoaiKT("ke_hoach")');
      const name = 'Công ty TNHH Ánh Dương ' + reload.cases;
      if (reload.cases > 1) await fillInWindow(app, reload.cases);
      if (reload.typed) {
        await app.driver.executeScript('sel(1)');
        await waitFor(async () => (await app.driver.findElements(By.css(NAME_FIELD))).length === 1, SETTLE_MS, 'the step-1 form');
        await app.driver.findElement(By.css(NAME_FIELD)).sendKeys(name);
        await app.driver.executeScript('window.__beforeReload = true; location.reload()');
      } else {
        await app.driver.executeScript('window.__beforeReload = true; CID = 1; sv("ten_dn", arguments[0]); location.reload();', name);
      }
      assert.deepEqual(await reloaded(app), { count: reload.cases, name }, 'after the reload');

      await app.stop();
      app = await startApp({ home });
      assert.deepEqual(await app.driver.executeScript('return { count: DB.ho_so.length, name: DB.ho_so.find(h => h.id === 1).ten_dn }'),
        { count: reload.cases, name }, 'after a restart');
    } finally {
      if (app) await app.stop();
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
}
