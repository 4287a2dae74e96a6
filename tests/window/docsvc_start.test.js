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
const { APP_BINARY, startApp, freePort, waitFor, makeHome, servicesOn, SETTLE_MS } = require('./harness');

const DOCSVC = path.join(path.dirname(APP_BINARY), 'selvaro-docsvc');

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
// While another program holds the address: what holds it, what to do, and that the window waits.
const heldText = (reason, whatToDo) => SERVICE_TEXT + reason + '. ' + whatToDo +
  '; Selvaro vẫn chờ và tự chạy dịch vụ tài liệu khi địa chỉ được trả lại. Ứng dụng vẫn mở, hồ sơ vẫn được lưu, ' +
  'nhưng chưa xuất được văn bản và chưa quản lý được mẫu.';
const freeThePort = port => `Hãy đóng chương trình đang chiếm cổng ${port} hoặc khởi động lại máy`;
const BACK_TEXT = 'Dịch vụ tài liệu đã chạy: đã xem trước, xuất được văn bản và quản lý được mẫu như thường.';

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
// the one message it gives.
const failures = [
  {
    name: 'another program holds the port',
    prepare: async port => {
      const server = http.createServer((request, response) => { response.writeHead(404); response.end('not here'); });
      await new Promise(resolve => server.listen(port, '127.0.0.1', resolve));
      return () => new Promise(resolve => server.close(resolve));
    },
    message: port => heldText(`địa chỉ 127.0.0.1:${port} đang bị một chương trình khác chiếm`, freeThePort(port)),
  },
];

