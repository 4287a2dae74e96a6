'use strict';
// The document service as the window keeps it, in the real window (the
// window tests' harness), five runs each:
//   - its end after a kill -9 of the window that started it, the page
//     having made an export first (a keep-alive connection open);
//   - while another program holds the service's port: from that program's
//     end to the window's own service answering, and to the message that
//     documents are back.
// Run under a display, from the repository's top folder:
//   SELVARO_TEST_BIN=BUILD/src/selvaro-test xvfb-run -a node bench/docsvc/window_bench.js
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { startApp, freePort, waitFor, servicesOn } = require('../../tests/window/harness');

const RUNS = 5;

// Gone, or ended and waiting for its parent: its sockets are closed.
function ended(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, 'latin1').includes(') Z');
  } catch (_) {
    return true;
  }
}

async function withWindow(answers, prepare, body) {
  const port = await freePort();
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'selvaro-runtime-'));
  const release = await prepare(port);
  const app = await startApp({ env: { SELVARO_TEST_API_BASE: 'http://127.0.0.1:' + port, XDG_RUNTIME_DIR: runtime },
                               answers });
  try {
    await body(app, port, release);
  } finally {
    await app.stop();
    app.removeHome();
    for (const pid of servicesOn(port)) process.kill(pid, 'SIGKILL');
    fs.rmSync(runtime, { recursive: true, force: true });
  }
}

async function endAfterKill() {
  await withWindow([], async () => null, async (app, port) => {
    const [service] = servicesOn(port);
    const status = await app.driver.executeAsyncScript(function (base, done) {
      fetch(base + '/api/export', { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ template_key: 'qd_kiem_tra', ho_so: { id: 1, ten_dn: 'Công ty TNHH Minh Phát' } }) })
        .then(r => done(r.status), e => done(String(e)));
    }, 'http://127.0.0.1:' + port);
    await new Promise(resolve => setTimeout(resolve, 300 + Math.random() * 500));
    const killed = process.hrtime.bigint();
    app.process.kill('SIGKILL');
    while (!ended(service)) await new Promise(resolve => setTimeout(resolve, 2));
    const ms = Number(process.hrtime.bigint() - killed) / 1e6;
    console.log(`kill -9 of the window (export: ${status}): the service ended ${ms.toFixed(0)} ms later`);
  });
}

async function backAfterSquatter() {
  const holder = async port => {
    const server = http.createServer((request, response) => { response.writeHead(404); response.end('not here'); });
    await new Promise(resolve => server.listen(port, '127.0.0.1', resolve));
    return () => new Promise(resolve => server.close(resolve));
  };
  await withWindow(['message Ok', 'message Ok'], holder, async (app, port, release) => {
    await waitFor(() => app.dialogsShown().length > 0, 30000, 'the message that the port is held');
    await new Promise(resolve => setTimeout(resolve, Math.random() * 500));
    await release();
    const freed = Date.now();
    await waitFor(async () => {
      try {
        return (await fetch(`http://127.0.0.1:${port}/api/service`)).status === 200;
      } catch (_) {
        return false;
      }
    }, 30000, 'the window\'s own service');
    const serving = Date.now() - freed;
    await waitFor(() => app.dialogsShown().length > 1, 30000, 'the message that documents are back');
    console.log(`port freed: the window's service answered ${serving} ms later, "back" shown after ${Date.now() - freed} ms`);
  });
}

(async () => {
  for (let i = 0; i < RUNS; ++i) await endAfterKill();
  for (let i = 0; i < RUNS; ++i) await backAfterSquatter();
})().catch(error => {
  console.error(error);
  process.exit(1);
});
