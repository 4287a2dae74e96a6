'use strict';
// The process killed (kill -9) at random moments while a 5,000-case register is
// saved again and again, also while a start folds the journal it found into
// the full file (a second after the page has read the store), and while the
// close folds it: every save the page had heard was on disk before the kill is
// there after a restart, and no temporary file is left behind. (How far the
// disk lags behind a stream of saves is measured by bench/web/store_bench.js.)
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { fillInWindow } = require('./register_fixture');

// 30 rounds by hand (SELVARO_KILL_ROUNDS=30); the suite runs fewer to stay quick.
const ROUNDS = Number(process.env.SELVARO_KILL_ROUNDS || 10);
const storeFolder = home => path.join(home, '.local/share/vn.dunmarrow.selvaro/webkitgtk/page-storage');
const storedCount = async app => {
  const name = await app.driver.executeScript('return DB.ho_so[0].ten_dn');
  const match = /Lần (\d+)$/.exec(name);
  return match ? Number(match[1]) : 0;
};

test('kill -9 during a stream of saves loses no save that was on disk', async () => {
  const home = makeHome();
  let app = await startApp({ home });
  try {
    const filled = await fillInWindow(app, 5000);
    assert.equal(filled.saved, true);
    assert.equal(await app.driver.executeAsyncScript('window.__SELVARO_COMMIT__().then(arguments[0])'), true);
    let next = 1;
    for (let round = 0; round < ROUNDS; round++) {
      let onDisk = 0;  // the last save the page had heard was on disk, as the test last heard it
      let killed = false;
      // Up to 1.6 s after the page is ready: a start after a kill folds meanwhile.
      const delay = 150 + Math.floor(Math.random() * 1500);
      const killer = setTimeout(() => { killed = true; app.process.kill('SIGKILL'); }, delay);
      for (;; next++) {
        try {
          // A field edit as the form commits it: one case changes, the register is saved.
          onDisk = await app.driver.executeScript(
            'const n = arguments[0]; DB.ho_so[0].ten_dn = "Công ty TNHH Ánh Dương Lần " + n; saveDB();' +
            'window.__SELVARO_COMMIT__().then(written => { if (written) window.__onDisk = Math.max(window.__onDisk || 0, n); });' +
            'return window.__onDisk || 0', next);
        } catch (_) {
          break;
        }
        if (killed) break;
      }
      clearTimeout(killer);
      if (!killed) app.process.kill('SIGKILL');
      await app.exited;
      await app.stop();
      // What the killed process was writing; the next start removes it (and may
      // write a temporary file of its own while it folds).
      const interrupted = fs.readdirSync(storeFolder(home)).filter(name => name.endsWith('.tmp'));

      app = await startApp({ home });
      const count = await storedCount(app);
      assert.ok(count >= onDisk, `round ${round}: the register holds save ${count}, but save ${onDisk} was on disk before the kill`);
      assert.ok(count < next + 1, `round ${round}: save ${count} was never made`);
      assert.equal((await app.driver.executeScript('return DB.ho_so.length')), 5000, `round ${round}: every case is there`);
      const left = fs.readdirSync(storeFolder(home)).filter(name => interrupted.includes(name));
      assert.deepEqual(left, [], `round ${round}: temporary files of the killed process`);
      next = Math.max(next, count) + 1;
    }
  } finally {
    await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});

test('kill -9 while the close folds the journal loses nothing that was saved', async () => {
  const home = makeHome();
  let app = await startApp({ home });
  try {
    assert.equal((await fillInWindow(app, 5000)).saved, true);
    for (let round = 0; round < Math.max(3, ROUNDS >> 1); round++) {
      const name = 'Công ty TNHH Ánh Dương Lần ' + (round + 1);
      for (let k = 0; k < 20; k++) {
        await app.driver.executeScript('DB.ho_so[arguments[1]].ten_dn = arguments[0]; saveDB()', name, k * 97);
      }
      assert.equal(await app.driver.executeAsyncScript('window.__SELVARO_COMMIT__().then(arguments[0])'), true);
      await app.closeFromWindowManager();
      // The close folds a 5,000-case register in about a tenth of a second.
      await new Promise(resolve => setTimeout(resolve, Math.floor(Math.random() * 300)));
      app.process.kill('SIGKILL');
      await app.exited;
      await app.stop();
      const interrupted = fs.readdirSync(storeFolder(home)).filter(file => file.endsWith('.tmp'));

      app = await startApp({ home });
      const names = await app.driver.executeScript('return [DB.ho_so.length, DB.ho_so[0].ten_dn, DB.ho_so[19 * 97].ten_dn]');
      assert.deepEqual(names, [5000, name, name], `round ${round}`);
      const left = fs.readdirSync(storeFolder(home)).filter(file => interrupted.includes(file));
      assert.deepEqual(left, [], `round ${round}: temporary files of the killed process`);
    }
  } finally {
    await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});
