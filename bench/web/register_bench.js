// Cost of the register's hot paths in the two engines the page runs in: WebKitGTK in
// the application's own window (the selvaro-test build, driven through
// tests/window/harness.js; needs an X display) and Debian's Chromium. With registers
// made by tests/window/register_fixture.js it times one saveDB, one search keystroke
// (the input event rebuilds the list) and one renderMain of a step-1 case, each with
// the style and layout it causes.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/web/register_bench.js [sizes...]
//                                                      (default: 100 1000 5000)
//   SELVARO_BENCH_ENGINES=chromium (or webkit) measures one engine only.
//   SELVARO_BENCH_BEFORE=<selvaro-test binary>:<its dist folder> adds an earlier build
//   of the page and shell to every round, so that before and after are measured in
//   the same run, under the same load.
//
// Each register is stored through the page's own saveDB, handed over, and read back
// by a reload; one that the origin's storage refuses (Chromium holds about 5 million
// characters) stays in memory as an import would leave it, and its saveDB is then a
// refused write, marked so. The page instances take turns, ROUNDS batches of RUNS
// samples each, so that load on the machine falls on all alike. Prints per size and
// instance the median and the range (fastest to slowest sample) of each operation,
// and the load average when the size was done.
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { fillRegister } = require('../../tests/window/register_fixture');

const SIZES = process.argv.slice(2).map(Number).filter(n => n > 0);
const ENGINES = (process.env.SELVARO_BENCH_ENGINES || 'webkit,chromium').split(',');
const ROUNDS = 5;
const RUNS = 8;
const OURS = { bin: undefined, dist: path.resolve(__dirname, '../../dist') };

function builds() {
  const list = [];
  if (process.env.SELVARO_BENCH_BEFORE) {
    const [bin, dist] = process.env.SELVARO_BENCH_BEFORE.split(':');
    list.push({ label: 'before', bin: path.resolve(bin), dist: path.resolve(dist) });
  }
  list.push({ label: list.length ? 'after' : '', ...OURS });
  return list;
}

function waitForServer(url) {
  return new Promise((resolve, reject) => {
    const until = Date.now() + 10000;
    const tryOnce = () => fetch(url).then(() => resolve(), () => (Date.now() > until ? reject(new Error('no server')) : setTimeout(tryOnce, 100)));
    tryOnce();
  });
}

// Runs in the page: `runs` samples of each operation, in milliseconds. The page goes
// idle between two operations, as it does between a user's actions: its observers,
// timers, drawing and the engine's collection of garbage then run outside the samples,
// where they would otherwise land on whichever operation came next.
async function sampleInPage(runs) {
  const idle = () => new Promise(resolve => setTimeout(resolve, 50));
  const time = async fn => { await idle(); const t = performance.now(); fn(); return performance.now() - t; };
  const out = { save: [], key: [], main: [] };
  const srch = document.getElementById('srch');
  const words = ['c', 'cô', 'côn', 'công', 'công ', 'công t', 'công ty'];
  CID = DB.ho_so[Math.floor(DB.ho_so.length / 2)].id;
  DB.ho_so.find(h => h.id === CID)._buoc_hien = 1;
  for (let i = 0; i < runs; i++) {
    out.save.push(await time(() => saveDB()));
    srch.value = words[i % words.length];
    out.key.push(await time(() => { srch.dispatchEvent(new Event('input')); document.body.offsetHeight; }));
    out.main.push(await time(() => { renderMain(); document.body.offsetHeight; }));
  }
  srch.value = '';
  renderList();
  return out;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = require('net').createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
  });
}

// One page instance behind a common face: run(fn, arg) evaluates fn(arg) in the page,
// handOver() waits until the page's storage has passed its changes on.
async function openChromium(build) {
  const { chromium } = require('playwright-core');
  const port = await freePort();
  const server = spawn(process.execPath, [path.resolve(__dirname, '../../tests/web/serve.js'), String(port), build.dist], { stdio: 'ignore' });
  await waitForServer(`http://127.0.0.1:${port}/index.html`);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.route(/^http:\/\/127\.0\.0\.1:47821\//, route => route.abort());
  await page.goto(`http://127.0.0.1:${port}/index.html`);
  return {
    run: (fn, arg) => page.evaluate(fn, arg),
    handOver: async () => {},
    reload: async () => { await page.reload(); await page.waitForFunction(() => typeof renderMain === 'function'); },
    close: async () => { await browser.close(); server.kill(); },
  };
}

async function openWebKit(build) {
  const { startApp } = require('../../tests/window/harness');
  const app = await startApp(build.bin ? { binary: build.bin } : {});
  const run = (fn, arg) => app.driver.executeScript('return (' + fn + ')(arguments[0])', arg);
  return {
    run,
    handOver: () => app.driver.executeAsyncScript('window.__SELVARO_COMMIT__().then(() => arguments[0]())'),
    reload: async () => {
      await app.driver.executeScript('location.reload()');
      await new Promise(r => setTimeout(r, 300));
      await app.waitForLoad();
      for (let i = 0; i < 200 && !(await run(() => typeof renderMain === 'function')); i++) await new Promise(r => setTimeout(r, 50));
    },
    close: async () => { await app.stop(); app.removeHome(); },
  };
}

// Stores a register of `n` cases and reads it back; answers whether it fitted.
async function loadRegister(page, n) {
  const filled = await page.run(fillRegister, n);
  if (filled.saved) {
    await page.handOver();
    await page.reload();
    const count = await page.run(() => DB.ho_so.length);
    if (count !== n) throw new Error(`${page.name}: ${count} of ${n} cases came back after the reload`);
  }
  return filled.saved;
}

function summary(xs) {
  const s = xs.slice().sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], min: s[0], max: s[s.length - 1] };
}

async function main() {
  const pages = [];
  try {
    for (const build of builds()) {
      for (const engine of ENGINES) {
        const page = engine === 'webkit' ? await openWebKit(build) : await openChromium(build);
        page.name = (engine + ' ' + build.label).trim();
        pages.push(page);
      }
    }
    const f = x => x.toFixed(1);
    const cell = s => `${f(s.median).padStart(7)} ms [${f(s.min)}–${f(s.max)}]`;
    const width = Math.max(...pages.map(p => p.name.length));
    for (const n of SIZES.length ? SIZES : [100, 1000, 5000]) {
      const samples = new Map(pages.map(p => [p.name, { save: [], key: [], main: [] }]));
      for (const p of pages) p.fits = await loadRegister(p, n);
      const chars = await pages[0].run(() => JSON.stringify(DB).length);
      const loadBefore = os.loadavg()[0];
      for (let round = 0; round < ROUNDS; round++) {
        for (const p of pages) {
          const r = await p.run(sampleInPage, RUNS);
          for (const k of ['save', 'key', 'main']) samples.get(p.name)[k].push(...r[k]);
        }
      }
      const loadAfter = os.loadavg()[0];
      console.log(`${n} cases, ${(chars / 1048576).toFixed(2)} Mi characters; load average ${loadBefore.toFixed(1)} → ${loadAfter.toFixed(1)}`);
      for (const p of pages) {
        const s = samples.get(p.name);
        console.log(`  ${p.name.padEnd(width)}  renderMain ${cell(summary(s.main))}   keystroke ${cell(summary(s.key))}   ` +
          `saveDB ${cell(summary(s.save))}${p.fits ? '' : ' (refused write: does not fit)'}`);
      }
    }
  } finally {
    for (const p of pages) await p.close();
  }
}

main().catch(err => { console.error(err); process.exitCode = 1; });
