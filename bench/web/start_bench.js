'use strict';
// The register's start and memory in the application's own window (the selvaro-test
// build, under an X display), with registers made by tests/window/register_fixture.js.
//
// start: from spawning the window to a usable page (the page's start sequence done,
//   PAGE_STARTED, and two animation frames) with 1,000, 5,000 and 20,000 stored
//   cases, (a) freshly folded (the window closed normally after the register was
//   stored) and (b) after 2,000 case-sized saves left unfolded (a field of a different
//   case committed by the page's saveDB each time, every save awaited on disk, then
//   the window killed with SIGKILL; a smaller register is folded during the saves
//   by the store itself, so its journal holds only the last of them). Each start
//   gets a fresh copy of the prepared home, so all see the same files. Interleaved with the floor: a bare WebKitGTK
//   window (bench/shell/bare_window.c) spawned to its load event on the same page
//   files, plus the page's own JSON.parse of the stored text measured in the app
//   window after the start. Also the shell's main thread's CPU (utime + stime) from
//   spawn to the usable page, against a start with an empty register.
// memory: the PSS of all the window's processes against a bare window measured in the
//   same run, right after the start and after minutes of use through the page's real
//   UI (the driver types searches, opens cases from the list, commits step-1 fields),
//   with how many copies of the register's text each process holds: a case's stored
//   text found in the process's resident memory, live or freed but not given back.
//
//   SELVARO_TEST_BIN=build/src/selvaro-test \
//   SELVARO_BARE_WINDOW=build/bench/shell/selvaro_bare_window \
//   SELVARO_WM_CLOSE=build/tests/window/selvaro_wm_close \
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/web/start_bench.js [start|memory] [sizes...]
// Without a mode both run (start: 1000 5000 20000; memory: 5000 20000). START_RUNS
// (default 5) is the number of starts per size and state; USE_MINUTES (default 5)
// how long the memory run uses the window. start takes about 6 minutes, memory 14.
// Proportional sizes depend on the other WebKit processes on the machine (they share
// its libraries): compare within one run, and see the resident sizes beside them.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const net = require('net');
const { Builder, Capabilities, Key, By } = require('selenium-webdriver');
const { RunningApp, SETTLE_MS, startApp, makeHome, freePort } = require('../../tests/window/harness');
const { fillRegister } = require('../../tests/window/register_fixture');
const {
  BARE_WINDOW, threadsCpu, memoryLine, largestMappings, bareWindowMiB, textCopies, processTree,
  sleep,
} = require('./window_measure');

const MODE = ['start', 'memory'].includes(process.argv[2]) ? process.argv[2] : null;
const SIZES = process.argv.slice(MODE ? 3 : 2).map(Number).filter(n => n > 0);
const RUNS = Number(process.env.START_RUNS) || 5;
const USE_MS = (Number(process.env.USE_MINUTES) || 5) * 60000;
const SAVES = 2000;
const LONG_MS = 1200000;

const median = xs => { const s = xs.slice().sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const range = xs => `${median(xs).toFixed(0)} [${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}]`;

function storeFolder(home) {
  const found = execFileSync('find', [home, '-type', 'd', '-name', 'page-storage'], { encoding: 'utf8' }).trim();
  if (!found) throw new Error(`no page-storage folder below ${home}`);
  return found.split('\n')[0];
}

function storeFiles(home) {
  const folder = storeFolder(home);
  return fs.readdirSync(folder).map(n => `${n} ${fs.statSync(path.join(folder, n)).size}`).join(', ');
}

function copyHome(from) {
  const to = makeHome();
  // Sockets (the accessibility bus's) are no part of the stored state.
  fs.cpSync(from, to, { recursive: true, filter: source => !fs.lstatSync(source).isSocket() });
  return to;
}

// A home holding `count` cases, stored by the page and folded by a normal close.
async function foldedHome(count) {
  const home = makeHome();
  const app = await startApp({ home });
  await app.driver.manage().setTimeouts({ script: LONG_MS });
  const filled = await app.driver.executeScript(fillRegister, count);
  if (!filled.saved) throw new Error(`${count} cases do not fit`);
  await app.driver.executeAsyncScript('window.__SELVARO_COMMIT__().then(() => arguments[0]())');
  await app.closeFromWindowManager();
  const { code } = await app.exited;
  await app.stop();
  if (code !== 0) throw new Error(`the window closed with status ${code}`);
  return { home, length: filled.length };
}

// In the page: `saves` commits of one field, each of another case, through saveDB,
// each awaited on disk.
async function savesInPage(saves) {
  for (let i = 0; i < saves; i++) {
    const h = DB.ho_so[(i * 7919) % DB.ho_so.length];
    h.ten_dn = 'Công ty TNHH ' + h.nganh_kd_chinh + ' ' + i + ' ' + performance.now().toFixed(0);
    if (!saveDB()) throw new Error('saveDB refused save ' + i);
    await window.__SELVARO_COMMIT__();
  }
}

// A copy of `folded` after the saves, left as a killed window leaves it.
async function unfoldedHome(folded) {
  const home = copyHome(folded);
  const app = await startApp({ home });
  await app.driver.manage().setTimeouts({ script: LONG_MS });
  await app.driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; (' + savesInPage + ')(arguments[0]).then(() => done(null), e => done(String(e)))',
    SAVES);
  await app.driver.executeAsyncScript('window.__SELVARO_COMMIT__().then(() => arguments[0]())');
  process.kill(app.process.pid, 'SIGKILL');
  await app.exited;
  await app.stop();
  return home;
}

