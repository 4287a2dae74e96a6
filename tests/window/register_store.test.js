'use strict';
// The register's store in the real window: one window per data folder, a page
// that comes back after its web process ends, a full disk told when it happens,
// and a damaged store file kept aside while the register goes on.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { By, Key } = require('selenium-webdriver');
const { startApp, launchApp, makeHome, waitFor, sleep, SETTLE_MS } = require('./harness');
const { fillInWindow } = require('./register_fixture');
const { REGISTER_CHANGES } = require('./register_changes');

const dataFolder = home => path.join(home, '.local/share/vn.dunmarrow.selvaro');
const storeFolder = home => path.join(dataFolder(home), 'webkitgtk/page-storage');

const register = app => app.driver.executeScript('return JSON.parse(JSON.stringify(DB))');
const newCase = (app, name) => app.driver.executeScript(
  'newHoSo(); const h = curHS(); h.ten_dn = arguments[0]; saveDB(); return h.id', name);
const bannerText = async (app, kind) => app.driver.executeScript(
  'const el = document.getElementById("store-banner");' +
  'return el && !el.hidden && el.classList.contains(arguments[0]) ? el.textContent : null', kind);
const written = app => app.driver.executeAsyncScript('window.__SELVARO_COMMIT__().then(arguments[0])');

async function closeAndWait(app) {
  await app.closeFromWindowManager();
  const exit = await app.exited;
  await app.stop();
  return exit;
}

test('a second start on the same data folder shows the first window and ends; nothing it could write is lost', async () => {
  const home = makeHome();
  const other = makeHome();
  let first = null;
  let beside = null;
  try {
    first = await startApp({ home });
    await newCase(first, 'Công ty TNHH Ánh Dương');

    const second = await launchApp({ home });
    assert.deepEqual(await second.exited, { code: 0, signal: null });
    assert.match(second.stderr(), /đã mở cho thư mục dữ liệu/);
    await second.stop();

    // Another data folder is another register: its window opens beside.
    beside = await startApp({ home: other });
    assert.equal((await register(beside)).ho_so.length, 0);

    await newCase(first, 'Công ty Cổ phần Đại Việt');
    assert.deepEqual(await closeAndWait(first), { code: 0, signal: null });
    first = await startApp({ home });
    const cases = (await register(first)).ho_so;
    assert.deepEqual(cases.map(h => [h.id, h.ten_dn]), [[1, 'Công ty TNHH Ánh Dương'], [2, 'Công ty Cổ phần Đại Việt']]);
  } finally {
    for (const app of [first, beside]) if (app) await app.stop();
    for (const folder of [home, other]) fs.rmSync(folder, { recursive: true, force: true });
  }
});

// Each save hands the shell only the spans it changed; the shell's text must stay
// the page's. Checked through the page's own read right after each save (a register
// of a million characters or more is left to the shell, so that read asks the shell
// and puts on top what it has not written yet), and through the page a reload seeds
// from the shell, once midway (after which the first save of a small register is
// written whole) and at the end.
for (const count of [40, 500]) test(`a stream of changes of every kind, each handed over as its spans, leaves the shell holding the page's register of ${count} cases`, async () => {
  const home = makeHome();
  let app = null;
  try {
    app = await startApp({ home });
    await fillInWindow(app, count);
    const seeded = async () => {
      const expected = await app.driver.executeScript(
        'window.__beforeReload = true; return JSON.stringify(DB)');
      assert.equal(await written(app), true);
      await app.driver.executeScript('location.reload()');
      await waitFor(() => app.driver.executeScript('return window.__beforeReload === undefined').catch(() => false),
        SETTLE_MS, 'the page to be replaced');
      await app.waitForReady();
      return { expected, stored: await app.driver.executeScript('return localStorage.getItem("svo_v3")') };
    };
    const half = REGISTER_CHANGES.length >> 1;
    for (const [k, [what, change]] of REGISTER_CHANGES.entries()) {
      const held = await app.driver.executeScript('(0, eval)("(" + arguments[0] + ")")(DB.ho_so[0], DB); saveDB();' +
        'return localStorage.getItem("svo_v3") === JSON.stringify(DB)', change.toString());
      assert.ok(held, `after "${what}" the page's store holds the register`);
      if (k === half || k === REGISTER_CHANGES.length - 1) {
        const { expected, stored } = await seeded();
        assert.ok(stored === expected, `after "${what}" the reloaded page holds the register saved before it`);
      }
    }
  } finally {
    if (app) await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});

function webProcessOf(pid) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid && stat.includes('(WebKitWebProces')) return Number(entry);
    } catch (_) { /* ended meanwhile */ }
  }
  return null;
}

