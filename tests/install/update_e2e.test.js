'use strict';
// The whole update path of an installation: versions 0.1.2 and 0.1.3 are
// built from this tree with a test signing key and test addresses, 0.1.2 is
// installed into a temporary prefix, the release script turns 0.1.3 into the
// signed update package and latest.json, selvaro-docsvc serves that feed over
// HTTPS with a test certificate, and the check runs in the installed window.
// The same package also updates an installed 0.1.2 Debian package through
// dpkg, in an overlay of the system (dpkg_update_in_overlay.sh).
// Both versions come from one build folder of their own (kept between runs)
// that builds only the program: the second version rebuilds only what its
// version number changes, and the service, which does not depend on the
// version, is the main build's.
const test = require('node:test');
const assert = require('node:assert');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { RunningApp, startApp, freePort, waitFor, sleep, SETTLE_MS } = require('../window/harness');

const ROOT = path.resolve(__dirname, '../..');
const BUILD = process.env.SELVARO_E2E_BUILD_DIR;
const DOCSVC = process.env.SELVARO_DOCSVC_BIN;
const TEMPLATE_KEY = 'qd_kiem_tra';

const timings = [];
function timed(what, body) {
  const started = Date.now();
  const result = body();
  timings.push(`${what}: ${((Date.now() - started) / 1000).toFixed(1)} s`);
  return result;
}
function run(program, args, options = {}) {
  return execFileSync(program, args, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20, ...options });
}
const sha256 = file => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

