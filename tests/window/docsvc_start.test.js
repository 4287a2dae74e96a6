'use strict';
// The document service starts with the window: the test build takes the
// service's address from SELVARO_TEST_API_BASE (a free port for each test),
// as the shipped program takes its build setting. Windows of one user share
// the runtime folder, where the service's lock and process-id files live.
const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { APP_BINARY, startApp, freePort, waitFor, makeHome, SETTLE_MS } = require('./harness');

const DOCSVC = path.join(path.dirname(APP_BINARY), 'selvaro-docsvc');

// Processes of selvaro-docsvc listening on `port` (whoever started them).
function servicesOn(port) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter(name => /^\d+$/.test(name))) {
    let cmdline = '';
    try { cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1'); } catch (_) { continue; }
    const args = cmdline.split('\0');
    if (path.basename(args[0]) === 'selvaro-docsvc' && args.includes('127.0.0.1:' + port)) found.push(Number(pid));
  }
  return found;
}

async function answersCatalogue(port) {
  try {
    const answer = await fetch(`http://127.0.0.1:${port}/api/templates`);
    return answer.status === 200 && Array.isArray(await answer.json());
  } catch (_) {
    return false;
  }
}

async function withPort(body) {
  const port = await freePort();
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'selvaro-runtime-'));
  const env = { SELVARO_TEST_API_BASE: 'http://127.0.0.1:' + port, XDG_RUNTIME_DIR: runtime };
  try {
    await body(port, env);
  } finally {
    for (const pid of servicesOn(port)) process.kill(pid, 'SIGKILL');
    fs.rmSync(runtime, { recursive: true, force: true });
  }
}

const SERVICE_TEXT = 'Không khởi động được dịch vụ tài liệu: ';
const STILL_OPENS = '. Ứng dụng vẫn mở, nhưng chưa xuất được văn bản và chưa quản lý được mẫu.';

test('the first window starts the service, a second uses it, and the last one to end stops it', async () => {
  await withPort(async (port, env) => {
    const first = await startApp({ env });
    let second = null;
    try {
      assert.ok(await answersCatalogue(port), 'the service answers once the page has loaded');
      assert.strictEqual(servicesOn(port).length, 1);
      assert.match(first.stderr(),
        new RegExp(`data in ${first.home.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/\\.local/share/vn\\.dunmarrow\\.selvaro-docsvc`));

      second = await startApp({ env });
      assert.strictEqual(servicesOn(port).length, 1, 'no second service for a second window');
      assert.doesNotMatch(second.stderr(), /serving on/);

      // The first window ends normally; the second still needs the service.
      await first.invoke('plugin:process|exit', { code: 0 }).catch(() => null);
      assert.deepStrictEqual(await first.exited, { code: 0, signal: null });
      assert.ok(await answersCatalogue(port), 'the service outlives the window that started it');

      // The last window ends (SIGTERM, as at log-out) and takes the service along.
      await second.stop();
      second = null;
      assert.deepStrictEqual(servicesOn(port), []);
      assert.strictEqual(await answersCatalogue(port), false);
    } finally {
      if (second) await second.stop();
      await first.stop();
      first.removeHome();
    }
  });
});

test('two windows started at the same moment share one service and show no message', async () => {
  await withPort(async (port, env) => {
    const apps = await Promise.all([startApp({ env }), startApp({ env })]);
    try {
      assert.strictEqual(servicesOn(port).length, 1);
      assert.ok(await answersCatalogue(port));
      for (const app of apps) assert.deepStrictEqual(app.dialogsShown(), [], app.stderr());
    } finally {
      for (const app of apps) {
        await app.stop();
        app.removeHome();
      }
    }
    assert.deepStrictEqual(servicesOn(port), []);
  });
});

test('a service that already answers is used as it is and left running', async () => {
  await withPort(async (port, env) => {
    const home = makeHome();
    const own = spawn(DOCSVC, ['--listen', '127.0.0.1:' + port, '--data', path.join(home, 'data')], { stdio: 'ignore' });
    try {
      await waitFor(() => answersCatalogue(port), SETTLE_MS, 'the service started by the test');
      const app = await startApp({ env });
      assert.deepStrictEqual(servicesOn(port), [own.pid]);
      await app.stop();
      app.removeHome();
      assert.ok(await answersCatalogue(port), 'a service the window did not start stays');
    } finally {
      own.kill('SIGTERM');
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
});

// The rows: what holds the address or keeps the service from starting, and
// the reason the one message gives.
const failures = [
  {
    name: 'another program holds the port',
    prepare: async port => {
      const server = http.createServer((request, response) => { response.writeHead(404); response.end('not here'); });
      await new Promise(resolve => server.listen(port, '127.0.0.1', resolve));
      return () => new Promise(resolve => server.close(resolve));
    },
    reason: port => `địa chỉ 127.0.0.1:${port} đang bị một chương trình khác chiếm`,
  },
];

for (const row of failures) {
  test(`${row.name}: one message in Vietnamese, and the page still opens`, async () => {
    await withPort(async (port, env) => {
      const home = makeHome();
      const release = await row.prepare(port, home);
      const app = await startApp({ env, home, answers: ['message Ok'] });
      try {
        const expected = SERVICE_TEXT + row.reason(port) + STILL_OPENS;
        await waitFor(() => app.dialogsShown().length > 0, SETTLE_MS, 'the message');
        assert.deepStrictEqual(app.dialogsShown().map(d => [d.message, d.level]), [[expected, 'warning']]);
        assert.strictEqual(app.stderr().split('\n').filter(line => line.includes(SERVICE_TEXT)).length, 1);
        assert.strictEqual(await app.driver.executeScript('return typeof renderList'), 'function');
        assert.deepStrictEqual(servicesOn(port), []);
      } finally {
        await app.stop();
        await release();
        fs.rmSync(home, { recursive: true, force: true });
      }
    });
  });
}

// A data folder the service cannot use does not keep it from starting: it
// serves the standard templates alone and says so in the catalogue, so the
// window has a service and shows no message.
test('a data folder the service cannot use still gives a service with the standard templates', async () => {
  await withPort(async (port, env) => {
    const home = makeHome();
    fs.mkdirSync(path.join(home, '.local', 'share'), { recursive: true });
    fs.writeFileSync(path.join(home, '.local', 'share', 'vn.dunmarrow.selvaro-docsvc'), 'a file, not a folder');
    const app = await startApp({ env, home });
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/api/templates`);
      assert.strictEqual(answer.status, 200);
      const catalogue = await answer.json();
      assert.strictEqual(catalogue.length, 10);
      assert.ok(catalogue.every(entry => entry.mo_ta.startsWith('⚠ ')), JSON.stringify(catalogue[0]));
      assert.deepStrictEqual(app.dialogsShown(), [], app.stderr());
      assert.strictEqual(servicesOn(port).length, 1);
    } finally {
      await app.stop();
      fs.rmSync(home, { recursive: true, force: true });
    }
    assert.deepStrictEqual(servicesOn(port), []);
  });
});
