'use strict';
// The process killed (kill -9) at random moments while a 5,000-case register is
// saved again and again: every save whose answer came back 100 ms before the
// kill is there after a restart, and no temporary file is left behind.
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

test('kill -9 during a stream of saves loses nothing that was answered 100 ms before', async () => {
  const home = makeHome();
  let app = await startApp({ home });
  try {
    const filled = await fillInWindow(app, 5000);
    assert.equal(filled.saved, true);
    assert.equal(await app.driver.executeAsyncScript('window.__SELVARO_COMMIT__().then(arguments[0])'), true);
    let next = 1;
    for (let round = 0; round < ROUNDS; round++) {
      const answered = [];  // [save number, when its answer came back]
      let killedAt = 0;
      const delay = 150 + Math.floor(Math.random() * 700);
      const killer = setTimeout(() => { killedAt = Date.now(); app.process.kill('SIGKILL'); }, delay);
      for (;; next++) {
        try {
          // A field edit as the form commits it: one case changes, the register is saved.
          await app.driver.executeScript('DB.ho_so[0].ten_dn = "Công ty TNHH Ánh Dương Lần " + arguments[0]; saveDB()', next);
        } catch (_) {
          break;
        }
        answered.push([next, Date.now()]);
        if (killedAt) break;
      }
      clearTimeout(killer);
      if (!killedAt) { killedAt = Date.now(); app.process.kill('SIGKILL'); }
      await app.exited;
      await app.stop();
      // What the killed process was writing; the next start removes it (and may
      // write a temporary file of its own while it folds).
      const interrupted = fs.readdirSync(storeFolder(home)).filter(name => name.endsWith('.tmp'));
      const due = answered.filter(([, at]) => at <= killedAt - 100).map(([n]) => n);
      const mustHave = due.length ? due[due.length - 1] : 0;

      app = await startApp({ home });
      const count = await storedCount(app);
      assert.ok(count >= mustHave, `round ${round}: the register holds save ${count}, but save ${mustHave} was answered 100 ms before the kill`);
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