// In the page, once scripts run in it: waits for the end of the start sequence and
// two frames, and answers when that was (ms since the epoch), or that it had already
// happened before this script could run.
function watchStart(done) {
  const at = () => performance.timeOrigin + performance.now();
  if (typeof PAGE_STARTED === 'undefined') { done({ state: document.readyState }); return; }
  if (PAGE_STARTED === true) { done({ missed: true }); return; }
  const poll = () => {
    if (PAGE_STARTED !== true) { setTimeout(poll, 1); return; }
    const started = at();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      done({ usable: at(), started, navigation: performance.timeOrigin, load: performance.timeOrigin + nav.loadEventEnd });
    }));
  };
  poll();
}

function portOpen(port) {
  return new Promise(resolve => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// A window whose driver session does not wait for page loads, so that a script can
// run in the page while its start sequence still runs; the driver is started while
// the window starts and the session made as soon as the inspector answers.
class WatchedApp extends RunningApp {
  async connect() {
    const driverPort = await freePort();
    this.webDriverProcess = spawn('WebKitWebDriver',
      [`--port=${driverPort}`, `--target=127.0.0.1:${this.inspectorPort}`], { stdio: 'ignore' });
    for (const deadline = Date.now() + SETTLE_MS; !(await portOpen(driverPort)) || !(await portOpen(this.inspectorPort));) {
      if (Date.now() > deadline || !this.alive) throw new Error('no driver or inspector to attach to');
      await sleep(5);
    }
    const capabilities = new Capabilities();
    capabilities.setBrowserName('selvaro-test');
    capabilities.setPageLoadStrategy('none');
    this.driver = await new Builder().withCapabilities(capabilities).usingServer(`http://127.0.0.1:${driverPort}`).build();
    await this.driver.manage().setTimeouts({ script: LONG_MS });
    return this.driver;
  }
}

// One start of the window on a copy of `home`: the times, the parse and the CPU.
async function startOnce(home) {
  const copy = copyHome(home);
  const app = new WatchedApp({ home: copy });
  await app.launch();
  const spawned = Date.now() - Number(process.hrtime.bigint() - app.startedAt) / 1e6;
  try {
    await app.connect();
    let seen = null;
    for (const deadline = Date.now() + LONG_MS; !seen && Date.now() < deadline;) {
      try {
        const r = await app.driver.executeAsyncScript(watchStart);
        if (r && (r.usable || r.missed)) seen = r;
      } catch (_) { /* the page is not there yet */ }
      if (!seen) await sleep(10);
    }
    if (!seen) throw new Error('the page never started');
    const threads = threadsCpu(app.process.pid);
    // The page's own parse of the stored text, timed apart from reading it.
    const parse = await app.driver.executeScript(function () {
      let t = performance.now();
      const text = localStorage.getItem('svo_v3');
      const read = performance.now() - t;
      t = performance.now();
      JSON.parse(text || 'null');
      return { read, parse: performance.now() - t, length: text ? text.length : 0 };
    });
    const main = threads[0];
    const others = threads.slice(1).reduce((s, t) => s + t.ms, 0);
    return {
      missed: !!seen.missed,
      usable: seen.usable - spawned, started: seen.started - spawned,
      navigation: seen.navigation - spawned, load: seen.load - spawned,
      parse: parse.parse, read: parse.read, length: parse.length,
      mainCpu: main.ms, shellThreadsCpu: others,
      busiest: threads.slice(1).sort((a, b) => b.ms - a.ms).slice(0, 3).map(t => `${t.name} ${t.ms}`).join(', '),
    };
  } finally {
    try { process.kill(app.process.pid, 'SIGKILL'); } catch (_) { /* ended */ }
    await app.stop();
    fs.rmSync(copy, { recursive: true, force: true });
  }
}

// Spawn to the load event of the window on a copy of `home` without a driver, as the
// test build measures it (it ends at the load event); in ms.
async function undrivenLoad(home) {
  const copy = copyHome(home);
  const app = new RunningApp({ home: copy, env: { SELVARO_TEST_QUIT_ON_LOAD: '1', SELVARO_TEST_UNDRIVEN: '1' } });
  await app.launch();
  const { code } = await app.exited;
  const ms = Number(process.hrtime.bigint() - app.startedAt) / 1e6;
  await app.stop();
  fs.rmSync(copy, { recursive: true, force: true });
  if (code !== 0) throw new Error(`the window ended with status ${code}: ${app.stderr().slice(-500)}`);
  return ms;
}

// The floor's window: a bare WebKitGTK window spawned to its load event on a copy of
// the page files; in ms.
async function bareStart(pageDir) {
  const home = makeHome();
  const t = process.hrtime.bigint();
  const child = spawn(BARE_WINDOW, ['file://' + path.join(pageDir, 'index.html')],
    { stdio: 'ignore', env: { ...process.env, HOME: home, NO_AT_BRIDGE: '1' } });
  const code = await new Promise(resolve => child.once('exit', resolve));
  const ms = Number(process.hrtime.bigint() - t) / 1e6;
  fs.rmSync(home, { recursive: true, force: true });
  if (code !== 0) throw new Error(`the bare window ended with status ${code}`);
  return ms;
}

function pageFiles() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'selvaro-page-'));
  fs.cpSync(path.resolve(__dirname, '../../dist'), dir, { recursive: true });
  fs.copyFileSync(path.resolve(__dirname, '../../node_modules/mammoth/mammoth.browser.min.js'),
    path.join(dir, 'mammoth.browser.min.js'));
  return dir;
}

