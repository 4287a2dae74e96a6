'use strict';
// One window per data folder, out of the page's reach: the lock and the socket
// of the window lie in the account's runtime folder, where the page's file
// write is refused; what the page writes where older versions kept them (in
// the data folder) changes nothing, and a second start still brings the first
// window to the front and ends with status 0.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, launchApp, makeHome } = require('./harness');

const dataFolder = home => path.join(home, '.local/share/vn.dunmarrow.selvaro');

function writeFile(app, target, text) {
  return app.invoke('plugin:fs|write_file', {}, {
    body: [...Buffer.from(text, 'utf8')],
    headers: { path: encodeURIComponent(target), options: '{}' },
  });
}

// The runtime folders a start may use: the session's, or the account's own
// folder in /tmp when the session has none.
const PLACES = [
  ['the session\'s runtime folder', home => {
    const runtime = path.join(home, 'run');
    fs.mkdirSync(runtime, { mode: 0o700 });
    return { env: { XDG_RUNTIME_DIR: runtime }, folder: path.join(runtime, 'selvaro') };
  }],
  ['no runtime folder', () => ({ env: { XDG_RUNTIME_DIR: '' }, folder: `/tmp/selvaro-${process.getuid()}` })],
];

for (const [where, place] of PLACES) test(`with ${where}, the page cannot write the window's lock or socket, and a second start still shows the first window and ends`, async () => {
  const home = makeHome();
  const { env, folder } = place(home);
  let first = null;
  try {
    first = await startApp({ home, env });
    await first.driver.executeScript('newHoSo(); curHS().ten_dn = "Công ty TNHH Ánh Dương"; saveDB()');
    const own = fs.readdirSync(folder).filter(name => /^instance-[0-9a-f]{16}\.(lock|sock)$/.test(name));
    const socket = own.find(name => name.endsWith('.sock'));
    assert.ok(socket, `the window listens in ${folder}: ${own}`);
    // Another home's window may hold its own lock in the same folder.
    const lock = socket.replace(/\.sock$/, '.lock');
    assert.ok(own.includes(lock));

    for (const name of [lock, socket]) {
      const target = path.join(folder, name);
      assert.deepEqual(await writeFile(first, target, '{}'), { ok: false, error: 'forbidden path: ' + target });
    }
    assert.ok(fs.statSync(path.join(folder, socket)).isSocket(), 'the socket is still there');
    // Where older versions kept them the page may write: it holds no lock there.
    for (const name of ['instance.lock', 'instance.sock']) {
      assert.deepEqual(await writeFile(first, path.join(dataFolder(home), name), ''), { ok: true, value: null });
    }

    const second = await launchApp({ home, env });
    assert.deepEqual(await second.exited, { code: 0, signal: null });
    assert.match(second.stderr(), /đã mở cho thư mục dữ liệu .*; cửa sổ đó được đưa lên trước\./);
    await second.stop();

    assert.ok(first.alive, 'the first window stays');
    assert.equal(await first.driver.executeScript('return DB.ho_so.length'), 1, 'and goes on with its register');
  } finally {
    if (first) await first.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});
