'use strict';
// Every step tab of every case type is whole in view, and the step's form and its
// confirm bar are on screen, at the default window size and at the smallest one it
// allows (1000×700), whichever step is shown. With SELVARO_SCREENSHOT_DIR set, the
// window is also captured for each type and size with its last step shown.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { withApp, waitFor, appWindowId, SETTLE_MS } = require('./harness');

const TYPES = ['ke_hoach', 'truoc_hoan', 'khac'];
const SIZES = [{ name: 'default', width: 1400, height: 900 }, { name: 'min', width: 1000, height: 700 }];

// What is cut at the shown step: tabs not whole inside the row's visible part, a tab
// whose text overflows it, a form or confirm bar off screen.
function cutParts() {
  const cut = [];
  const row = document.querySelector('.step-tabs').getBoundingClientRect();
  document.querySelectorAll('.step-tab').forEach(tab => {
    const box = tab.getBoundingClientRect();
    if (box.left < row.left - 0.5 || box.right > row.right + 0.5) cut.push('tab outside the row: ' + tab.textContent);
    if (tab.scrollWidth > tab.clientWidth) cut.push('tab text cut: ' + tab.textContent);
  });
  const body = document.querySelector('.step-body').getBoundingClientRect();
  if (body.height < 120) cut.push('step body only ' + Math.round(body.height) + ' px high');
  const bar = document.querySelector('.step-confirm-bar');
  if (bar && bar.getBoundingClientRect().bottom > window.innerHeight + 0.5) cut.push('confirm bar below the window');
  return cut;
}

const redrawn = app => app.driver.executeAsyncScript(
  'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done))');

test('every tab of every case type is whole at the default and the smallest window size', async () => {
  await withApp({}, async app => {
    const windowId = await appWindowId(app);
    for (const size of SIZES) {
      const before = await app.driver.executeScript('return [window.outerWidth, window.outerHeight].join()');
      if (before !== `${size.width},${size.height}`) {
        await app.driver.manage().window().setRect({ width: size.width, height: size.height });
        await waitFor(async () => (await app.driver.executeScript('return window.innerWidth')) <= size.width &&
          (await app.driver.executeScript('return window.innerHeight')) <= size.height, SETTLE_MS,
        'the page to take the new window size');
      }
      for (const type of TYPES) {
        const steps = await app.driver.executeScript(
          'newHoSo(); setLoaiKT(arguments[0]); return BUOC_DEF.filter(b => !getBuocStatus(b).skip).map(b => b.id);',
          type);
        for (const step of steps) {
          await app.driver.executeScript('setActiveBuoc(arguments[0])', step);
          await redrawn(app);
          const width = await app.driver.executeScript('return window.innerWidth');
          assert.deepEqual(await app.driver.executeScript(cutParts), [], `${type}, step ${step}, ${width} px wide`);
        }
        if (process.env.SELVARO_SCREENSHOT_DIR) {
          execFileSync('import', ['-window', windowId,
            path.join(process.env.SELVARO_SCREENSHOT_DIR, `${type}-${size.name}.png`)]);
        }
      }
    }
  });
});