function startLine(what, runs, bare) {
  const ok = runs.filter(r => !r.missed);
  const missed = runs.length - ok.length;
  if (!ok.length) return `  ${what}: every start was over before the driver could watch it (${missed})`;
  const parse = median(ok.map(r => r.parse));
  const floor = median(bare) + parse;
  const usable = median(ok.map(r => r.usable));
  return `  ${what}: usable ${range(ok.map(r => r.usable))} ms = ${(usable / floor).toFixed(2)} × floor ` +
    `(${floor.toFixed(0)} = bare ${median(bare).toFixed(0)} + JSON.parse ${parse.toFixed(0)}); ` +
    `navigation ${median(ok.map(r => r.navigation)).toFixed(0)}, load ${median(ok.map(r => r.load)).toFixed(0)}, ` +
    `PAGE_STARTED ${median(ok.map(r => r.started)).toFixed(0)}; getItem ${median(ok.map(r => r.read)).toFixed(0)} ms ` +
    `(${ok[0].length} units); shell main thread CPU ${range(ok.map(r => r.mainCpu))} ms, all its other threads ` +
    `${range(ok.map(r => r.shellThreadsCpu))} ms; busiest threads ${ok[ok.length - 1].busiest}` +
    (missed ? `; ${missed} start(s) over before the driver could watch` : '');
}

async function startBench(sizes) {
  const pages = pageFiles();
  const empty = await foldedHome(0);
  for (const n of sizes) {
    const loadBefore = os.loadavg()[0];
    const folded = await foldedHome(n);
    const unfolded = await unfoldedHome(folded.home);
    console.log(`${n} cases (${folded.length} units): folded ${storeFiles(folded.home)}; ` +
      `after ${SAVES} saves ${storeFiles(unfolded)}`);
    const runs = { empty: [], folded: [], unfolded: [] }, bare = [], loads = { folded: [], unfolded: [] };
    for (let r = 0; r < RUNS; r++) {
      bare.push(await bareStart(pages));
      runs.folded.push(await startOnce(folded.home));
      loads.folded.push(await undrivenLoad(folded.home));
      bare.push(await bareStart(pages));
      runs.unfolded.push(await startOnce(unfolded));
      loads.unfolded.push(await undrivenLoad(unfolded));
      if (r < 2) runs.empty.push(await startOnce(empty.home));
    }
    console.log(`${n} cases; load average ${loadBefore.toFixed(1)} → ${os.loadavg()[0].toFixed(1)}; ` +
      `bare window to load ${range(bare)} ms`);
    console.log(startLine('freshly folded', runs.folded, bare));
    console.log(startLine(`after ${SAVES} unfolded saves`, runs.unfolded, bare));
    console.log(startLine('empty register', runs.empty, bare));
    console.log(`  without a driver, spawn to the load event: folded ${range(loads.folded)} ms, ` +
      `after the saves ${range(loads.unfolded)} ms, bare window ${range(bare)} ms`);
    fs.rmSync(folded.home, { recursive: true, force: true });
    fs.rmSync(unfolded, { recursive: true, force: true });
  }
  fs.rmSync(empty.home, { recursive: true, force: true });
  fs.rmSync(pages, { recursive: true, force: true });
}

