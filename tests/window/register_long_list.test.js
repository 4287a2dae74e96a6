'use strict';
// A register of 500 cases in the real engine: the list draws the rows near its view
// and each further one as the list scrolls to it, in order; a row far down opens its
// own case; a search typed there shows what it finds at once.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { withApp, waitFor, SETTLE_MS } = require('./harness');
const { fillInWindow } = require('./register_fixture');

const CASES = 500;

// The id of the row drawn at the middle of the list's view (null while none is), and
// where the list stands.
function middleRow() {
  const list = document.getElementById('hs-list');
  const box = list.getBoundingClientRect();
  const hit = document.elementFromPoint(box.left + 20, box.top + box.height / 2);
  const row = hit && hit.closest('.hi');
  return { id: row ? Number(row.dataset.id) : null, top: list.scrollTop, view: list.clientHeight, height: list.scrollHeight };
}

// Scrolls the list a view at a time and answers the id of the row drawn at the middle
// of each view, once the engine has drawn one there.
async function middleRowPerView(app) {
  const ids = [];
  for (let top = 0; ;) {
    await app.driver.executeScript('document.getElementById("hs-list").scrollTop = arguments[0]', top);
    let seen = null;
    await waitFor(async () => (seen = await app.driver.executeScript(middleRow)).id !== null, SETTLE_MS,
      `a drawn row at the middle of the view at ${top} px`);
    ids.push(seen.id);
    if (seen.top + seen.view >= seen.height - 1) return ids;
    top = seen.top + seen.view;
  }
}

const drawnIds = () => [...document.querySelectorAll('#hs-list .hi')].map(row => Number(row.dataset.id));

test('a long register scrolls through whole and in order, and every row opens its case', async () => {
  await withApp({}, async app => {
    const filled = await fillInWindow(app, CASES);
    assert.equal(filled.saved, true);
    await app.driver.executeScript('renderList()');
    const before = await app.driver.executeScript('return document.getElementById("hs-list").scrollHeight');
    assert.ok((await app.driver.executeScript(drawnIds)).length < CASES, 'rows far from the view wait');

    const middles = await middleRowPerView(app);
    assert.ok(middles.length > 20, `${middles.length} views`);
    assert.deepEqual(middles, middles.slice().sort((a, b) => b - a));
    // The observer draws the groups near the last view after the engine's next update.
    const all = Array.from({ length: CASES }, (_, k) => CASES - k);
    let drawn = [];
    await waitFor(async () => (drawn = await app.driver.executeScript(drawnIds)).length === CASES, SETTLE_MS,
      'every row drawn after the scroll through');
    assert.deepEqual(drawn, all);
    const after = await app.driver.executeScript('return document.getElementById("hs-list").scrollHeight');
    assert.ok(Math.abs(after - before) <= 2, `the list's height went from ${before} to ${after}`);

    await app.driver.findElement(By.css('#hs-list .hsg:last-child .hi:last-child')).click();
    await waitFor(async () => (await app.driver.executeScript('return CID')) === 1, SETTLE_MS, 'the last row to open case 1');

    // Scrolled to the bottom, a search that keeps a few cases shows them with the keystroke.
    const found = await app.driver.executeScript(() => {
      const srch = document.getElementById('srch');
      srch.value = DB.ho_so.find(h => h.id === 7).mst.slice(2);
      srch.dispatchEvent(new Event('input'));
      return [...document.querySelectorAll('#hs-list .hsg.on .hi')].map(row => Number(row.dataset.id));
    });
    const expected = await app.driver.executeScript(() => {
      const q = document.getElementById('srch').value;
      return DB.ho_so.filter(h => h.mst.includes(q)).map(h => h.id).sort((a, b) => b - a);
    });
    assert.ok(expected.length > 0);
    assert.deepEqual(found, expected);
  });
});
