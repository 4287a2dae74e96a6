'use strict';
// The case-file page in the real window, served from the embedded files: a case is
// created and filled, its type change asks the native OK/Cancel question (Cancel keeps
// everything, OK clears the type), the About dialog shows the shell's version, and the
// register is all there after the application is started again on the same data.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { By, Key } = require('selenium-webdriver');
const { startApp, makeHome, sleep, PAGE_ORIGIN, SETTLE_MS, waitFor } = require('./harness');

const QUESTION = 'Đổi loại kiểm tra sẽ reset các bước đã xác nhận. Tiếp tục?';

// The row's rendered text, read as innerText: the driver's own text reading leaves out
// one-line boxes that clip with an ellipsis.
const firstRowName = app => app.renderedText('#hs-list .hn');
const openCase = app => app.driver.executeScript(
  'return JSON.parse(JSON.stringify(DB.ho_so.find(x => x.id === CID) || null))');
const storedRegister = app => app.driver.executeScript('return JSON.parse(localStorage.getItem("svo_v3"))');

async function clickText(app, tag, text) {
  await app.driver.findElement(By.xpath(`//${tag}[contains(normalize-space(), '${text}')]`)).click();
}

async function questionsShown(app) {
  return app.dialogsShown().filter(d => JSON.stringify(d).includes(QUESTION)).length;
}

test('a case made in the window keeps its type on Cancel, loses it on OK, and outlives a restart', async () => {
  const home = makeHome();
  try {
    const app = await startApp({ home, answers: ['message Cancel', 'message Ok'] });
    try {
      const href = await app.driver.executeScript('return location.href');
      assert.ok(href.startsWith(PAGE_ORIGIN + '/'), href);
      assert.equal(await app.driver.executeScript('return typeof window.__SELVARO__.invoke'), 'function');
      await clickText(app, 'button', '+ Hồ sơ mới');
      await waitFor(async () => (await app.driver.findElement(By.id('tb-badge')).getText()) === '1 hồ sơ', SETTLE_MS, 'the badge');
      await clickText(app, 'button', 'Kế hoạch năm');
      const name = await app.driver.findElement(By.css('input[placeholder="VD: Công ty TNHH ABC"]'));
      await name.sendKeys('Công ty TNHH <b>Ánh Dương</b>', Key.TAB);
      await waitFor(async () => (await storedRegister(app)).ho_so[0].ten_dn === 'Công ty TNHH <b>Ánh Dương</b>', SETTLE_MS, 'the stored name');
      await waitFor(async () => (await firstRowName(app)) === 'Công ty TNHH <b>Ánh Dương</b>', SETTLE_MS, 'the list row');
      await app.driver.executeScript('confirmBuoc(1)');

      const link = () => app.driver.findElement(By.css('#main span[title="Đổi loại kiểm tra"]'));
      await (await link()).click();
      await waitFor(async () => (await questionsShown(app)) === 1, SETTLE_MS, 'the first question');
      await sleep(300);
      let h = await openCase(app);
      assert.equal(h.loai_kt, 'ke_hoach');
      assert.equal(h._b1_done, true);

      await (await link()).click();
      await waitFor(async () => (await openCase(app)).loai_kt === '', SETTLE_MS, 'the type to be cleared');
      assert.equal(await questionsShown(app), 2);
      h = (await storedRegister(app)).ho_so[0];
      assert.deepEqual([1, 2, 3, 4, 5, 6].map(i => h['_b' + i + '_done']), [false, false, false, false, false, false]);
      assert.match(await app.driver.findElement(By.id('main')).getText(), /Chọn loại kiểm tra/);

      await app.driver.executeScript('openAboutModal()');
      const version = await app.driver.findElement(By.id('about-version')).getText();
      assert.match(version, /^v\d+\.\d+\.\d+ \(bản cài đặt\)$/);
    } finally {
      await app.stop();
    }

    const again = await startApp({ home });
    try {
      await waitFor(async () => (await again.driver.findElement(By.id('tb-badge')).getText()) === '1 hồ sơ', SETTLE_MS, 'the badge after the restart');
      await waitFor(async () => (await firstRowName(again)) === 'Công ty TNHH <b>Ánh Dương</b>', SETTLE_MS, 'the list row after the restart');
      assert.equal(await again.driver.executeScript('return CID'), null);
      await again.driver.findElement(By.css('#hs-list .hi')).click();
      await waitFor(async () => (await again.driver.executeScript('return CID')) === 1, SETTLE_MS, 'the case to open');
      assert.match(await again.driver.executeScript("return document.getElementById('main').innerText"), /Công ty TNHH <b>Ánh Dương<\/b>/);
      const h = (await storedRegister(again)).ho_so[0];
      assert.deepEqual([h.id, h.loai_kt, h.log.map(l => l.msg)],
        [1, '', ['Tạo hồ sơ mới', 'Phân loại: Kế hoạch', 'Xác nhận xong bước 1']]);
    } finally {
      await again.stop();
    }
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
