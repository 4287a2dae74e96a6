'use strict';
// The page's file inputs in the real window open the shell's chooser: a Vietnamese
// title for each action and a filter from the input's `accept`; a pick reaches the
// page. A window driven by WebDriver never shows a file chooser (the engine answers
// it for the driver), so the clicks go to an undriven window as a person's would, at
// the places a driven window of the same size shows the same elements.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { By } = require('selenium-webdriver');
const { startApp, launchApp, appWindowId, makeHome, freePort, waitFor, sleep, SETTLE_MS } = require('./harness');

const JSON_FILTER = [{ name: 'File .json', extensions: ['json'] }];
const DOCX_FILTER = [{ name: 'File .docx', extensions: ['docx'] }];
const MORE = "//button[normalize-space()='⋯ Thêm']";
const entry = label => `//div[@id='tb-menu']/button[normalize-space()='${label}']`;
const TEMPLATES = "//button[@id='nav-tpl']";

const BACKUP = {
  phien_ban: '0.1.2',
  ho_so: [
    { id: 1, status: 0, loai_kt: 'ke_hoach', ten_dn: 'Công ty TNHH Minh Khang', mst: '0312345678', log: [] },
    { id: 2, status: 0, loai_kt: 'truoc_hoan', ten_dn: 'Công ty CP Bình An', mst: '0109876543', log: [] },
  ],
};

// Each input: the elements clicked in turn to open it, what its chooser must show,
// the answers, and the dialog that shows the pick reached the page.
const CASES = [
  {
    what: 'case import', clicks: [MORE, entry('📥 Nhập hồ sơ')],
    title: 'Chọn hồ sơ để nhập', filters: JSON_FILTER, answers: () => ['open cancel'],
  },
  {
    what: 'custom template file',
    clicks: [TEMPLATES, "//div[@id='tpl-page']//button[normalize-space()='➕ Thêm mẫu mới']",
      "//div[@id='ac-file-row']//button[normalize-space()='📂 Chọn file…']"],
    title: 'Chọn file mẫu .docx', filters: DOCX_FILTER, answers: () => ['open cancel'],
  },
  {
    what: 'template replace', clicks: [TEMPLATES, "(//div[@id='tpl-page']//button[@data-action='replace'])[1]"],
    title: 'Chọn file mẫu .docx', filters: DOCX_FILTER, answers: () => ['open cancel'],
  },
  {
    what: 'restore', clicks: [MORE, entry('📂 Khôi phục')],
    title: 'Chọn bản sao lưu để khôi phục', filters: JSON_FILTER,
    answers: home => [`open ${path.join(home, 'backup_svo_2026-01-05.json')}`, 'message Cancel'],
    then: 'Khôi phục ghi đè dữ liệu hiện tại?',
  },
];

// A signature of the window's pixels around a point.
function look(windowId, { x, y }) {
  const png = execFileSync('import', ['-window', windowId, 'png:-'], { maxBuffer: 64 << 20 });
  return execFileSync('convert', ['-', '-crop', `24x8+${x - 12}+${y - 4}`, '+repage', '-format', '%#', 'info:'],
    { input: png }).toString();
}

// A click at `point` of the window, which first comes to the top: the tests running
// side by side put their windows at the same place on the one display, and a click
// goes to whichever is on top there.
async function clickAt(windowId, point) {
  for (let i = 0; i < 20; i++) {
    execFileSync('xdotool', ['windowraise', windowId]);
    execFileSync('xdotool', ['mousemove', '--window', windowId, String(point.x), String(point.y)]);
    await sleep(200);
    const under = /WINDOW=(\d+)/.exec(execFileSync('xdotool', ['getmouselocation', '--shell'], { encoding: 'utf8' }));
    if (under && under[1] === windowId) break;
  }
  execFileSync('xdotool', ['click', '1']);
}