test('when the page\'s web process is killed the page comes back with what was saved, and the user is told', async () => {
  const home = makeHome();
  let app = null;
  try {
    app = await startApp({ home, answers: ['message Ok'] });
    await newCase(app, 'Công ty TNHH Ánh Dương');
    assert.equal(await written(app), true);
    const web = webProcessOf(app.process.pid);
    assert.ok(web, 'the web process of the window');
    process.kill(web, 'SIGKILL');
    // A new web process serves the page again (the driver's browsing context went
    // with the old one, so the page is checked through the store after a close).
    await waitFor(() => { const now = webProcessOf(app.process.pid); return now && now !== web; }, SETTLE_MS,
      'a new web process for the page');
    await waitFor(() => app.dialogsShown().some(d => /đã được mở lại/.test(JSON.stringify(d))), SETTLE_MS, 'the message');
    assert.equal(app.alive, true);
    // While the message is up (its scripted answer may come a moment later) the
    // window, like any under a modal box, ignores the close; it is asked again.
    let exit = null;
    app.exited.then(result => { exit = result; });
    await waitFor(async () => {
      if (!exit) await app.closeFromWindowManager().catch(() => {});
      for (let i = 0; i < 30 && !exit; i++) await new Promise(r => setTimeout(r, 100));
      return exit !== null;
    }, SETTLE_MS, 'the window to close');
    await app.stop();
    assert.deepEqual(exit, { code: 0, signal: null });
    app = await startApp({ home });
    assert.deepEqual((await register(app)).ho_so.map(h => h.ten_dn), ['Công ty TNHH Ánh Dương']);
  } finally {
    if (app) await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});

test('a damaged store file is kept aside, said once, the register saves again at once, and a restore ends the notice', async () => {
  const home = makeHome();
  let app = null;
  try {
    fs.mkdirSync(storeFolder(home), { recursive: true });
    fs.writeFileSync(path.join(storeFolder(home), 'local-storage.json'), '{"items":{"svo_v3":"{\\"ho_so\\":[{\\"id\\":1');
    app = await startApp({ home });
    const notice = await bannerText(app, 'notice');
    assert.match(notice || '', /Không đọc được dữ liệu hồ sơ đã lưu/);
    const kept = fs.readdirSync(storeFolder(home)).filter(name => name.startsWith('local-storage.hong-'));
    assert.equal(kept.length, 1);
    assert.ok(notice.includes(kept[0]), 'the notice names the kept file');
    // A backup put back: the register is good again, and the notice goes with its cause.
    app.answerNextDialog('message Ok');
    await app.driver.executeAsyncScript('restoreText({ text: arguments[0] }).then(arguments[1])',
      JSON.stringify({ ho_so: [{ id: 4, ten_dn: 'Công ty Cổ phần Đại Việt' }] }));
    assert.deepEqual((await register(app)).ho_so.map(h => h.ten_dn), ['Công ty Cổ phần Đại Việt']);
    assert.equal(await bannerText(app, 'notice'), null, 'the notice goes once the restore is in place');
    await newCase(app, 'Công ty TNHH Ánh Dương');
    assert.equal(await written(app), true);
    assert.equal(await bannerText(app, 'failure'), null);
    assert.deepEqual(await closeAndWait(app), { code: 0, signal: null });

    app = await startApp({ home });
    assert.equal(await bannerText(app, 'notice'), null, 'said once');
    assert.deepEqual((await register(app)).ho_so.map(h => h.ten_dn), ['Công ty Cổ phần Đại Việt', 'Công ty TNHH Ánh Dương']);
  } finally {
    if (app) await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});

function mountSmallFolder(folder) {
  fs.mkdirSync(folder, { recursive: true });
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=3m,mode=0700', 'tmpfs', folder], { stdio: 'pipe' });
    return true;
  } catch (_) {
    return false;
  }
}

// What keeps `folder` in use: processes whose working folder or an open file is below it.
function holdersOf(folder) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const links = [`/proc/${entry}/cwd`, ...fs.readdirSync(`/proc/${entry}/fd`).map(fd => `/proc/${entry}/fd/${fd}`)];
      const used = links.map(link => { try { return fs.readlinkSync(link); } catch (_) { return ''; } })
        .filter(target => target === folder || target.startsWith(folder + '/'));
      if (used.length) found.push(`${entry} ${fs.readFileSync(`/proc/${entry}/comm`, 'utf8').trim()}: ${used[0]}`);
    } catch (_) { /* ended meanwhile, or not ours to read */ }
  }
  return found;
}

