'use strict';
// The register's room in the real window: 5,000 realistic cases are stored and come
// back whole after a restart; a register left in the engine's own storage by an
// earlier version loads unchanged; a register beyond the room is refused as the
// engine refused it, and the stored one stays.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const { startApp, makeHome, waitFor, SETTLE_MS } = require('./harness');
const { fillInWindow } = require('./register_fixture');

const STORE_FOLDER = home => path.join(home, '.local/share/vn.dunmarrow.selvaro/webkitgtk/page-storage');
const HISTORY_FILE = home => path.join(STORE_FOLDER(home), 'store-history.json');
const storeFiles = home => (fs.existsSync(STORE_FOLDER(home)) ? fs.readdirSync(STORE_FOLDER(home)) : [])
  .filter(name => name.startsWith('local-storage.'));

// Length and a 32-bit FNV-1a digest of the stored register, computed in the page so
// that megabytes need not cross the driver.
function storedDigest() {
  const text = localStorage.getItem('svo_v3');
  if (text === null) return null;
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return { length: text.length, hash, cases: DB.ho_so.length, whole: JSON.stringify(DB) === text };
}

async function closeFromWindowManager(app) {
  await app.closeFromWindowManager();
  assert.deepEqual(await app.exited, { code: 0, signal: null });
  await app.stop();
}

test('a register of 5,000 realistic cases is stored and read back whole after a restart', async t => {
  const home = makeHome();
  try {
    const app = await startApp({ home });
    const filled = await fillInWindow(app, 5000);
    assert.equal(filled.saved, true);
    const written = await app.driver.executeScript(storedDigest);
    assert.equal(written.cases, 5000);
    assert.equal(written.whole, true);
    t.diagnostic(`5,000 cases: ${written.length} characters stored, ${Math.round(written.length / 5000)} a case`);
    await closeFromWindowManager(app);

    const again = await startApp({ home });
    try {
      assert.deepEqual(await again.driver.executeScript(storedDigest), written);
      await waitFor(async () => (await again.driver.findElement(By.id('tb-badge')).getText()) === '5000 hồ sơ', SETTLE_MS, 'the badge of the restored register');
    } finally {
      await again.stop();
    }
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});

test('a register that an earlier version left in the engine storage loads unchanged and is kept from then on', async () => {
  const home = makeHome();
  try {
    const earlier = await startApp({ home });
    // A frame of the same origin still reaches the engine's own storage, where an
    // earlier version kept the register.
    const legacy = await earlier.driver.executeAsyncScript(function (fill, done) {
      const frame = document.createElement('iframe');
      frame.onload = () => {
        const engine = frame.contentWindow.localStorage;
        const text = JSON.stringify({ ho_so: [Object.assign(newHoSoRecord(3), { ten_dn: 'Công ty TNHH Ánh Dương', mst: '0312345678' })], ghi_chu: 'từ bản sao lưu' });
        engine.setItem('svo_v3', text);
        done(text);
      };
      document.body.appendChild(frame);
    }, null);
    await closeFromWindowManager(earlier);
    assert.deepEqual(storeFiles(home), [], 'nothing was stored through the shell yet');

    for (const run of ['first start after the update', 'the start after']) {
      const app = await startApp({ home });
      try {
        const loaded = await app.driver.executeScript('return [localStorage.getItem("svo_v3"), JSON.stringify(DB)]');
        assert.deepEqual(loaded, [legacy, legacy], run);
        await waitFor(() => storeFiles(home).length > 0, SETTLE_MS, 'the shell store files');
      } finally {
        await closeFromWindowManager(app);
      }
    }
    // Taken over once, and the store records it.
    assert.equal(JSON.parse(fs.readFileSync(HISTORY_FILE(home), 'utf8')).engine_storage_adopted, 1);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});

test('a register beyond the storage room is refused, the page says so, and the stored register stays', async () => {
  const home = makeHome();
  try {
    const app = await startApp({ home });
    try {
      await fillInWindow(app, 20);
      const before = await app.driver.executeScript(storedDigest);
      const refused = await app.driver.executeScript(function () {
        DB.ho_so[0].noi_dung_kt = 'Noi dung. '.repeat(7 * 1024 * 1024);
        return saveDB();
      });
      assert.equal(refused, false);
      const [shown, warning] = await app.driver.executeScript('return [document.getElementById("toast").textContent, STORE_FAILED_MSG]');
      assert.equal(shown, warning);
      const after = await app.driver.executeScript(storedDigest);
      assert.deepEqual([after.length, after.hash], [before.length, before.hash]);
    } finally {
      await closeFromWindowManager(app);
    }
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