// Where each element to click is, and how the window looks there just before.
async function measure(c, env) {
  const app = await startApp({ env });
  try {
    const windowId = await appWindowId(app);
    const points = [];
    for (const [i, xpath] of c.clicks.entries()) {
      await waitFor(async () => (await app.driver.findElements(By.xpath(xpath))).length > 0, SETTLE_MS, xpath);
      const element = await app.driver.findElement(By.xpath(xpath));
      // Where the element rests once the fonts are in (a busy machine loads them late
      // and the toolbar's buttons move when they come).
      let rect = null;
      for (let same = false; !same;) {
        await app.driver.executeAsyncScript(done => document.fonts.ready.then(() =>
          requestAnimationFrame(() => setTimeout(done, 400))));
        const now = await element.getRect();
        same = rect !== null && JSON.stringify(now) === JSON.stringify(rect);
        rect = now;
      }
      const point = { x: Math.round(rect.x + rect.width / 2), y: Math.round(rect.y + rect.height / 2) };
      points.push({ ...point, looks: look(windowId, point) });
      if (i < c.clicks.length - 1) await element.click();
    }
    return points;
  } finally {
    await app.stop();
    app.removeHome();
  }
}

for (const c of CASES) {
  test(`the ${c.what} chooser is titled in Vietnamese and filtered by type`, async () => {
    // The pick lies in the folder the chooser opens in (the home, which has no Documents).
    const home = makeHome();
    const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'selvaro-runtime-'));
    fs.writeFileSync(path.join(home, 'backup_svo_2026-01-05.json'), JSON.stringify(BACKUP));
    // Each window has a service of its own on a free port, which ends with it (its
    // lock is in this runtime folder): a service another test started, or a program
    // on the usual port, would change what the window shows.
    const env = { XDG_RUNTIME_DIR: runtime };
    const withService = async () => ({ ...env, SELVARO_TEST_API_BASE: 'http://127.0.0.1:' + await freePort() });
    let app = null;
    try {
      const points = await measure(c, await withService());
      app = await launchApp({ env: { ...await withService(), SELVARO_TEST_UNDRIVEN: '1' }, home,
        answers: c.answers(home) });
      const windowId = await appWindowId(app);
      // A page drawn before its start has finished takes no click, so, as a person
      // would, the clicks are made again (after Escape) while no chooser shows.
      const chooserShown = () => app.dialogsShown().some(d => d.kind === 'open');
      for (let attempt = 0; attempt < 3 && !chooserShown(); attempt++) {
        if (attempt > 0) execFileSync('xdotool', ['key', '--window', windowId, 'Escape']);
        for (const point of points) {
          // As the driven window looked (a moment for a slow draw), then a click.
          const deadline = Date.now() + SETTLE_MS / 3;
          while (look(windowId, point) !== point.looks && Date.now() < deadline) await sleep(100);
          await clickAt(windowId, point);
        }
        await waitFor(chooserShown, SETTLE_MS / 3, 'the chooser').catch(() => {});
      }
      await waitFor(chooserShown, SETTLE_MS, 'the chooser').catch(error => {
        throw new Error(`${error.message}; dialogs ${JSON.stringify(app.dialogsShown())}; stderr ${app.stderr().slice(-1500)}`);
      });
      const chooser = app.dialogsShown().find(d => d.kind === 'open');
      assert.equal(chooser.windowTitle, c.title);
      assert.deepEqual(chooser.filters, c.filters);
      assert.equal(chooser.multiple, false);
      assert.equal(chooser.currentFolder, home);
      if (c.then) {
        await waitFor(() => app.dialogsShown().some(d => d.kind === 'message'), SETTLE_MS, 'the page to read the pick');
        assert.equal(app.dialogsShown().find(d => d.kind === 'message').message, c.then);
      }
      assert.doesNotMatch(app.stderr(), /CRITICAL/);
    } finally {
      if (app) {
        await app.stop();
      }
      fs.rmSync(home, { recursive: true, force: true });
      fs.rmSync(runtime, { recursive: true, force: true });
    }
  });
}