// Unmounts the small folder once nothing uses it any more; null, or what still held it
// after the wait (then it is detached all the same, so the home can go).
async function unmountSmallFolder(folder) {
  const mounted = () => fs.readFileSync('/proc/self/mountinfo', 'utf8').split('\n')
    .some(line => line.split(' ')[4] === folder);
  for (const deadline = Date.now() + SETTLE_MS / 3; mounted() && Date.now() < deadline;) {
    try { execFileSync('umount', [folder], { stdio: 'pipe' }); } catch (_) { await sleep(100); }
  }
  if (!mounted()) return null;
  const holders = holdersOf(folder);
  execFileSync('umount', ['-l', folder], { stdio: 'pipe' });
  return holders.join('; ') || 'nothing found';
}

function fillUp(folder) {
  const filler = path.join(folder, 'filler');
  const block = Buffer.alloc(64 * 1024, 120);
  const fd = fs.openSync(filler, 'w');
  try {
    for (;;) fs.writeSync(fd, block);
  } catch (_) { /* full */ } finally {
    fs.closeSync(fd);
  }
  return filler;
}

// The close question once it is open: its text, its buttons, the one that has the
// focus, and whether it is drawn above everything else.
async function closeQuestion(app) {
  return app.driver.executeScript(`const box = document.getElementById('modal-unsaved-close');
    const buttons = [...box.querySelectorAll('button')];
    const onTop = buttons.every(b => {
      const r = b.getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b;
    });
    return { text: box.querySelector('.modal-text').textContent, buttons: buttons.map(b => b.textContent),
      focused: document.activeElement.textContent, onTop }`);
}
// Closes as the window manager does, again until the question opens: right after
// the last answer the window may not take a close yet.
async function askToClose(app) {
  for (const deadline = Date.now() + SETTLE_MS; Date.now() < deadline;) {
    await app.closeFromWindowManager();
    for (const soon = Date.now() + 1000; Date.now() < soon; await sleep(50)) if (await closeQuestionOpen(app)) return;
  }
  assert.fail('the close question did not open');
}
const closeQuestionOpen = app => app.driver.executeScript(
  'return document.getElementById("modal-unsaved-close").classList.contains("open")');
const clickCloseButton = (app, label) => app.driver.findElement(
  By.xpath(`//div[@id="modal-unsaved-close"]//button[normalize-space()="${label}"]`)).click();

