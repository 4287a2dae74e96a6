'use strict';
// Harness for tests that drive the real application window under X (Xvfb in
// the test run). It starts the test build `selvaro-test` as a child process,
// so the test sees its exit status and stderr, with a home folder of its own,
// then attaches WebKitWebDriver to it through WebKit's remote-inspector
// address and hands back a selenium-webdriver session on the real window.
// Usage is described in README.md next to this file.

const { execFile, execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { Builder } = require('selenium-webdriver');

const APP_BINARY = process.env.SELVARO_TEST_BIN ? path.resolve(process.env.SELVARO_TEST_BIN)
  : path.resolve(__dirname, '../../build/src/selvaro-test');
const PAGE_ORIGIN = 'selvaro://localhost';
const WM_CLOSE_BINARY = process.env.SELVARO_WM_CLOSE ? path.resolve(process.env.SELVARO_WM_CLOSE)
  : path.resolve(__dirname, '../../build/tests/window/selvaro_wm_close');

// A port nothing listens on now, and never one this process handed out before:
// a port is free again between its probe and its use (the inspector of a window
// and the service a test starts beside it were once given the same one).
const handedOut = new Set();
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => {
        if (handedOut.has(port)) {
          freePort().then(resolve, reject);
        } else {
          handedOut.add(port);
          resolve(port);
        }
      });
    });
  });
}

// The cores this run may use (taskset's affinity included).
const CORES = os.availableParallelism();

// How long a loaded machine (other builds and suites beside this one) may take
// for the page to react to one step of a test: 30 s, longer with fewer than 4
// cores. Waits poll, so a quick machine does not pay for it.
const SETTLE_MS = 30000 * Math.max(1, 4 / CORES);

function sleep(ms) { return new Promise(resolve => setTimeout(resolve, ms)); }

async function waitForPort(port, timeoutMs, isAlive) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (isAlive && !isAlive()) throw new Error(`process ended before port ${port} opened`);
    const open = await new Promise(resolve => {
      const socket = net.connect(port, '127.0.0.1');
      socket.once('connect', () => { socket.destroy(); resolve(true); });
      socket.once('error', () => resolve(false));
    });
    if (open) return;
    await sleep(50);
  }
  throw new Error(`port ${port} did not open within ${timeoutMs} ms`);
}

// The web view's own processes (WebKit's web and network processes) end a
// moment after the window and hold files in its data folder until then. They
// inherit the window's environment, so the run's marker finds them even after
// the window has ended and they have lost their parent.
let runsStarted = 0;
function webViewProcesses(marker) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!path.basename(fs.readlinkSync(`/proc/${entry}/exe`)).startsWith('WebKit')) continue;
      if (fs.readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0').includes(marker)) found.push(Number(entry));
    } catch (_) { /* ended meanwhile, or not ours to read */ }
  }
  return found;
}

// A fresh home folder: the application's XDG folders (and so its web view
// data) live below it. Pass the same folder to two launches to see a restart.
function makeHome() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'selvaro-window-'));
}

class RunningApp {
  constructor(options) {
    this.home = options.home || makeHome();
    this.ownsHome = !options.home;
    this.args = options.args || [];
    this.binary = options.binary || APP_BINARY;
    this.extraEnv = options.env || {};
    this.answersFile = path.join(this.home, 'dialog-answers.txt');
    this.dialogLogFile = path.join(this.home, 'dialog-log.jsonl');
    fs.writeFileSync(this.answersFile, (options.answers || []).map(line => line + '\n').join(''));
    this.stdoutText = '';
    this.stderrText = '';
    this.driver = null;
    this.webDriverProcess = null;
  }

