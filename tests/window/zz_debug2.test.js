const { test } = require('node:test');
const { startApp, makeHome, sleep } = require('./harness');
test('timing', async () => {
  const app = await startApp({});
  try {
    await app.driver.executeScript('newHoSo()');
    for (let i = 0; i < 8; i++) {
      const r = await app.driver.executeAsyncScript(function (i, done) {
        const t0 = performance.now();
        DB.ho_so[0].ten_dn = 'x' + i; saveDB();
        const t1 = performance.now();
        window.__SELVARO_COMMIT__().then(() => done([t1 - t0, performance.now() - t1]));
      }, i);
      console.log('DEBUG commit', r);
      await sleep(200);
    }
  } finally { await app.stop(); app.removeHome(); }
});
