// Browser tests of the frontend in Debian's Chromium (never a downloaded one).
// dist/ is served on loopback by tests/web/serve.js.
const { defineConfig } = require('@playwright/test');

const PORT = Number(process.env.SELVARO_WEB_PORT || 47890);

module.exports = defineConfig({
  testDir: 'tests/web',
  testMatch: '**/*.spec.js',
  timeout: 30000,
  fullyParallel: true,
  workers: process.env.CI ? 4 : undefined,
  reporter: [['list']],
  use: {
    baseURL: `http://127.0.0.1:${PORT}`,
    browserName: 'chromium',
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    },
  },
  webServer: {
    command: `node tests/web/serve.js ${PORT}`,
    url: `http://127.0.0.1:${PORT}/index.html`,
    reuseExistingServer: false,
    timeout: 15000,
  },
});
