'use strict';
// The native shell in its real window: the embedded page, the native
// interface, the version command, the run key, the window's size, storage
// across a restart, the end of the process, and arguments.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startApp, makeHome, sleep, PAGE_ORIGIN, withApp, waitFor, SETTLE_MS } = require('./harness');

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

test('a request with a wrong key runs nothing, gets no answer and is dropped with its body at once', async () => {
  await withApp({}, async app => {
    const stderrBefore = app.stderr();
    const outcomes = await app.driver.executeAsyncScript(function (done) {
      // A body of 1 MB each, as a page flooding the bridge would send.
      const body = JSON.stringify({ message: 'must not show', buttons: 'OkCancel', pad: 'x'.repeat(1 << 20) });
      const send = key => fetch('selvaro-ipc://localhost/' + encodeURIComponent('plugin:dialog|message'), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ...(key ? { 'Selvaro-Invoke-Key': key } : {}) },
        body,
      }).then(r => 'answered ' + r.status, () => 'failed load');
      const timeout = new Promise(resolve => setTimeout(() => resolve('still held'), 10000));
      Promise.all([send('0'.repeat(32)), send(null)].map(p => Promise.race([p, timeout]))).then(done);
    });
    // Not held open: the load fails at once, with no answer from the bridge.
    assert.deepEqual(outcomes, ['failed load', 'failed load']);
    assert.deepEqual(app.dialogsShown(), []);
    const dropped = app.stderr().slice(stderrBefore.length).split('\n').filter(l => l.includes('dropped'));
    assert.equal(dropped.length, 2, app.stderr());
    // The real key still works afterwards.
    assert.deepEqual(await app.invoke('get_app_version'), { ok: true, value: '0.1.2' });
  });
});

test('a page script that traps objects and methods never sees the run key of a command', async () => {
  await withApp({}, async app => {
    const written = path.join(app.home, '.local/share/vn.dunmarrow.selvaro/trap-check.txt');
    const outcome = await app.driver.executeAsyncScript(function (written, done) {
      const KEY = 'Selvaro-Invoke-Key';
      const seen = [];
      // Looked up without touching the traps below.
      const own = (value, name) => (Object.getOwnPropertyDescriptor(value, name) || {}).value;
      const carries = value => value !== null && typeof value === 'object' &&
        (Object.getOwnPropertyDescriptor(value, KEY) !== undefined ||
         (value instanceof Headers && Headers.prototype.has.call(value, KEY)));
      const holdsKey = value => value !== null && typeof value === 'object' &&
        (carries(value) || carries(own(value, 'headers')));
      const undo = [];
      const trap = (target, name, descriptor) => {
        const before = Object.getOwnPropertyDescriptor(target, name);
        Object.defineProperty(target, name, { configurable: true, ...descriptor });
        undo.push(() => before ? Object.defineProperty(target, name, before) : delete target[name]);
      };
      // A setter for the header's name, and getters for every member fetch
      // looks up on its options, all on Object.prototype.
      trap(Object.prototype, KEY, { set(value) { seen.push('setter: ' + value); } });
      for (const member of ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method',
                            'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window']) {
        trap(Object.prototype, member, { get() { if (holdsKey(this)) seen.push('getter ' + member); return undefined; } });
      }
      // Replaced methods that would receive the headers or the options.
      const wrap = (target, name) => {
        const original = target[name];
        trap(target, name, { writable: true, value: function (...args) {
          if (holdsKey(this) || args.some(holdsKey) || args.includes(KEY)) seen.push('method ' + String(name));
          return original.apply(this, args);
        } });
      };
      wrap(Headers.prototype, 'set');
      wrap(Headers.prototype, 'append');
      wrap(Headers.prototype, Symbol.iterator);
      wrap(Array.prototype, Symbol.iterator);
      wrap(Promise.prototype, 'then');
      wrap(window, 'fetch');
      wrap(Object, 'defineProperty');
      wrap(JSON, 'stringify');
      const native = window.__SELVARO__;
      Promise.all([
        native.invoke('get_app_version'),
        native.fs.writeFile(written, new TextEncoder().encode('bẫy'), {}),
      ]).then(answers => ({ answers }), failure => ({ failure: String(failure) })).then(result => {
        for (const restore of undo.reverse()) restore();
        done({ ...result, seen });
      });
    }, written);
    assert.deepEqual(outcome, { answers: ['0.1.2', null], seen: [] });
    assert.equal(fs.readFileSync(written, 'utf8'), 'bẫy');
  });
});

// A web server that counts its requests, and a home whose desktop default
// browser is a script that writes down the address it was given.
async function remoteSite() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!DOCTYPE html><title>elsewhere</title><p>elsewhere</p>');
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, requests, close: () => server.close() };
}