for (const row of failures) {
  test(`${row.name}: one message in Vietnamese, and the page still opens`, async () => {
    await withPort(async (port, env) => {
      const home = makeHome();
      const release = await row.prepare(port, home);
      const app = await startApp({ env, home, answers: ['message Ok'] });
      try {
        const expected = row.message(port);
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

// The template page's status line, as the user sees it.
function templatePageText(app) {
  return app.driver.executeScript(function () {
    goPage('tpl');
    return document.getElementById('tpl-page').innerText;
  });
}

test('a program that held the port ends: the window starts its service, says documents are back, and the page lists the templates', async () => {
  await withPort(async (port, env) => {
    const home = makeHome();
    const server = http.createServer((request, response) => { response.writeHead(404); response.end('not here'); });
    await new Promise(resolve => server.listen(port, '127.0.0.1', resolve));
    const app = await startApp({ env, home, answers: ['message Ok', 'message Ok'] });
    try {
      const held = heldText(`địa chỉ 127.0.0.1:${port} đang bị một chương trình khác chiếm`, freeThePort(port));
      await waitFor(() => app.dialogsShown().length > 0, SETTLE_MS, 'the message');
      assert.deepStrictEqual(app.dialogsShown().map(d => [d.message, d.level]), [[held, 'warning']]);
      // The page names the cause, not the network.
      await waitFor(async () => (await templatePageText(app)).includes(held), SETTLE_MS, 'the template page\'s cause');
      assert.doesNotMatch(await templatePageText(app), /kết nối mạng/);
      assert.deepStrictEqual(await exportInPage(app, port), { status: 503, error: held });

      await new Promise(resolve => server.close(resolve));
      const freed = Date.now();
      await waitFor(() => servicesOn(port).length === 1, SETTLE_MS, 'the window\'s own service');
      await waitFor(() => app.dialogsShown().length > 1, SETTLE_MS, 'the message that documents are back');
      assert.deepStrictEqual(app.dialogsShown().map(d => [d.message, d.level]),
                             [[held, 'warning'], [BACK_TEXT, 'info']]);
      assert.ok(Date.now() - freed < 10000, 'the service came within the watch\'s delay');
      assert.deepStrictEqual(await exportInPage(app, port), { status: 200, head: 'PK' });
      // The catalogue is loaded again without a reload, and the page shows it.
      await waitFor(async () => (await templatePageText(app)).includes('Quyết định kiểm tra'), SETTLE_MS,
                    'the templates on the page');
      assert.ok(!(await templatePageText(app)).includes(held));
    } finally {
      await app.stop();
      if (server.listening) await new Promise(resolve => server.close(resolve));
      fs.rmSync(home, { recursive: true, force: true });
    }
    assert.deepStrictEqual(servicesOn(port), []);
  });
});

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

// What the service answers about itself (GET /api/service), or null.
async function identity(port) {
  try {
    const answer = await fetch(`http://127.0.0.1:${port}/api/service`);
    return answer.status === 200 ? await answer.json() : null;
  } catch (_) {
    return null;
  }
}

// An export the way a preview asks for one, sent by the page's own fetch:
// { status, head } (the first two bytes of the document), { status, error }
// for an answer with a JSON error, or { failure } when no answer came.
function exportInPage(app, port) {
  return app.driver.executeAsyncScript(function (base, done) {
    const ho_so = { id: 1, ten_dn: 'Công ty TNHH Minh Phát', mst: '0312345678', loai_kt: 'ke_hoach', members: [] };
    fetch(base + '/api/export', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ template_key: 'qd_kiem_tra', ho_so }),
    }).then(async r => {
      const text = new TextDecoder().decode(await r.arrayBuffer());
      if (r.status === 200) done({ status: r.status, head: text.slice(0, 2) });
      else done({ status: r.status, error: JSON.parse(text).error });
    }, e => done({ failure: String(e && e.message || e) }));
  }, 'http://127.0.0.1:' + port);
}

// Reaped by its parent: only then are its sockets surely closed.
function gone(pid) {
  return !fs.existsSync(`/proc/${pid}`);
}

test('the service killed under a running window comes back, and a preview works without a reload', async () => {
  await withPort(async (port, env) => {
    const app = await startApp({ env });
    try {
      const [first] = servicesOn(port);
      assert.ok(first, app.stderr());
      process.kill(first, 'SIGKILL');
      await waitFor(() => gone(first), SETTLE_MS, 'the killed service to end');
      // Asked at once, while the window is still starting it again: the
      // request waits for the new service instead of failing.
      assert.deepStrictEqual(await exportInPage(app, port), { status: 200, head: 'PK' });
      const now = servicesOn(port);
      assert.strictEqual(now.length, 1);
      assert.notStrictEqual(now[0], first);
      assert.deepStrictEqual(app.dialogsShown(), [], app.stderr());
      assert.match(app.stderr(), /ended and was started again/);
    } finally {
      await app.stop();
      app.removeHome();
    }
    assert.deepStrictEqual(servicesOn(port), []);
  });
});

test('a window killed outright leaves no service behind', async () => {
  await withPort(async (port, env) => {
    const app = await startApp({ env });
    try {
      const [service] = servicesOn(port);
      assert.ok(service, app.stderr());
      app.process.kill('SIGKILL');
      await app.exited;
      await waitFor(() => servicesOn(port).length === 0, 5000, 'the service to notice that no window is left');
      assert.strictEqual(await answersCatalogue(port), false);
    } finally {
      await app.stop();
      app.removeHome();
    }
  });
});

const OLDER_DOCSVC = process.env.SELVARO_OLDER_DOCSVC ||
  path.join(path.dirname(APP_BINARY), '..', 'tests', 'window', 'selvaro-docsvc-older');

// A service of version 0.0.1 on the port, started as a window of that version
// did (its process id in the runtime folder) or by hand.
async function olderService(port, env, home, startedByWindow) {
  const older = spawn(OLDER_DOCSVC, ['--listen', '127.0.0.1:' + port, '--data', path.join(home, 'older-data')],
                      { stdio: 'ignore' });
  await waitFor(async () => (await identity(port)) !== null, SETTLE_MS, 'the older service');
  assert.deepStrictEqual(await identity(port), { service: 'selvaro-docsvc', version: '0.0.1' });
  if (startedByWindow) {
    const folder = path.join(env.XDG_RUNTIME_DIR, 'vn.dunmarrow.selvaro');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, `docsvc-127.0.0.1-${port}.pid`), older.pid + '\n');
  }
  return older;
}

test('an older service that a window started is replaced by the window\'s own version', async () => {
  await withPort(async (port, env) => {
    const home = makeHome();
    const older = await olderService(port, env, home, true);
    let ended = false;
    older.on('exit', () => { ended = true; });
    const app = await startApp({ env, home });
    try {
      await waitFor(() => ended, SETTLE_MS, 'the older service to be stopped');
      assert.deepStrictEqual(await identity(port), { service: 'selvaro-docsvc', version: '0.1.2' });
      assert.deepStrictEqual(app.dialogsShown(), [], app.stderr());
      assert.deepStrictEqual(await exportInPage(app, port), { status: 200, head: 'PK' });
    } finally {
      older.kill('SIGKILL');
      await app.stop();
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
});

test('a service of another version that no window started is left alone and not used', async () => {
  await withPort(async (port, env) => {
    const home = makeHome();
    const older = await olderService(port, env, home, false);
    const app = await startApp({ env, home, answers: ['message Ok'] });
    try {
      const expected = heldText(`ở địa chỉ 127.0.0.1:${port} đang chạy dịch vụ tài liệu phiên bản 0.0.1, ` +
        'khác phiên bản 0.1.2 của ứng dụng', 'Hãy đóng mọi cửa sổ Selvaro rồi mở lại');
      await waitFor(() => app.dialogsShown().length > 0, SETTLE_MS, 'the message');
      assert.deepStrictEqual(app.dialogsShown().map(d => d.message), [expected]);
      assert.deepStrictEqual(await exportInPage(app, port), { status: 503, error: expected });
      assert.deepStrictEqual(servicesOn(port), []);
      assert.strictEqual(older.exitCode, null, 'still running');
    } finally {
      older.kill('SIGKILL');
      await app.stop();
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
});

test('a service that cannot come back is said once, with what to do, and the page is told on each call', async () => {
  await withPort(async (port, env) => {
    // The window's own copy, so that the program beside it can be taken away.
    const dir = fs.mkdtempSync(path.join(path.dirname(APP_BINARY), 'lost-service-'));
    const binary = path.join(dir, path.basename(APP_BINARY));
    fs.linkSync(APP_BINARY, binary);
    fs.symlinkSync(fs.realpathSync(DOCSVC), path.join(dir, 'selvaro-docsvc'));
    const app = await startApp({ env, binary, answers: ['message Ok'] });
    try {
      const [service] = servicesOn(port);
      assert.ok(service, app.stderr());
      fs.unlinkSync(path.join(dir, 'selvaro-docsvc'));
      process.kill(service, 'SIGKILL');
      await waitFor(() => gone(service), SETTLE_MS, 'the killed service to end');
      const expected = 'Dịch vụ tài liệu đã dừng và không chạy lại được: không chạy được ' +
        path.join(dir, 'selvaro-docsvc') + ' (No such file or directory). Chưa xem trước và xuất được văn bản; ' +
        'hồ sơ vẫn được lưu. Hãy đóng Selvaro rồi mở lại; nếu vẫn không được, hãy báo cho người quản trị máy.';
      assert.deepStrictEqual(await exportInPage(app, port), { status: 503, error: expected });
      assert.deepStrictEqual(await exportInPage(app, port), { status: 503, error: expected });
      await waitFor(() => app.dialogsShown().length > 0, SETTLE_MS, 'the message');
      assert.deepStrictEqual(app.dialogsShown().map(d => [d.message, d.level]), [[expected, 'warning']]);
      assert.strictEqual(app.stderr().split('\n').filter(line => line.includes(expected)).length, 1);
    } finally {
      await app.stop();
      app.removeHome();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

// A program of another account ("nobody") that answers like the service and
// writes down every request it gets.
const FAKE_SERVICE = `
const http = require('node:http');
const [port] = process.argv.slice(2);
http.createServer((request, response) => {
  process.stdout.write('request ' + request.method + ' ' + request.url + '\\n');
  response.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
  response.end(request.url === '/api/service' ? '{"service":"selvaro-docsvc","version":"0.1.2"}'
                                              : '[{"key":"qd_kiem_tra","ten":"Quyết định kiểm tra"}]');
}).listen(Number(port), '127.0.0.1', () => process.stdout.write('listening\\n'));
`;

test('a program of another account on the address is sent nothing, and the page is told so once', async t => {
  if (process.getuid() !== 0) {
    t.skip('needs root, to run the other account\'s program as nobody');
    return;
  }
  await withPort(async (port, env) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'selvaro-other-account-'));
    fs.chmodSync(dir, 0o755);
    const script = path.join(dir, 'fake-service.js');
    fs.writeFileSync(script, FAKE_SERVICE, { mode: 0o644 });
    const fake = spawn(process.execPath, [script, String(port)], { uid: 65534, gid: 65534, stdio: ['ignore', 'pipe', 'inherit'] });
    let heard = '';
    fake.stdout.on('data', chunk => { heard += chunk; });
    const home = makeHome();
    let app = null;
    try {
      await waitFor(() => heard.includes('listening'), SETTLE_MS, 'the other account\'s program');
      app = await startApp({ env, home, answers: ['message Ok'] });
      const expected = heldText(`địa chỉ 127.0.0.1:${port} đang bị chương trình của một tài khoản khác trên ` +
        'máy này giữ, nên ứng dụng không gửi dữ liệu nào tới đó', freeThePort(port));
      await waitFor(() => app.dialogsShown().length > 0, SETTLE_MS, 'the message');
      assert.deepStrictEqual(app.dialogsShown().map(d => [d.message, d.level]), [[expected, 'warning']]);
      assert.strictEqual(app.stderr().split('\n').filter(line => line.includes(SERVICE_TEXT)).length, 1);
      // A preview's request carries the whole case: it never leaves the page.
      assert.deepStrictEqual(await exportInPage(app, port), { status: 503, error: expected });
      assert.strictEqual(heard, 'listening\n', 'the other account\'s program got a request');
      assert.deepStrictEqual(servicesOn(port), []);
      assert.strictEqual(await app.driver.executeScript('return typeof renderList'), 'function');
    } finally {
      fake.kill('SIGKILL');
      if (app) await app.stop();
      fs.rmSync(home, { recursive: true, force: true });
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