  async launch() {
    this.inspectorPort = await freePort();
    this.runId = `${process.pid}-${++runsStarted}`;
    const env = { ...process.env };
    for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME']) delete env[name];
    Object.assign(env, {
      HOME: this.home,
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${this.inspectorPort}`,
      SELVARO_TEST_DIALOG_ANSWERS: this.answersFile,
      SELVARO_TEST_DIALOG_LOG: this.dialogLogFile,
      NO_AT_BRIDGE: '1',
      SELVARO_TEST_RUN: this.runId,
    }, this.extraEnv);
    this.startedAt = process.hrtime.bigint();
    this.process = spawn(this.binary, this.args, { env, cwd: this.home, stdio: ['ignore', 'pipe', 'pipe'] });
    this.process.on('error', error => { this.stderrText += `cannot start ${this.binary}: ${error.message}\n`; });
    this.process.stdout.on('data', chunk => { this.stdoutText += chunk; });
    this.process.stderr.on('data', chunk => { this.stderrText += chunk; });
    this.alive = true;
    this.exited = new Promise(resolve => {
      this.process.on('exit', (code, signal) => { this.alive = false; resolve({ code, signal }); });
    });
    return this;
  }

  // Attaches WebKitWebDriver to the running window.
  async connect() {
    await waitForPort(this.inspectorPort, 2 * SETTLE_MS, () => this.alive);
    const driverPort = await freePort();
    this.webDriverProcess = spawn('WebKitWebDriver',
      [`--port=${driverPort}`, `--target=127.0.0.1:${this.inspectorPort}`],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    await waitForPort(driverPort, SETTLE_MS);
    // Bounded: a session that never comes (the driver reached something else on
    // the inspector's port) fails the test instead of holding it to its limit.
    let timer = null;
    const session = new Builder()
      .forBrowser('selvaro-test')
      .usingServer(`http://127.0.0.1:${driverPort}`)
      .build();
    this.driver = await Promise.race([session, new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error('no WebDriver session within ' + SETTLE_MS + ' ms\n' +
        this.stderrText.slice(-2000))), SETTLE_MS);
    })]).finally(() => clearTimeout(timer));
    // A script that waits for the page (executeAsyncScript) has as long as any other step.
    await this.driver.manage().setTimeouts({ script: SETTLE_MS });
    return this.driver;
  }

  // Waits until the page has loaded. While a navigation replaces the page, the
  // engine may fail a script call outright; that counts as "not yet".
  async waitForLoad(timeoutMs = 2 * SETTLE_MS) {
    const deadline = Date.now() + timeoutMs;
    let lastError = null;
    while (Date.now() < deadline) {
      try {
        if ((await this.driver.executeScript('return document.readyState')) === 'complete') return;
      } catch (error) {
        lastError = error;
      }
      await sleep(50);
    }
    throw new Error(`the page did not finish loading within ${timeoutMs} ms` +
                    (lastError ? ` (last error: ${lastError.message})` : ''));
  }

  // Waits until the page is ready: its start sequence (version, list, the
  // start-up catalogue load) has ended and the next rendering update has drawn
  // what it left. Until then the catalogue load may still redraw the view under
  // the test's hands. Call it again after a reload.
  async waitForReady(timeoutMs = 2 * SETTLE_MS) {
    await this.waitForLoad(timeoutMs);
    await waitFor(async () => {
      try {
        return await this.driver.executeScript('return typeof PAGE_STARTED !== "undefined" && PAGE_STARTED === true');
      } catch (_) {
        return false;  // a navigation replaced the page meanwhile
      }
    }, timeoutMs, 'the page to be ready (PAGE_STARTED)');
    await this.driver.executeAsyncScript(function (done) {
      requestAnimationFrame(() => requestAnimationFrame(() => done()));
    });
  }

  // Sends a command through the page's native interface; answers
  // { ok: true, value } or { ok: false, error } (the rejection text).
  // options.body may be an array of byte values; it travels as raw bytes.
  async invoke(name, args = {}, options = {}) {
    try {
      return await this.driver.executeAsyncScript(function (name, args, options, done) {
        if (options.body) options.body = new Uint8Array(options.body);
        if (!window.__SELVARO__) { done({ ok: false, error: 'no native interface' }); return; }
        window.__SELVARO__.invoke(name, args, options).then(
          value => done({ ok: true, value }),
          error => done({ ok: false, error: typeof error === 'string' ? error : 'not a text: ' + String(error) }));
      }, name, args, options);
    } catch (error) {
      // The driver's own errors can come without a message: say what the
      // application and its dialogs did meanwhile.
      error.message = `${name}: ${error.name} ${JSON.stringify(error.message)}\n--- dialogs shown ---\n` +
        `${JSON.stringify(this.dialogsShown())}\n--- application stderr ---\n${this.stderr().slice(-4000)}`;
      throw error;
    }
  }

  // Closes the window as the window manager's close button does: a
  // WM_DELETE_WINDOW message to the process's top-level window.
  async closeFromWindowManager() {
    await new Promise((resolve, reject) => {
      execFile(WM_CLOSE_BINARY, [String(this.process.pid)], (error, stdout, stderr) => {
        if (error) reject(new Error(`the window manager's close was not delivered: ${stderr || error.message}`));
        else resolve();
      });
    });
  }

  // The text of the first element that `selector` finds, as drawn: read after
  // the next rendering update, because innerText is empty until the engine has
  // laid the element out, and list groups near the view are shown by an observer
  // only then (a loaded machine can take seconds for it). null when nothing matches.
  async renderedText(selector) {
    return this.driver.executeAsyncScript(function (selector, done) {
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const element = document.querySelector(selector);
        done(element ? element.innerText : null);
      }));
    }, selector);
  }

  // Queues the answer for the next dialog the application shows.
  answerNextDialog(line) { fs.appendFileSync(this.answersFile, line + '\n'); }

  // What each dialog shown so far displayed (one object per dialog).
  dialogsShown() {
    if (!fs.existsSync(this.dialogLogFile)) return [];
    return fs.readFileSync(this.dialogLogFile, 'utf8').split('\n').filter(Boolean).map(l => JSON.parse(l));
  }

  stderr() { return this.stderrText; }

  // Ends the WebDriver session and, unless it already ended, the application,
  // then waits for its web view processes: until they end, its data folder is
  // still in use (a test's unmount or removal of it would fail).
  async stop() {
    if (this.driver) {
      try { await this.driver.quit(); } catch (_) { /* the window may be gone */ }
      this.driver = null;
    }
    if (this.webDriverProcess) {
      this.webDriverProcess.kill('SIGTERM');
      this.webDriverProcess = null;
    }
    if (this.alive) {
      this.process.kill('SIGTERM');
      // SIGTERM closes the window as its close button does; the last write may take a moment.
      const timer = setTimeout(() => this.alive && this.process.kill('SIGKILL'), SETTLE_MS / 3);
      await this.exited;
      clearTimeout(timer);
    }
    if (this.runId) await this.webViewProcessesEnded();
    return this.exited;
  }

  async webViewProcessesEnded() {
    const marker = `SELVARO_TEST_RUN=${this.runId}`;
    const deadline = Date.now() + SETTLE_MS / 3;
    let left = webViewProcesses(marker);
    while (left.length && Date.now() < deadline) {
      await sleep(50);
      left = webViewProcesses(marker);
    }
    for (const pid of left) {
      try { process.kill(pid, 'SIGKILL'); } catch (_) { /* ended meanwhile */ }
    }
    while (webViewProcesses(marker).length) await sleep(50);
  }

  removeHome() {
    fs.rmSync(this.home, { recursive: true, force: true });
  }
}

