// What a save of the register costs the shell in the application's own window
// (the selvaro-test build, under an X display), with registers made by
// tests/window/register_fixture.js:
//   - the shell's CPU per one-field save (utime + stime of the window's process over a
//     batch of saves with nothing else, less the same time spent idle), and the time
//     from saveDB() returning to the change being on disk (the shell answers once it
//     has flushed), with nothing else in the page and with a keystroke right after,
//     whose handling delays the page's reading of that answer;
//   - a search keystroke right after a save against one on a quiet page;
//   - the memory (proportional set size) of the window's processes right after the
//     register has loaded, right after the saves and 3 s later, against a bare
//     WebKitGTK window (bench/shell/bare_window.c).
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/web/store_bench.js [sizes...]
//                                                      (default: 5000 20000)
// SELVARO_BARE_WINDOW names the bare window binary (default build/bench/shell/selvaro_bare_window).
const fs = require('fs');
const os = require('os');
const { startApp, makeHome } = require('../../tests/window/harness');
const { fillRegister } = require('../../tests/window/register_fixture');
const { cpuMs, memoryLine, bareWindowMiB, sleep } = require('./window_measure');

const SIZES = process.argv.slice(2).map(Number).filter(n => n > 0);
const ROUNDS = 5;
const RUNS = 8;

// In the page: `runs` one-field saves and nothing else, each awaited on disk; gives
// the time from each saveDB() returning to its change being on disk.
async function savesInPage(runs) {
  const idle = ms => new Promise(resolve => setTimeout(resolve, ms));
  const disk = [];
  for (let i = 0; i < runs; i++) {
    await idle(300);
    const h = DB.ho_so[(i * 104729) % DB.ho_so.length];
    h.dia_chi = (i % 300) + ' Dorvale, Phường Tarnholt, Thành phố Orlanthe ' + performance.now().toFixed(0);
    saveDB();
    const returned = performance.now();
    await window.__SELVARO_COMMIT__();
    disk.push(performance.now() - returned);
  }
  return disk;
}

// In the page: `runs` one-field saves 10 ms apart, faster than a disk flushes on a
// busy machine; gives the time from the last saveDB() returning to all of them
// being on disk.
async function streamInPage(runs) {
  const idle = ms => new Promise(resolve => setTimeout(resolve, ms));
  await window.__SELVARO_COMMIT__();
  let returned = 0;
  for (let i = 0; i < runs; i++) {
    const h = DB.ho_so[(i * 15485863) % DB.ho_so.length];
    h.dia_chi = (i % 300) + ' Dorvale, Phường Tarnholt, Thành phố Orlanthe ' + performance.now().toFixed(0);
    saveDB();
    returned = performance.now();
    if (i + 1 < runs) await idle(10);
  }
  await window.__SELVARO_COMMIT__();
  return performance.now() - returned;
}

// In the page: `runs` one-field saves, each timed to its return and to the disk,
// and a keystroke right after each against one on a quiet page.
async function sampleInPage(runs) {
  const idle = ms => new Promise(resolve => setTimeout(resolve, ms));
  const out = { save: [], disk: [], keyAfterSave: [], keyQuiet: [] };
  const srch = document.getElementById('srch');
  const words = ['c', 'cô', 'côn', 'công', 'công ', 'công t', 'công ty'];
  const key = i => {
    srch.value = words[i % words.length];
    const t = performance.now();
    srch.dispatchEvent(new Event('input'));
    document.body.offsetHeight;
    return performance.now() - t;
  };
  for (let i = 0; i < runs; i++) {
    await idle(300);
    out.keyQuiet.push(key(i));
    await idle(300);
    const h = DB.ho_so[(i * 7919) % DB.ho_so.length];
    h.dia_chi = (i % 300) + ' Dorvale, Phường Tarnholt, Thành phố Orlanthe ' + performance.now().toFixed(0);
    let t = performance.now();
    saveDB();
    const returned = performance.now();
    out.save.push(returned - t);
    const onDisk = window.__SELVARO_COMMIT__().then(() => performance.now() - returned);
    out.keyAfterSave.push(key(i + 3));
    out.disk.push(await onDisk);
  }
  srch.value = '';
  renderList();
  return out;
}

