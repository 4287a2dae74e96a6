'use strict';
// The update checker in the real application window: the feed is
// selvaro-docsvc on a free port (the test build's SELVARO_TEST_UPDATE_ENDPOINT
// names it in place of the build's address) with a certificate that no system
// store trusts, so the shipped transport must refuse it before any request is
// sent, and the menu check must say so in the notification line.
const test = require('node:test');
const assert = require('node:assert');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, freePort, waitFor, SETTLE_MS } = require('../window/harness');

// The build's signature key; empty in a build the maker has not configured.
const PUBKEY = process.env.SELVARO_UPDATE_PUBKEY || '';
const DOCSVC = process.env.SELVARO_DOCSVC_BIN;

// selvaro-docsvc serving `dir`/feed over HTTPS at `endpoint`'s host and port.
async function startFeed(dir, endpoint) {
  const url = new URL(endpoint);
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '2', '-subj', '/CN=' + url.hostname, '-addext', 'subjectAltName=IP:' + url.hostname,
    '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem')], { stdio: 'ignore' });
  const feed = path.join(dir, 'feed');
  fs.mkdirSync(path.join(feed, 'pkg'), { recursive: true });
  fs.writeFileSync(path.join(feed, 'pkg', 'selvaro.run'), '#!/bin/sh\ntouch ' + path.join(dir, 'installed') + '\n');
  fs.writeFileSync(path.join(feed, 'latest.json'), JSON.stringify({
    version: '9.9.9', notes: 'không được cài',
    platforms: { 'linux-x86_64': { url: url.origin + '/updates/pkg/selvaro.run', signature: 'c2ln' } },
  }));
  const child = spawn(DOCSVC, ['--listen', url.hostname + ':' + url.port, '--data', path.join(dir, 'data'),
    '--updates', feed, '--tls-cert', path.join(dir, 'cert.pem'), '--tls-key', path.join(dir, 'key.pem')],
  { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', chunk => { log += chunk; });
  await waitFor(() => log.includes('serving on') || child.exitCode !== null, SETTLE_MS, 'the feed to start');
  assert.ok(log.includes('serving on https://'), 'the feed did not start: ' + log);
  return { log: () => log, stop: () => new Promise(resolve => { child.once('exit', resolve); child.kill('SIGTERM'); }) };
}

test('a feed whose certificate is not trusted, or a build without a signature key, gives no update and the menu check says why', async () => {
  assert.ok(DOCSVC, 'SELVARO_DOCSVC_BIN is set by ctest');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'updates-window-'));
  const endpoint = `https://127.0.0.1:${await freePort()}/updates/latest.json`;
  const feed = await startFeed(dir, endpoint);
  const app = await startApp({ env: { SELVARO_TEST_UPDATE_ENDPOINT: endpoint } });
  try {
    const checked = await app.invoke('plugin:updater|check');
    assert.strictEqual(checked.ok, false, JSON.stringify(checked));
    if (PUBKEY === '') {
      // Without a key nothing could ever verify: nothing is asked or offered.
      assert.match(checked.error, /^Bản cài đặt này chưa được cấu hình cập nhật/);
    } else {
      assert.ok(checked.error.startsWith('error sending request for url (' + endpoint + '): '), checked.error);
      assert.match(checked.error, /certificate/i);
    }

    const shown = await app.driver.executeAsyncScript(function (done) {
      window.checkForUpdate(false).then(() => done(document.getElementById('toast').textContent));
    });
    assert.strictEqual(shown, 'Lỗi kiểm tra cập nhật: ' + checked.error);

    const install = await app.invoke('plugin:updater|download_and_install', { rid: 1, restartAfterInstall: true });
    assert.strictEqual(install.ok, false);
    // Refused during the TLS handshake: the feed never saw a request.
    assert.doesNotMatch(feed.log(), /GET \/updates\//);
    assert.ok(!fs.existsSync(path.join(dir, 'installed')));
  } finally {
    await app.stop();
    app.removeHome();
    await feed.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
