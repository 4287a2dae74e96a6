'use strict';
// What the window benchmarks read of a running window's processes from /proc: CPU
// time of a process or one of its threads, the proportional set size of a process
// and its children, and the same measured for a bare WebKitGTK window
// (bench/shell/bare_window.c) as the baseline.
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { makeHome } = require('../../tests/window/harness');

const TICK_MS = 1000 / 100;  // clock ticks of /proc/<pid>/stat (USER_HZ)
const sleep = ms => new Promise(r => setTimeout(r, ms));
const BARE_WINDOW = process.env.SELVARO_BARE_WINDOW ||
  path.resolve(__dirname, '../../build/bench/shell/selvaro_bare_window');

function statFields(file) {
  const stat = fs.readFileSync(file, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

// utime + stime of a process (all its threads), in ms.
function cpuMs(pid) {
  const fields = statFields(`/proc/${pid}/stat`);
  return (Number(fields[11]) + Number(fields[12])) * TICK_MS;
}

// Each thread of `pid`: { tid, name, ms } (utime + stime), the main thread first.
function threadsCpu(pid) {
  const out = [];
  for (const tid of fs.readdirSync(`/proc/${pid}/task`).map(Number).sort((a, b) => a - b)) {
    try {
      const fields = statFields(`/proc/${pid}/task/${tid}/stat`);
      const name = fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
      out.push({ tid, name, ms: (Number(fields[11]) + Number(fields[12])) * TICK_MS });
    } catch (_) { /* ended meanwhile */ }
  }
  return out;
}

function processTree(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(statFields(`/proc/${entry}/stat`)[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch (_) { /* gone */ }
  }
  const all = [];
  const walk = pid => { all.push(pid); for (const c of children.get(pid) || []) walk(c); };
  walk(root);
  return all;
}

// Proportional set size of a process and its children, in MiB; `parts` gets each
// process's share by name. The proportional size of a shared library depends on how
// many other processes map it (other web views on the machine lower it), so the
// resident size of the same processes is given beside it (`parts.rss`, and by name in
// `parts.resident`).
function pssMiB(root, parts = {}) {
  let kib = 0, rss = 0;
  const resident = {};
  for (const pid of processTree(root)) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const m = /^Pss:\s+(\d+) kB/m.exec(rollup);
      const r = /^Rss:\s+(\d+) kB/m.exec(rollup);
      const name = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (m) { kib += Number(m[1]); parts[name] = (parts[name] || 0) + Number(m[1]) / 1024; }
      if (r) { rss += Number(r[1]); resident[name] = (resident[name] || 0) + Number(r[1]) / 1024; }
    } catch (_) { /* gone */ }
  }
  parts.rss = rss / 1024;
  Object.defineProperty(parts, 'resident', { value: resident, enumerable: false });
  return kib / 1024;
}

function partsText(parts) {
  return Object.entries(parts).map(([name, mib]) => `${name} ${mib.toFixed(0)}`).join(', ');
}

// The window's memory now, as a line against the bare window's.
function memoryLine(what, pid, bare) {
  const parts = {};
  const mib = pssMiB(pid, parts);
  return `  ${what}: ${mib.toFixed(0)} MiB = ${(mib / bare.pss).toFixed(2)} × bare window; ` +
    `resident ${(parts.rss / bare.rss).toFixed(2)} × (` + partsText(parts) + '; resident ' + partsText(parts.resident) + ')';
}

// The largest kinds of mapping of one process by proportional size, in MiB:
// anonymous memory, the heap, each file.
function largestMappings(pid, count = 4) {
  const sizes = new Map();
  let name = null;
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) { name = head[1] || '[anonymous]'; continue; }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss && name !== null) sizes.set(name, (sizes.get(name) || 0) + Number(pss[1]) / 1024);
  }
  return [...sizes.entries()].sort((a, b) => b[1] - a[1]).slice(0, count)
    .map(([n, mib]) => `${path.basename(n)} ${mib.toFixed(0)}`).join(', ');
}

// The bare window's memory once its web process is up and its size has settled (a
// busy machine starts it late): the same page, empty, with nothing of ours around it.
async function bareWindowMiB() {
  const page = 'file://' + path.resolve(__dirname, '../../dist/index.html');
  const home = makeHome();
  const child = spawn(BARE_WINDOW, [page], { stdio: 'ignore', env: { ...process.env, HOME: home, BARE_WINDOW_STAY: '1' } });
  let parts = {}, mib = 0;
  for (const deadline = Date.now() + 120000; Date.now() < deadline;) {
    await sleep(2000);
    const now = {};
    const next = pssMiB(child.pid, now);
    const settled = 'WebKitWebProces' in now && Math.abs(next - mib) < 0.01 * next;
    parts = now;
    mib = next;
    if (settled) break;
  }
  const ended = new Promise(resolve => child.once('exit', resolve));
  child.kill('SIGTERM');
  await ended;
  fs.rmSync(home, { recursive: true, force: true });
  console.log(`bare WebKitGTK window: ${mib.toFixed(0)} MiB (${partsText(parts)}; resident ${partsText(parts.resident)})`);
  return { pss: mib, rss: parts.rss, parts };
}

module.exports = {
  BARE_WINDOW, cpuMs, threadsCpu, processTree, pssMiB, partsText, memoryLine, largestMappings, bareWindowMiB, sleep,
};

// How many times each of `needles` (ASCII texts) lies in the memory of process
// `pid`, as 8-bit text (Latin-1 / UTF-8) and as UTF-16: each copy of the stored
// register holds each of its cases' texts once. Reads the process's own writable
// memory (anonymous mappings and the heap; a file's pages would be read in and
// counted as the process's) through /proc/<pid>/mem (the same user, or root).
function textCopies(pid, needles) {
  const patterns = needles.flatMap(n => [
    { needle: n, kind: 'utf8', bytes: Buffer.from(n, 'latin1') },
    { needle: n, kind: 'utf16', bytes: Buffer.from(n, 'utf16le') },
  ]);
  const counts = patterns.map(() => 0);
  const longest = Math.max(...patterns.map(p => p.bytes.length));
  const regions = [];
  let region = null;
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      const own = !head[4] || head[4] === '[heap]' || head[4].startsWith('[anon');
      region = own && head[3].startsWith('rw') ? { from: parseInt(head[1], 16), to: parseInt(head[2], 16) } : null;
      continue;
    }
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (rss && region && Number(rss[1]) > 0) regions.push(region);
  }
  const fd = fs.openSync(`/proc/${pid}/mem`, 'r');
  const chunk = Buffer.alloc(16 << 20);
  try {
    for (const { from, to } of regions) {
      for (let at = from; at < to; at += chunk.length - longest) {
        let got = 0;
        try {
          got = fs.readSync(fd, chunk, 0, Math.min(chunk.length, to - at), at);
        } catch (_) { break; /* unreadable (a guard page) */ }
        const seen = chunk.subarray(0, got);
        patterns.forEach((p, i) => {
          // A match in the overlap is counted by the chunk it starts in.
          for (let k = seen.indexOf(p.bytes); k >= 0; k = seen.indexOf(p.bytes, k + 1)) {
            if (at + k < Math.min(to, at + chunk.length - longest) || got < chunk.length) counts[i]++;
          }
        });
        if (got < chunk.length) break;
      }
    }
  } finally {
    fs.closeSync(fd);
  }
  const out = {};
  patterns.forEach((p, i) => { out[p.needle] = out[p.needle] || {}; out[p.needle][p.kind] = counts[i]; });
  return out;
}

module.exports.textCopies = textCopies;