// Starts the application and attaches a driver once its page is ready
// (waitForReady). options: home (reuse a folder), args, env, answers (dialog
// answer lines), ready: false to hand the app over once the page has loaded,
// for a test that must act while the start sequence still runs.
async function startApp(options = {}) {
  const app = new RunningApp(options);
  await app.launch();
  try {
    await app.connect();
    if (options.ready === false) await app.waitForLoad();
    else await app.waitForReady();
  } catch (error) {
    await app.stop();
    throw new Error(`${error.message}\n--- application stderr ---\n${app.stderr()}`);
  }
  return app;
}

// Runs `body` on a started application, then stops it and removes its home folder.
async function withApp(options, body) {
  const app = await startApp(options);
  try {
    return await body(app);
  } finally {
    await app.stop();
    app.removeHome();
  }
}

// Polls `check` until it holds; fails naming `what` after `timeoutMs`, also
// when a check itself never answers (a driver call held by the page).
async function waitFor(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  const late = Symbol('late');
  while (Date.now() < deadline) {
    let timer = null;
    const result = await Promise.race([
      Promise.resolve().then(check),
      new Promise(resolve => { timer = setTimeout(resolve, Math.max(0, deadline - Date.now()), late); }),
    ]).finally(() => clearTimeout(timer));
    if (result === late) throw new Error(`timed out waiting for ${what} (the last check did not answer)`);
    if (result) return;
    await sleep(50);
  }
  throw new Error('timed out waiting for ' + what);
}

// The X id of the application's top-level window, as `import` and xdotool
// take it. xdotool walks the window tree; a window that goes during the walk
// (a tooltip, another test's window) fails it with BadWindow, so the walk is
// repeated until it answers.
async function appWindowId(app) {
  let id = '';
  await waitFor(() => {
    try {
      const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.process.pid)],
        { encoding: 'utf8', stdio: 'pipe' }).trim().split('\n').filter(Boolean);
      id = ids[ids.length - 1] || '';
    } catch (_) {
      id = '';
    }
    return id !== '';
  }, SETTLE_MS, 'the application window on the X display');
  return id;
}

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

// Starts the application without a driver (exit-status tests).
async function launchApp(options = {}) {
  return new RunningApp(options).launch();
}

module.exports = {
  APP_BINARY, PAGE_ORIGIN, CORES, SETTLE_MS, RunningApp, startApp, launchApp, withApp, waitFor, appWindowId, servicesOn, makeHome, freePort, sleep,
};