function homeWithBrowser() {
  const home = makeHome();
  const opened = path.join(home, 'browser-opened.txt');
  const applications = path.join(home, '.local/share/applications');
  fs.mkdirSync(applications, { recursive: true });
  const browser = path.join(home, 'test-browser.sh');
  fs.writeFileSync(browser, `#!/bin/sh\nprintf '%s' "$1" > '${opened}.tmp' && mv '${opened}.tmp' '${opened}'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(applications, 'selvaro-test-browser.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Test browser', `Exec=${browser} %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;', ''].join('\n'));
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  fs.writeFileSync(path.join(home, '.config/mimeapps.list'), ['[Default Applications]',
    'x-scheme-handler/http=selvaro-test-browser.desktop',
    'x-scheme-handler/https=selvaro-test-browser.desktop', ''].join('\n'));
  return { home, opened };
}

test('a web link opens in the default browser and the window stays on the application', async () => {
  const site = await remoteSite();
  const { home, opened } = homeWithBrowser();
  const app = await startApp({ home });
  try {
    await app.driver.executeScript(function (url) {
      const link = document.createElement('a');
      link.id = 'web-link';
      link.href = url + 'van-ban.html';
      link.textContent = 'Văn bản pháp luật';
      link.style.cssText = 'position:fixed;top:10px;left:10px;z-index:99999;font-size:30px;background:#fff';
      document.body.appendChild(link);
    }, site.url);
    await app.driver.findElement({ id: 'web-link' }).click();
    await waitFor(() => fs.existsSync(opened) && fs.readFileSync(opened, 'utf8') !== '', SETTLE_MS, 'the browser to be started');
    assert.equal(fs.readFileSync(opened, 'utf8'), site.url + 'van-ban.html');
    await sleep(500);
    assert.equal(await app.driver.getCurrentUrl(), PAGE_ORIGIN + '/');
    assert.deepEqual(site.requests, [], 'the window itself never asked the web site');
    assert.deepEqual(await app.invoke('get_app_version'), { ok: true, value: '0.1.2' });
  } finally {
    await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
    site.close();
  }
});

test('no script, redirect or new window takes the window to another origin', async () => {
  const site = await remoteSite();
  const { home, opened } = homeWithBrowser();
  const app = await startApp({ home });
  try {
    const attempts = [
      url => { window.location.href = url + 'script'; },
      url => { window.open(url + 'window', '_blank'); },
      url => { const f = document.createElement('form'); f.action = url + 'form'; f.method = 'get';
               document.body.appendChild(f); f.submit(); },
    ];
    for (const attempt of attempts) {
      await app.driver.executeScript(`(${attempt.toString()})(arguments[0])`, site.url);
      await sleep(500);
      assert.equal(await app.driver.getCurrentUrl(), PAGE_ORIGIN + '/', attempt.toString());
    }
    assert.deepEqual(site.requests, []);
    assert.ok(!fs.existsSync(opened), 'nothing but a followed link opens the browser');
    assert.deepEqual(await app.invoke('get_app_version'), { ok: true, value: '0.1.2' });
  } finally {
    await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
    site.close();
  }
});

test('the window opens at 1400x900 and cannot be made smaller than 1000x700', async () => {
  const app = await startApp();
  try {
    // The window's own title, as the desktop shows it (not the document's).
    // xdotool walks the window tree; a window that goes during the walk fails it
    // (BadWindow), so the walk is repeated until the title is found.
    let titles = [];
    await waitFor(() => {
      try {
        titles = execFileSync('xdotool', ['search', '--pid', String(app.process.pid)], { encoding: 'utf8', stdio: 'pipe' })
          .split('\n').filter(Boolean)
          .map(id => execFileSync('xdotool', ['getwindowname', id], { encoding: 'utf8', stdio: 'pipe' }).trim());
      } catch (_) {
        return false;
      }
      return titles.includes('Selvaro');
    }, SETTLE_MS, 'a window titled Selvaro');
    const rect = await app.driver.manage().window().getRect();
    assert.equal(rect.width, 1400);
    assert.equal(rect.height, 900);
    const resized = async size => {
      const before = await app.driver.manage().window().getRect();
      await app.driver.manage().window().setRect(size);
      let after = before;
      await waitFor(async () => {
        after = await app.driver.manage().window().getRect();
        return after.width !== before.width || after.height !== before.height;
      }, SETTLE_MS, 'the window to take a new size');
      return after;
    };
    const small = await resized({ width: 600, height: 400 });
    assert.equal(small.width, 1000);
    assert.equal(small.height, 700);
    const large = await resized({ width: 1700, height: 1000 });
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