async function portOpen(port) {
  return new Promise(resolve => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

async function catalogue(base) {
  const answer = await fetch(base + '/api/templates');
  assert.strictEqual(answer.status, 200);
  return answer.json();
}

// selvaro-docsvc serving `feedDir` under /updates/ over HTTPS.
async function startFeed(port, feedDir, tls, dataDir) {
  const child = spawn(DOCSVC, ['--listen', '127.0.0.1:' + port, '--data', dataDir, '--updates', feedDir,
    '--tls-cert', tls.cert, '--tls-key', tls.key, '--verbose'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', chunk => { log += chunk; });
  await waitFor(() => log.includes('serving on https://') || child.exitCode !== null, SETTLE_MS, 'the feed to start');
  assert.ok(log.includes('serving on https://'), 'the feed did not start: ' + log);
  return { log: () => log, stop: () => new Promise(resolve => { child.once('exit', resolve); child.kill('SIGTERM'); }) };
}

// Rejects naming `what` when `promise` has not settled within `ms`: no step
// of this test may hang the run.
function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms / 1000} s`)), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const updateLogOf = home => path.join(home, '.local', 'state', 'vn.dunmarrow.selvaro', 'update.log');
function readUpdateLog(home) {
  try { return fs.readFileSync(updateLogOf(home), 'utf8'); } catch (_) { return '(no update log)'; }
}
const runningPid = pid => { try { return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8')); } catch (_) { return false; } };

// The window checks the feed by itself 4 s after its page has loaded; the
// tests check from the menu instead, so the feed opens only once that first
// check has met a plain listener on its port (which hangs up: the check fails
// silently) and cannot race the menu's check for the answer to the question.
async function listenForAutomaticCheck(port) {
  let knocked = false;
  const server = net.createServer(socket => { knocked = true; socket.destroy(); });
  await new Promise((resolve, reject) => { server.once('error', reject); server.listen(port, '127.0.0.1', resolve); });
  return {
    passed: () => waitFor(() => knocked, 2 * SETTLE_MS, 'the automatic update check').then(() => new Promise(resolve => server.close(resolve))),
    close: () => new Promise(resolve => server.close(() => resolve())),
  };
}

// The window the update installer started: not the test's child, so it is
// found by the process id the installer logs, and reached through the
// inspector address it inherited from the window it replaced.
async function attachRestarted(previous) {
  await waitFor(() => /started .* \(process \d+\)/.test(readUpdateLog(previous.home)), 2 * SETTLE_MS,
    'the installer to start the new version');
  const pid = Number(readUpdateLog(previous.home).match(/started .* \(process (\d+)\)/)[1]);
  const app = new RunningApp({ home: previous.home, binary: previous.binary });
  app.inspectorPort = previous.inspectorPort;
  app.pid = pid;
  Object.defineProperty(app, 'alive', { get: () => runningPid(pid), set: () => {} });
  app.process = { kill: signal => { try { process.kill(pid, signal); } catch (_) { /* gone */ } } };
  app.exited = waitFor(() => !runningPid(pid), 3 * SETTLE_MS, 'the restarted window to end').then(() => ({ code: null, signal: null }));
  app.exited.catch(() => {});
  try {
    await app.connect();
    await app.waitForReady();
  } catch (error) {
    if (app.webDriverProcess) app.webDriverProcess.kill('SIGKILL');
    throw error;
  }
  return app;
}

async function addCaseAndTemplate(app, apiBase, work) {
  await app.driver.executeScript(function () {
    const record = newHoSoRecord(Date.now());
    record.ten_dn = 'Công ty TNHH Thương mại Minh Phát';
    record.mst = '0312345678';
    DB.ho_so.push(record);
    saveDB();
  });
  // The user's own version of a standard template, as the template page uploads it.
  const standard = path.join(work, 'template.docx');
  fs.writeFileSync(standard, Buffer.from(await (await fetch(`${apiBase}/api/templates/${TEMPLATE_KEY}/download`)).arrayBuffer()));
  const form = new FormData();
  form.append('file', new Blob([fs.readFileSync(standard)]), 'QD kiem tra cua doi.docx');
  const uploaded = await fetch(`${apiBase}/api/templates/${TEMPLATE_KEY}`, { method: 'POST', body: form });
  assert.strictEqual(uploaded.status, 200, await uploaded.text());
}

let work, tls, settings, feedPort, apiPort, apiBase;

test.before(() => {
  assert.ok(BUILD && DOCSVC, 'SELVARO_E2E_BUILD_DIR and SELVARO_DOCSVC_BIN are set by ctest');
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'selvaro-e2e-'));
  fs.mkdirSync(path.join(work, 'tmp'), { mode: 0o700 });
});

// The installed windows' environment: the test's own services, and a temporary
// folder of its own, so that no other run's update on the machine meets this
// one's installer.
const windowEnv = () => ({ SELVARO_TEST_API_BASE: apiBase, SELVARO_TEST_UPDATE_CA: tls.cert, TMPDIR: path.join(work, 'tmp') });

// Processes that the installed windows left behind (the restarted window is
// nobody's child; its helpers, such as the accessibility bus, name the test's
// home folders on their command lines).
function endLeftovers() {
  for (const pid of fs.readdirSync('/proc').filter(name => /^\d+$/.test(name) && Number(name) !== process.pid)) {
    let cmdline = '';
    try { cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch (_) { continue; }
    if (cmdline.includes(work + '/')) {
      try { process.kill(Number(pid), 'SIGTERM'); } catch (_) { /* already gone */ }
    }
  }
}

test.after(() => {
  console.log('end-to-end update timings: ' + timings.join('; '));
  if (!work) return;
  endLeftovers();
  fs.rmSync(work, { recursive: true, force: true });
});

test('the release script builds 0.1.3 as a signed update of an installed 0.1.2', async () => {
  run('minisign', ['-G', '-W', '-f', '-p', path.join(work, 'test.pub'), '-s', path.join(work, 'test.key')]);
  const pubkey = fs.readFileSync(path.join(work, 'test.pub')).toString('base64');
  tls = { cert: path.join(work, 'cert.pem'), key: path.join(work, 'key.pem') };
  run('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', tls.key, '-out', tls.cert]);
  feedPort = await freePort();
  apiPort = await freePort();
  apiBase = 'http://127.0.0.1:' + apiPort;
  // Unoptimised: the behaviour under test does not depend on it, and a first
  // build of this folder takes a fraction of the time.
  settings = ['-DCMAKE_BUILD_TYPE=Debug', '-DCMAKE_CXX_FLAGS_DEBUG=-O0', '-DCMAKE_C_FLAGS_DEBUG=-O0',
    '-DSELVARO_PARTS=tools;config;framework;src', '-DSELVARO_DOCSVC_PREBUILT=' + DOCSVC,
    '-DSELVARO_TEST_BUILD=ON', '-DSELVARO_INSTALL_TEST_BUILD=ON', '-DSELVARO_API_BASE=' + apiBase,
    `-DSELVARO_UPDATE_ENDPOINT=https://127.0.0.1:${feedPort}/updates/latest.json`, '-DSELVARO_UPDATE_PUBKEY=' + pubkey];

  timed('build 0.1.2', () => {
    run('cmake', ['-S', ROOT, '-B', BUILD, '-DSELVARO_VERSION_OVERRIDE=0.1.2', ...settings]);
    run('cmake', ['--build', BUILD, '--target', 'selvaro-test', '-j' + os.availableParallelism()]);
  });
  for (const name of ['prefix', 'prefix-tampered']) run('cmake', ['--install', BUILD, '--prefix', path.join(work, name)]);
  // The package an administrator installed, for the update through dpkg.
  timed('package 0.1.2', () => run('cpack', ['-G', 'DEB', '-B', path.join(work, 'deb-0.1.2')], { cwd: BUILD }));

  timed('release 0.1.3', () => run('bash', [path.join(ROOT, 'scripts/release.sh'), '--key', path.join(work, 'test.key'),
    '--url-base', `https://127.0.0.1:${feedPort}/updates`, '--out', path.join(work, 'feed'), '--build-dir', BUILD,
    '--prefix', path.join(work, 'prefix'), '--notes', 'Bản sửa lỗi', '--', '-DSELVARO_VERSION_OVERRIDE=0.1.3', ...settings]));

  const latest = JSON.parse(fs.readFileSync(path.join(work, 'feed', 'latest.json'), 'utf8'));
  assert.strictEqual(latest.version, '0.1.3');
  const entry = latest.platforms['linux-x86_64-run'];
  assert.strictEqual(entry.url, `https://127.0.0.1:${feedPort}/updates/selvaro-0.1.3-linux-x86_64.run`);
  const signature = Buffer.from(entry.signature, 'base64').toString();
  assert.match(signature, /^untrusted comment: .*\n[A-Za-z0-9+/=]+\ntrusted comment: timestamp:\d+/);
  // The package verifies against the key the installed version carries.
  run('minisign', ['-V', '-q', '-p', path.join(work, 'test.pub'), '-m', path.join(work, 'feed', 'selvaro-0.1.3-linux-x86_64.run')]);
});

test('answering OK brings the installed application back as 0.1.3 with its register and templates',
  { timeout: 10 * SETTLE_MS }, async () => {
    assert.ok(settings, 'the release was built');
    const prefix = path.join(work, 'prefix');
    const oldProgram = sha256(path.join(prefix, 'bin', 'selvaro'));
    const env = windowEnv();
    const home = path.join(work, 'home');
    fs.mkdirSync(home);
    const automaticCheck = await listenForAutomaticCheck(feedPort);
    let feed = null;
    let first = null;
    let restarted = null;
    try {
      first = await startApp({ binary: path.join(prefix, 'bin', 'selvaro'), home, env, answers: ['message Ok'] });
      assert.deepStrictEqual(await first.invoke('get_app_version'), { ok: true, value: '0.1.2' });
      await addCaseAndTemplate(first, apiBase, work);
      await automaticCheck.passed();
      feed = await startFeed(feedPort, path.join(work, 'feed'), tls, path.join(work, 'feed-data'));

      const updateStarted = Date.now();
      await first.driver.executeScript('window.checkForUpdate(false); return true;');
      assert.deepStrictEqual(await within(first.exited, 3 * SETTLE_MS, 'the 0.1.2 window to end after OK'),
        { code: 0, signal: null }, first.stderr());
      // Its window is gone: its driver is ended, not asked to close that window.
      first.webDriverProcess.kill('SIGKILL');
      first.driver = null;
      restarted = await attachRestarted(first);
      timings.push(`check to restarted window: ${((Date.now() - updateStarted) / 1000).toFixed(1)} s`);

      assert.deepStrictEqual(await restarted.invoke('get_app_version'), { ok: true, value: '0.1.3' });
      assert.notStrictEqual(sha256(path.join(prefix, 'bin', 'selvaro')), oldProgram);
      const question = first.dialogsShown().find(d => String(d.message || '').startsWith('Có bản cập nhật mới: 0.1.3'));
      assert.ok(question, JSON.stringify(first.dialogsShown()));
      const register = await restarted.driver.executeScript('return JSON.parse(localStorage.getItem("svo_v3"))');
      assert.deepStrictEqual(register.ho_so.map(c => [c.ten_dn, c.mst]), [['Công ty TNHH Thương mại Minh Phát', '0312345678']]);
      const entry = (await catalogue(apiBase)).find(t => t.key === TEMPLATE_KEY);
      assert.strictEqual(entry.is_customized, true, JSON.stringify(entry));
      assert.match(feed.log(), /GET \/updates\/selvaro-0\.1\.3-linux-x86_64\.run 200/);
      assert.match(readUpdateLog(home), /installed 0\.1\.3 in /);

      // The restarted window ends normally and takes its document service along.
      await restarted.invoke('plugin:process|exit', { code: 0 }).catch(() => null);
      await waitFor(async () => !restarted.alive && !(await portOpen(apiPort)), SETTLE_MS,
        'the restarted window and its document service to end');
    } catch (error) {
      error.message += `\n--- update log ---\n${readUpdateLog(home)}\n--- 0.1.2 window stderr ---\n${first ? first.stderr() : ''}`;
      throw error;
    } finally {
      if (restarted) {
        if (restarted.alive) await restarted.invoke('plugin:process|exit', { code: 0 }).catch(() => null);
        await restarted.exited.catch(() => restarted.process.kill('SIGKILL'));
        await within(restarted.stop(), SETTLE_MS, 'the restarted window\'s driver to end').catch(() => null);
      }
      if (first) await within(first.stop(), SETTLE_MS, 'the 0.1.2 window to stop').catch(() => null);
      await automaticCheck.close();
      if (feed) await feed.stop();
    }
  });

test('a package altered after signing is refused and 0.1.2 keeps running', { timeout: 6 * SETTLE_MS }, async () => {
  assert.ok(settings, 'the release was built');
  const tampered = path.join(work, 'feed-tampered');
  fs.cpSync(path.join(work, 'feed'), tampered, { recursive: true });
  const packageFile = path.join(tampered, 'selvaro-0.1.3-linux-x86_64.run');
  const bytes = fs.readFileSync(packageFile);
  bytes[bytes.length - 100] ^= 0x01;
  fs.writeFileSync(packageFile, bytes);

  const prefix = path.join(work, 'prefix-tampered');
  const program = sha256(path.join(prefix, 'bin', 'selvaro'));
  const home = path.join(work, 'home-tampered');
  fs.mkdirSync(home);
  const automaticCheck = await listenForAutomaticCheck(feedPort);
  let feed = null;
  let app = null;
  try {
    app = await startApp({ binary: path.join(prefix, 'bin', 'selvaro'), home,
      env: windowEnv(), answers: ['message Ok'] });
    await automaticCheck.passed();
    feed = await startFeed(feedPort, tampered, tls, path.join(work, 'feed-data'));
    await app.driver.manage().setTimeouts({ script: 3 * SETTLE_MS });
    const shown = await app.driver.executeAsyncScript(function (done) {
      window.checkForUpdate(false).then(() => done(document.getElementById('toast').textContent));
    });
    assert.match(shown, /^Lỗi kiểm tra cập nhật: .*signature/i);
    assert.match(feed.log(), /GET \/updates\/selvaro-0\.1\.3-linux-x86_64\.run 200/);
    await sleep(500);
    assert.ok(app.alive, 'the application ended: ' + app.stderr());
    assert.deepStrictEqual(await app.invoke('get_app_version'), { ok: true, value: '0.1.2' });
    assert.strictEqual(sha256(path.join(prefix, 'bin', 'selvaro')), program);
    // No installer was started: none wrote the update log.
    assert.strictEqual(fs.existsSync(updateLogOf(home)), false, readUpdateLog(home));
  } finally {
    if (app) await within(app.stop(), SETTLE_MS, 'the 0.1.2 window to stop').catch(() => null);
    await automaticCheck.close();
    if (feed) await feed.stop();
  }
});

test('an installed Debian package in /usr is updated through dpkg', { timeout: 4 * SETTLE_MS }, t => {
  assert.ok(settings, 'the release was built');
  const script = path.join(__dirname, 'dpkg_update_in_overlay.sh');
  const args = [script, path.join(work, 'deb-0.1.2', 'selvaro_0.1.2_amd64.deb'),
    path.join(work, 'feed', 'selvaro-0.1.3-linux-x86_64.run'), path.join(work, 'feed', 'selvaro_0.1.3_amd64.deb')];
  const outcome = spawnSync('bash', args, { encoding: 'utf8', timeout: 3 * SETTLE_MS });
  if (outcome.status === 77) {
    t.skip(outcome.stderr.trim());
    return;
  }
  assert.strictEqual(outcome.status, 0, `${outcome.stdout}\n${outcome.stderr}`);
});