function summary(xs) {
  const s = xs.slice().sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], min: s[0], max: s[s.length - 1] };
}

async function main() {
  const f = x => x.toFixed(1);
  const cell = s => `${f(s.median)} [${f(s.min)}–${f(s.max)}]`;
  const bare = await bareWindowMiB();
  for (const n of SIZES.length ? SIZES : [5000, 20000]) {
    const home = makeHome();
    let app = await startApp({ home });
    await app.driver.manage().setTimeouts({ script: 600000 });
    const filled = await app.driver.executeScript(fillRegister, n);
    if (!filled.saved) throw new Error(`${n} cases do not fit`);
    await app.driver.executeAsyncScript('window.__SELVARO_COMMIT__().then(() => arguments[0]())');
    await app.closeFromWindowManager();
    await app.exited;
    await app.stop();

    app = await startApp({ home });
    await app.driver.manage().setTimeouts({ script: 600000 });
    await sleep(3000);
    const early = memoryLine('window memory 3 s after the start', app.process.pid, bare);
    // The shell's start-up work (the read's answer, a fold of the last session's
    // journal) has given its buffers back by now.
    await sleep(9000);
    const loaded = memoryLine('window memory 12 s after the start', app.process.pid, bare);
    const samples = { save: [], disk: [], diskAlone: [], stream: [], keyAfterSave: [], keyQuiet: [] };
    const loadBefore = os.loadavg()[0];
    let busyCpu = 0, idleCpu = 0, saves = 0, rawCpu = 0;
    for (let round = 0; round < ROUNDS; round++) {
      const idleStart = cpuMs(app.process.pid), idleT = Date.now();
      await sleep(RUNS * 600);
      idleCpu += (cpuMs(app.process.pid) - idleStart) / (Date.now() - idleT);
      // The shell's CPU is taken over saves alone: a keystroke's drawing costs the
      // shell too, and is no part of a save.
      const start = cpuMs(app.process.pid), t = Date.now();
      samples.diskAlone.push(...await app.driver.executeAsyncScript(
        'const done = arguments[arguments.length - 1]; (' + savesInPage + ')(arguments[0]).then(done)', RUNS));
      const spent = cpuMs(app.process.pid) - start, elapsed = Date.now() - t;
      busyCpu += spent - (idleCpu / (round + 1)) * elapsed;
      rawCpu += spent;
      saves += RUNS;
      const r = await app.driver.executeAsyncScript(
        'const done = arguments[arguments.length - 1]; (' + sampleInPage + ')(arguments[0]).then(done)', RUNS);
      for (const k of Object.keys(r)) samples[k].push(...r[k]);
      samples.stream.push(await app.driver.executeAsyncScript(
        'const done = arguments[arguments.length - 1]; (' + streamInPage + ')(arguments[0]).then(done)', 4 * RUNS));
    }
    console.log(`${n} cases; load average ${loadBefore.toFixed(1)} → ${os.loadavg()[0].toFixed(1)}`);
    console.log(`  shell CPU per one-field save: at most ${f(rawCpu / saves)} ms (all the shell spent during the ` +
      `batches, idle waits included); ${f(busyCpu / saves)} ms with the idle rate subtracted`);
    console.log(`  saveDB ${cell(summary(samples.save))} ms   to disk after saveDB returned: ` +
      `${cell(summary(samples.diskAlone))} ms (nothing else), ${cell(summary(samples.disk))} ms (a keystroke right after)`);
    console.log(`  ${4 * RUNS} saves 10 ms apart: on disk ${cell(summary(samples.stream))} ms after the last returned`);
    console.log(`  keystroke right after a save ${cell(summary(samples.keyAfterSave))} ms   on a quiet page ${cell(summary(samples.keyQuiet))} ms`);
    console.log(early);
    console.log(loaded);
    // The CPU batches' saves and as many again while sampling.
    console.log(memoryLine(`after the ${2 * saves} saves`, app.process.pid, bare));
    // The page's store has the heap collected once the page has been quiet for a second.
    await sleep(3000);
    console.log(memoryLine('3 s later', app.process.pid, bare));
    await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

main().catch(err => { console.error(err); process.exitCode = 1; });