// Typical use through the page's real UI until `until`: a search typed key by key,
// a case opened from the list, its step-1 form shown and a field committed.
async function useWindow(app, until) {
  const { driver } = app;
  const words = ['công ty', 'xây dựng', 'nguyễn', 'vận tải', '01'];
  const done = { rounds: 0, opened: 0, committed: 0 };
  // A row or field the list or view has just redrawn is not there to be used: that
  // round goes on with its next step.
  const step = async body => {
    try {
      return await body();
    } catch (error) {
      if (!/NotInteractable|StaleElement|NoSuchElement/.test(error.name)) throw error;
      return false;
    }
  };
  for (; Date.now() < until; done.rounds++) {
    const round = done.rounds;
    const search = await driver.findElement(By.id('srch'));
    await search.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    for (const ch of words[round % words.length]) { await search.sendKeys(ch); await sleep(120); }
    await sleep(400);
    if (await step(async () => {
      const rows = await driver.findElements(By.css('#hs-list .hi'));
      if (!rows.length) return false;
      const row = rows[(round * 7) % Math.min(rows.length, 12)];
      await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" })', row);
      await row.click();
      return true;
    })) done.opened++;
    await sleep(400);
    await step(async () => {
      const tab = await driver.findElements(By.css('.step-tab[onclick="setActiveBuoc(1)"]'));
      if (tab.length) await tab[0].click();
    });
    await sleep(300);
    const key = round % 2 ? 'dia_chi' : 'ten_dn';
    if (await step(async () => {
      const field = await driver.findElements(By.css(`input[onchange*="'${key}'"]`));
      if (!field.length) return false;
      await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" })', field[0]);
      await field[0].sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
      await field[0].sendKeys(key === 'dia_chi' ? `${round % 300} Dorvale, Phường Tarnholt, Thành phố Orlanthe`
        : `Công ty TNHH Vận tải hàng hóa ${round}`, Key.TAB);
      return true;
    })) done.committed++;
    await sleep(1000);
  }
  await driver.executeAsyncScript('window.__SELVARO_COMMIT__().then(() => arguments[0]())');
  return done;
}

// Where the register's text is: the processes' largest mappings and how many copies
// of three cases' stored texts each holds.
function whereLine(app, count) {
  const needles = [Math.floor(count / 3), Math.floor(count / 2), Math.floor(2 * count / 3)]
    .map(id => `"mst":"${String(100000000 + id * 7919).padStart(10, '0')}"`);
  const lines = [];
  for (const pid of processTree(app.process.pid)) {
    let name = '';
    try { name = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch (_) { continue; }
    if (pid !== app.process.pid && !name.startsWith('WebKit')) continue;
    try {
      const copies = Object.values(textCopies(pid, needles)).map(c => `${c.utf8}+${c.utf16}`).join(' ');
      lines.push(`    ${name}: copies of a case's stored text (8-bit+UTF-16, 3 cases) ${copies}; ` +
        `largest mappings (MiB PSS) ${largestMappings(pid)}`);
    } catch (error) {
      lines.push(`    ${name}: ${error.message}`);
    }
  }
  return lines.join('\n');
}

async function memoryBench(sizes) {
  for (const n of sizes) {
    const folded = await foldedHome(n);
    const bare = await bareWindowMiB();
    const home = copyHome(folded.home);
    const app = await startApp({ home });
    try {
      await app.driver.manage().setTimeouts({ script: LONG_MS });
      console.log(`${n} cases; load average ${os.loadavg()[0].toFixed(1)}`);
      console.log(memoryLine('right after the start', app.process.pid, bare));
      await sleep(10000);
      console.log(memoryLine('10 s after the start', app.process.pid, bare));
      console.log(whereLine(app, n));
      const use = await useWindow(app, Date.now() + USE_MS);
      console.log(memoryLine(`after ${USE_MS / 60000} minutes of use (${use.rounds} rounds: ${use.opened} cases ` +
        `opened, ${use.committed} fields committed)`, app.process.pid, bare));
      await sleep(10000);
      console.log(memoryLine('10 s later', app.process.pid, bare));
      console.log(whereLine(app, n));
    } finally {
      await app.stop();
      fs.rmSync(home, { recursive: true, force: true });
      fs.rmSync(folded.home, { recursive: true, force: true });
    }
  }
}

async function main() {
  console.log(`${os.availableParallelism()} cores; ${RUNS} starts per size and state`);
  if (MODE !== 'memory') await startBench(SIZES.length && MODE ? SIZES : [1000, 5000, 20000]);
  if (MODE !== 'start') await memoryBench(SIZES.length && MODE ? SIZES : [5000, 20000]);
}

main().catch(err => { console.error(err); process.exitCode = 1; });
