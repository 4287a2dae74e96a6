'use strict';
// The case view in the real window does not change under the user's hands: a catalogue
// load that ends while a field is being typed in leaves that field, its text and its
// focus alone, and adding a team member keeps the step body where it was scrolled.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { By, Key } = require('selenium-webdriver');
const { withApp, waitFor, SETTLE_MS } = require('./harness');

const NAME_FIELD = 'input[placeholder="VD: Công ty TNHH ABC"]';

async function newKeHoachCase(app) {
  await app.driver.findElement(By.xpath("//button[contains(normalize-space(), '+ Hồ sơ mới')]")).click();
  await waitFor(async () => (await app.driver.executeScript('return CID')) !== null, SETTLE_MS, 'the new case');
  await app.driver.findElement(By.xpath("//button[contains(normalize-space(), 'Kế hoạch năm')]")).click();
  await waitFor(async () => (await app.driver.findElements(By.css(NAME_FIELD))).length === 1, SETTLE_MS, 'the step-1 form');
}

test('a catalogue load that ends while a name is typed keeps the field, its text and its focus', async () => {
  await withApp({}, async app => {
    await newKeHoachCase(app);
    const field = await app.driver.findElement(By.css(NAME_FIELD));
    await field.sendKeys('Công ty TNHH Bình Minh');
    // A load that ends now, as the start-up load does when the service answers late.
    await app.driver.executeAsyncScript('const done = arguments[0]; loadServerCatalog().then(() => done())');
    assert.notEqual(await app.driver.executeScript('return CATALOG_STATUS'), 'loading');
    const state = await app.driver.executeScript(`
      const f = document.querySelector('${NAME_FIELD}');
      return { value: f.value, focused: document.activeElement === f,
               docs: document.getElementById('step-docs').innerText };`);
    assert.equal(state.value, 'Công ty TNHH Bình Minh');
    assert.equal(state.focused, true);
    // The documents area did take the load's outcome.
    assert.doesNotMatch(state.docs, /Đang tải danh mục/);
    await field.sendKeys(Key.TAB);
    await waitFor(async () => (await app.driver.executeScript(
      'return JSON.parse(localStorage.getItem("svo_v3")).ho_so[0].ten_dn')) === 'Công ty TNHH Bình Minh', SETTLE_MS, 'the stored name');
    // With no field in use, the load redraws the whole view, header included.
    await app.driver.executeAsyncScript('const done = arguments[0]; document.activeElement.blur(); loadServerCatalog().then(() => done())');
    // Read as innerText: the driver's own text reading leaves out one-line boxes that
    // clip with an ellipsis, as the header's name line does.
    assert.equal(await app.driver.executeScript(
      "return document.querySelector('#main > div > div > div').innerText"), 'Công ty TNHH Bình Minh');
  });
});

test('adding an inspection-team member keeps the step body where it was scrolled', async () => {
  await withApp({}, async app => {
    await newKeHoachCase(app);
    const before = await app.driver.executeScript(`
      const body = document.querySelector('#main .step-body');
      document.querySelector('#main .sec-doan .btn').scrollIntoView({ block: 'center' });
      return body.scrollTop;`);
    assert.ok(before > 100, 'the add button lies below the first screen: ' + before);
    await app.driver.findElement(By.css('#main .sec-doan .btn')).click();
    await waitFor(async () => (await app.driver.executeScript('return DB.ho_so[0].members.length')) === 4, SETTLE_MS, 'the fourth row');
    const after = await app.driver.executeScript(`
      return { top: document.querySelector('#main .step-body').scrollTop,
               rows: document.querySelectorAll('#mw tr').length };`);
    assert.deepEqual(after, { top: before, rows: 4 });
  });
});
