'use strict';
// The native shell in its real window: the embedded page, the native
// interface, the version command, the run key, the window's size, storage
// across a restart, the end of the process, and arguments.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { startApp, makeHome, sleep, PAGE_ORIGIN, withApp } = require('./harness');

const DIST = path.resolve(__dirname, '../../dist');

async function fetchInPage(app, address) {
  return app.driver.executeAsyncScript(function (address, done) {
    fetch(address).then(async r => done({
      status: r.status,
      type: r.headers.get('content-type'),
      allowOrigin: r.headers.get('access-control-allow-origin'),
      csp: r.headers.get('content-security-policy'),
      text: await r.text(),
    }), e => done({ error: String(e) }));
  }, address);
}

test('the page comes from the table embedded in the executable', async () => {
  await withApp({}, async app => {
    assert.equal(await app.driver.getCurrentUrl(), PAGE_ORIGIN + '/');
    const served = await fetchInPage(app, '/index.html');
    assert.equal(served.status, 200);
    assert.equal(served.type, 'text/html');
    assert.equal(served.allowOrigin, PAGE_ORIGIN);
    assert.equal(served.csp, null);
    assert.equal(served.text, fs.readFileSync(path.join(DIST, 'index.html'), 'utf8'));
    // A file the table lacks gets the page itself, typed by its bytes.
    const missing = await fetchInPage(app, '/no-such-script.js');
    assert.equal(missing.type, 'text/html');
    assert.equal(missing.text, served.text);
    const core = await fetchInPage(app, '/vendor/core.js?v=2');
    assert.equal(core.type, 'text/javascript');
    assert.equal(core.text, fs.readFileSync(path.join(DIST, 'vendor/core.js'), 'utf8'));
  });
});

test('the native interface exists before the first script of the page', async () => {
  await withApp({}, async app => {
    await app.driver.get(PAGE_ORIGIN + '/__test/first-script.html');
    const saw = await app.driver.executeScript('return window.__firstScriptSaw');
    assert.deepEqual(saw, { native: 'object', invoke: 'function', members: ['dialog', 'fs', 'process', 'updater'] });
  });
});

test('get_app_version answers 0.1.2, every time, whatever arguments the page adds', async () => {
  await withApp({}, async app => {
    for (const args of [{}, {}, { app: 'x', extra: [1, 2] }]) {
      assert.deepEqual(await app.invoke('get_app_version', args), { ok: true, value: '0.1.2' });
    }
    // Only the exact name is the command.
    for (const name of ['GET_APP_VERSION', 'get_app_version ', 'get_app_versio', 'get_app_versions']) {
      assert.deepEqual(await app.invoke(name), { ok: false, error: `Command ${name} not found` });
    }
    // A granted command that no service implements: not found, never a fake success.
    assert.deepEqual(await app.invoke('plugin:fs|read_file', { path: '/etc/hostname' }),
                     { ok: false, error: 'Command read_file not found' });
  });
});

test('a request with a wrong key gets no answer and runs nothing', async () => {
  await withApp({}, async app => {
    const stderrBefore = app.stderr();
    const outcome = await app.driver.executeAsyncScript(function (done) {
      let settled = 'pending';
      const send = key => fetch('selvaro-ipc://localhost/' + encodeURIComponent('plugin:dialog|message'), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ...(key ? { 'Selvaro-Invoke-Key': key } : {}) },
        body: JSON.stringify({ message: 'must not show', buttons: 'OkCancel' }),
      });
      Promise.race([send('0'.repeat(32)), send(null)]).then(() => { settled = 'answered'; },
                                                           () => { settled = 'failed'; });
      setTimeout(() => done(settled), 1500);
    });
    assert.equal(outcome, 'pending');
    assert.deepEqual(app.dialogsShown(), []);
    const dropped = app.stderr().slice(stderrBefore.length).split('\n').filter(l => l.includes('dropped'));
    assert.equal(dropped.length, 2, app.stderr());
    // The real key still works afterwards.
    assert.deepEqual(await app.invoke('get_app_version'), { ok: true, value: '0.1.2' });
  });
});

test('a page of another origin gets no native command at all', async () => {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!DOCTYPE html><title>elsewhere</title><p>elsewhere</p>');
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  const app = await startApp();
  try {
    await app.driver.get(`http://127.0.0.1:${server.address().port}/`);
    await app.waitForLoad();
    for (const name of ['get_app_version', 'plugin:dialog|message', 'plugin:fs|write_file', 'plugin:process|exit']) {
      assert.deepEqual(await app.invoke(name, { message: 'x', buttons: 'OkCancel' }),
                       { ok: false, error: `Command ${name} not allowed by ACL` });
    }
    assert.deepEqual(app.dialogsShown(), []);
  } finally {
    await app.stop();
    app.removeHome();
    server.close();
  }
});

test('the window opens at 1400x900 and cannot be made smaller than 1000x700', async () => {
  const app = await startApp();
  try {
    const title = await app.driver.getTitle();
    assert.ok(title.length > 0);
    const rect = await app.driver.manage().window().getRect();
    assert.equal(rect.width, 1400);
    assert.equal(rect.height, 900);
    await app.driver.manage().window().setRect({ width: 600, height: 400 });
    await sleep(300);
    const small = await app.driver.manage().window().getRect();
    assert.equal(small.width, 1000);
    assert.equal(small.height, 700);
    await app.driver.manage().window().setRect({ width: 1700, height: 1000 });
    await sleep(300);
    const large = await app.driver.manage().window().getRect();
    assert.equal(large.width, 1700);
    assert.equal(large.height, 1000);
  } finally {
    await app.stop();
    app.removeHome();
  }
});

test('closing the window ends the process with status 0, and storage survives the restart', async () => {
  const home = makeHome();
  try {
    const first = await startApp({ home });
    await first.driver.executeScript("localStorage.setItem('restart-probe', 'còn đây')");
    await first.driver.close();
    assert.deepEqual(await first.exited, { code: 0, signal: null });
    await first.stop();

    const second = await startApp({ home });
    try {
      assert.equal(await second.driver.executeScript("return localStorage.getItem('restart-probe')"), 'còn đây');
    } finally {
      await second.stop();
    }
    assert.ok(fs.existsSync(path.join(home, '.local/share/vn.dunmarrow.selvaro')));
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});

test('command-line arguments change nothing', async () => {
  await withApp({ args: ['--help', '--version', 'http://127.0.0.1:9/', '--title=Khác', '-geometry', '10x10'] }, async app => {
    assert.equal(await app.driver.getCurrentUrl(), PAGE_ORIGIN + '/');
    assert.deepEqual(await app.invoke('get_app_version'), { ok: true, value: '0.1.2' });
    const rect = await app.driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1400, 900]);
  });
});

test('the shipped build cannot be driven by automation', async () => {
  const shipped = process.env.SELVARO_BIN;
  assert.ok(shipped, 'SELVARO_BIN names the shipped executable');
  const { RunningApp } = require('./harness');
  const app = new RunningApp({ binary: path.resolve(shipped) });
  await app.launch();
  try {
    await assert.rejects(app.connect());
    assert.equal(app.alive, true, 'the application keeps running');
  } finally {
    await app.stop();
    app.removeHome();
  }
});
