'use strict';
// A document saved from the real window: "⬇ Tải" asks the document service across
// origins from the embedded page, the native save dialog picks the path, and the file
// there holds exactly the bytes the service sent.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startApp, makeHome, freePort, sleep, waitFor, PAGE_ORIGIN, SETTLE_MS } = require('./harness');

// The service of the same build as the application under test.
const { APP_BINARY } = require('./harness');
const DOCSVC = process.env.SELVARO_DOCSVC_BIN ||
  path.resolve(path.dirname(APP_BINARY), '..', 'docsvc', 'selvaro-docsvc');

const CASE = {
  id: 1, status: 0, loai_kt: 'ke_hoach', ket_qua: '', ten_dn: 'Công ty TNHH Sông Xanh Orlanthe',
  mst: '0101234567', created: '16/12/2026', members: [], to_giam_sat: [], dd1: {}, dd2: {},
  steps_confirmed: [], log: [{ time: '16/12/2026, 08:00:00', msg: 'Tạo hồ sơ mới' }], _buoc_hien: 1,
};

async function startDocsvc(home) {
  if (!fs.existsSync(DOCSVC)) throw new Error('selvaro-docsvc is not built: ' + DOCSVC);
  const port = await freePort();
  const data = path.join(home, 'docsvc-data');
  fs.mkdirSync(data);
  const proc = spawn(DOCSVC, ['--listen', `127.0.0.1:${port}`, '--data', data, '--allow-origin', PAGE_ORIGIN],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', c => { stderr += c; });
  const base = `http://127.0.0.1:${port}`;
  for (const deadline = Date.now() + SETTLE_MS; ;) {
    if (proc.exitCode !== null) throw new Error('selvaro-docsvc exited: ' + stderr);
    try { if ((await fetch(base + '/api/templates')).ok) break; } catch (_) { /* not yet */ }
    if (Date.now() > deadline) { proc.kill(); throw new Error('selvaro-docsvc did not answer: ' + stderr); }
    await sleep(100);
  }
  return { base, stop: () => { proc.kill('SIGTERM'); return new Promise(r => proc.once('exit', r)); } };
}

// Starts the service and the window with one plan case open; `answers` script the
// dialogs. The window is given this run's service (a free port) as its own, so the
// page's start-up catalogue load is answered by it. The export answer's bytes are kept
// as the page received them.
async function withPlanCase(answers, body) {
  const home = makeHome();
  const svc = await startDocsvc(home);
  let app = null;
  try {
    app = await startApp({ home, answers: answers(home), env: { SELVARO_TEST_API_BASE: svc.base } });
    const doc = await app.driver.executeScript(function (record) {
      const original = window.fetch.bind(window);
      window.fetch = async (url, init) => {
        const res = await original(url, init);
        if (String(url).endsWith('/api/export')) {
          window.__exported = Array.from(new Uint8Array(await res.clone().arrayBuffer()));
        }
        return res;
      };
      // What the last save dialog came to: true saved, false cancelled.
      const save = dl;
      dl = async (...args) => { const saved = await save(...args); window.__saved = saved; return saved; };
      localStorage.setItem('svo_v3', JSON.stringify({ ho_so: [record] }));
      DB = loadDB();
      sel(1);
      const first = getMauForBuoc(BUOC_DEF[0], DB.ho_so[0])[0];
      return { status: CATALOG_STATUS, error: CATALOG_ERROR, base: API_BASE, key: first && first.key, ten: first && first.ten };
    }, CASE);
    assert.equal(doc.status, 'ready', doc.error);
    assert.equal(doc.base, svc.base, 'the page calls the test\'s own service');
    assert.ok(doc.key, 'the service lists a step-1 document for a plan case');
    await body(app, doc, home);
  } finally {
    if (app) await app.stop();
    await svc.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

// The page's notification text, asked until `done` holds it. While the modal save
// dialog is up the automation may refuse a script call outright (an empty
// WebDriverError); that counts as "not yet", and the last refusal is told on time-out.
async function waitForToast(app, done) {
  let shown = '', refused = null;
  for (const deadline = Date.now() + SETTLE_MS; Date.now() < deadline; await sleep(100)) {
    try {
      shown = await app.driver.executeScript("return document.getElementById('toast').textContent");
      refused = null;
    } catch (err) {
      refused = err;
      continue;
    }
    if (done(shown)) return shown;
  }
  assert.fail(`no notification: last text "${shown}", last refusal ${refused && (refused.name + ' ' + refused.message)}, ` +
    `dialogs ${JSON.stringify(app.dialogsShown())}\n${app.stderr().slice(-2000)}`);
}

const finished = text => text.startsWith('Đã xuất') || text.startsWith('Lỗi');

const pickedPath = home => path.join(home, 'picked', 'Quyết định.docx');

// Waits until the file at `target` holds `size` bytes, asking only the file system
// (the save dialog may still be closing).
async function waitForFile(target, size) {
  await waitFor(() => fs.existsSync(target) && fs.statSync(target).size === size, SETTLE_MS,
    `a ${size}-byte file at ${target}`);
  return fs.readFileSync(target);
}

test('a document saved through the native dialog is the exact bytes of the service', async () => {
  await withPlanCase(home => [`save ${pickedPath(home)}`], async (app, doc, home) => {
    const target = pickedPath(home);
    fs.mkdirSync(path.dirname(target));
    await (await app.driver.findElement({ css: `.step-dc .btn-dl[data-key="${doc.key}"]` })).click();
    // Until the file is there the dialog may be up: only the file system is asked.
    await waitFor(() => fs.existsSync(target), SETTLE_MS, 'the saved file');
    assert.equal(await waitForToast(app, finished), 'Đã xuất: ' + doc.ten);
    const sent = Buffer.from(await app.driver.executeScript('return window.__exported'));
    assert.ok(sent.length > 0);
    const saved = await waitForFile(target, sent.length);
    assert.ok(saved.equals(sent), `saved ${saved.length} bytes, the service sent ${sent.length}`);
    assert.equal(saved.subarray(0, 2).toString('latin1'), 'PK');

    // One save dialog, suggesting the name the service sent (read across origins from
    // Content-Disposition, not the key-based default), filtered on .docx.
    const shown = app.dialogsShown();
    assert.equal(shown.length, 1, JSON.stringify(shown));
    assert.equal(shown[0].kind, 'save');
    assert.match(shown[0].defaultPath, /\.docx$/);
    assert.notEqual(shown[0].defaultPath, doc.key + '.docx');
    assert.deepEqual(shown[0].filters, [{ extensions: ['docx'], name: 'DOCX' }]);
    assert.equal(shown[0].windowTitle, 'Lưu văn bản');
    const log = await app.driver.executeScript('return DB.ho_so[0].log.map(x => x.msg)');
    assert.deepEqual(log, ['Tạo hồ sơ mới', 'Xuất: ' + doc.ten]);
  });
});

test('cancelling the save dialog tells nothing, logs nothing and writes nothing', async () => {
  await withPlanCase(() => ['save cancel'], async (app, doc, home) => {
    await app.driver.findElement({ css: `.step-dc .btn-dl[data-key="${doc.key}"]` }).click();
    await waitFor(() => app.dialogsShown().length === 1, SETTLE_MS, 'the save dialog');
    await waitFor(async () => {
      try { return await app.driver.executeScript('return window.__saved === false'); } catch (_) { return false; }
    }, SETTLE_MS, 'the page to hear the dialog was cancelled');
    const after = await app.driver.executeScript(
      "return [document.getElementById('toast').textContent, JSON.parse(localStorage.getItem('svo_v3')).ho_so[0].log.map(x => x.msg)]");
    assert.doesNotMatch(after[0], /^Đã xuất/);
    assert.deepEqual(after[1], ['Tạo hồ sơ mới']);
    assert.deepEqual(fs.readdirSync(home).filter(n => n.endsWith('.docx')), []);
  });
});

test('the preview in the window converts the service document and saves the same bytes', async () => {
  await withPlanCase(home => [`save ${path.join(home, 'preview.docx')}`], async (app, doc, home) => {
    const button = await app.driver.findElement({ css: `.step-dc .btn-view[data-key="${doc.key}"]` });
    await button.click();
    let text = '';
    for (const deadline = Date.now() + SETTLE_MS; Date.now() < deadline; await sleep(100)) {
      text = await app.driver.executeScript("return document.getElementById('preview-body').textContent");
      if (text.includes(CASE.ten_dn) || text.startsWith('Lỗi') || text.startsWith('⚠')) break;
    }
    assert.ok(text.includes(CASE.ten_dn), text.slice(0, 200));
    const sent = Buffer.from(await app.driver.executeScript('return window.__exported'));
    await (await app.driver.findElement({ css: '#preview-dl-btn2' })).click();
    const target = path.join(home, 'preview.docx');
    assert.ok((await waitForFile(target, sent.length)).equals(sent));
    await waitForToast(app, finished);
    const log = await app.driver.executeScript('return DB.ho_so[0].log.map(x => x.msg)');
    assert.deepEqual(log, ['Tạo hồ sơ mới', 'Xem trước: ' + doc.ten]);
  });
});