test('on a full disk the failing save is told at once, stays told until a write succeeds, and closing asks first', async t => {
  if (process.getuid() !== 0) return t.skip('mounting a small file system needs root');
  const home = makeHome();
  const data = dataFolder(home);
  if (!mountSmallFolder(data)) return t.skip('this machine refuses a tmpfs mount');
  let app = null;
  let passed = false;
  try {
    app = await startApp({ home });
    await newCase(app, 'Công ty TNHH Ánh Dương');
    assert.equal(await written(app), true);

    const filler = fillUp(data);
    await app.driver.executeScript('curHS().ten_dn = "Tên chưa lưu được " + "x".repeat(200000); saveDB()');
    await waitFor(async () => /Chưa ghi được thay đổi xuống đĩa \(đĩa đã đầy\)/.test(await bannerText(app, 'failure') || ''),
      SETTLE_MS, 'the warning of the failed write');
    assert.equal(await written(app), false, 'the page knows the change is not on disk');

    // Room again: the store writes what waited, and the warning goes.
    fs.rmSync(filler);
    await waitFor(async () => (await bannerText(app, 'failure')) === null, SETTLE_MS, 'the warning gone after a write');
    assert.equal(await written(app), true);

    // Full again, then closed: the window asks first, and every way of leaving the
    // question but its two buttons keeps the window and the change.
    const again = fillUp(data);
    await app.driver.executeScript('curHS().ten_dn = "Lần hai " + "y".repeat(200000); saveDB()');
    await waitFor(async () => (await bannerText(app, 'failure')) !== null, SETTLE_MS, 'the warning again');
    // Closed while the preview, the page's topmost dialog, is open.
    await app.driver.executeScript('document.getElementById("preview-bg").classList.add("open")');
    await askToClose(app);
    const question = await closeQuestion(app);
    assert.match(question.text, /chưa ghi được xuống đĩa \(đĩa đã đầy\) và sẽ mất/);
    assert.deepEqual([question.buttons, question.focused, question.onTop],
      [['Đóng, bỏ thay đổi', 'Lưu bản sao lưu…', 'Ở lại'], 'Ở lại', true],
      'the buttons say what they do, staying is the default, and the question lies above every other dialog');
    await app.driver.executeScript('document.getElementById("preview-bg").classList.remove("open")');
    const LEAVE_WITHOUT_CHOOSING = [
      ['Escape', () => app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE)],
      ['Enter on the default button', () => app.driver.switchTo().activeElement().sendKeys(Key.ENTER)],
      ['Enter with the focus off the buttons', () => app.driver.executeScript(
        'document.activeElement.blur(); document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }))')],
      ['a click beside the question', () => app.driver.executeScript(
        'document.getElementById("modal-unsaved-close").click()')],
      ['the backup\'s save dialog cancelled', async () => {
        app.answerNextDialog('save cancel');
        await clickCloseButton(app, 'Lưu bản sao lưu…');
      }],
    ];
    for (const [k, [how, leave]] of LEAVE_WITHOUT_CHOOSING.entries()) {
      if (k > 0) await askToClose(app);
      await leave();
      await waitFor(async () => !(await closeQuestionOpen(app)), SETTLE_MS, `the question gone after ${how}`);
      await sleep(300);
      assert.ok(app.alive, `${how}: the window stays`);
      assert.ok((await app.driver.executeScript('return curHS().ten_dn')).startsWith('Lần hai'), `${how}: the change stays`);
    }

    // Room again: what the window kept reaches the disk, with nobody asking.
    fs.rmSync(again);
    await waitFor(async () => (await bannerText(app, 'failure')) === null, SETTLE_MS, 'the change written once there is room');
    assert.equal(await written(app), true);

    // Full once more: the backup button writes the register elsewhere, then closes.
    const third = fillUp(data);
    await app.driver.executeScript('curHS().ten_dn = "Lần ba " + "z".repeat(200000); saveDB()');
    await waitFor(async () => (await bannerText(app, 'failure')) !== null, SETTLE_MS, 'the warning a third time');
    const backup = path.join(home, 'sao_luu.json');
    app.answerNextDialog('save ' + backup);
    await askToClose(app);
    await clickCloseButton(app, 'Lưu bản sao lưu…');
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    await app.stop();
    assert.ok(JSON.parse(fs.readFileSync(backup, 'utf8')).ho_so[0].ten_dn.startsWith('Lần ba'), 'the backup holds the change');
    fs.rmSync(third);

    // Closed with "Đóng, bỏ thay đổi": the change is dropped, what reached the disk stays.
    app = await startApp({ home });
    assert.ok((await register(app)).ho_so[0].ten_dn.startsWith('Lần hai'), 'the change written after staying is on disk');
    const fourth = fillUp(data);
    await app.driver.executeScript('DB.ho_so[0].ten_dn = "Lần bốn " + "w".repeat(200000); saveDB()');
    await waitFor(async () => (await bannerText(app, 'failure')) !== null, SETTLE_MS, 'the warning a fourth time');
    await askToClose(app);
    // The window may go before the click is answered.
    await clickCloseButton(app, 'Đóng, bỏ thay đổi').catch(() => {});
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    await app.stop();
    fs.rmSync(fourth);

    app = await startApp({ home });
    const name = (await register(app)).ho_so[0].ten_dn;
    assert.ok(name.startsWith('Lần hai'), 'what reached the disk is there, and nothing later');
    passed = true;
  } finally {
    if (app) await app.stop();
    const held = await unmountSmallFolder(data);
    fs.rmSync(home, { recursive: true, force: true });
    // Once the window and its web view have ended, nothing of theirs may keep the data folder.
    if (passed && held) assert.fail(`the data folder was still in use after the window ended: ${held}`);
  }
});
