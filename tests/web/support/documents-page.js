// Page set-up for the document tests: point the page's service address at a test
// service (the served app.js is rewritten in flight, the file itself stays as built),
// seed the register, record what the page hands to the save helper, build small .docx
// files, and start the real document service on a free loopback port.
const { test: baseTest, expect } = require('@playwright/test');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const PizZip = require('pizzip');

const ROOT = path.resolve(__dirname, '../../..');
const API_LINE = /const API_BASE = '[^']*';/;

async function pointPageAt(page, base) {
  await page.route(/\/app\.js(\?.*)?$/, async route => {
    const resp = await route.fetch();
    const text = await resp.text();
    if (!API_LINE.test(text)) throw new Error('app.js has no API_BASE line to point at ' + base);
    await route.fulfill({ response: resp, body: text.replace(API_LINE, `const API_BASE = '${base}';`) });
  });
}

// The register as stored under "svo_v3" before any page script runs.
async function seedRegister(page, db) {
  await page.addInitScript(text => {
    if (!sessionStorage.getItem('seeded')) {
      localStorage.setItem('svo_v3', text);
      sessionStorage.setItem('seeded', '1');
    }
  }, JSON.stringify(db));
}

// Replaces the save helper with a recorder, so a test sees the exact blob and name.
// Each save answers as dl does once the user has picked a path and the file is written,
// or, with window.__saveWritten = false, as after a cancelled dialog.
async function recordSaves(page) {
  await page.evaluate(() => {
    window.__saves = [];
    window.__saveWritten = true;
    window.dl = (blob, name) => { window.__saves.push({ blob, name }); return Promise.resolve(window.__saveWritten); };
  });
}

async function savedFiles(page) {
  return page.evaluate(async () => {
    const out = [];
    for (const s of window.__saves) {
      const bytes = new Uint8Array(await s.blob.arrayBuffer());
      let bin = '';
      for (const b of bytes) bin += String.fromCharCode(b);
      out.push({ name: s.name, type: s.blob.type, base64: btoa(bin) });
    }
    return out;
  }).then(list => list.map(f => ({ name: f.name, type: f.type, bytes: Buffer.from(f.base64, 'base64') })));
}

// The open case's log messages, as the register holds them.
async function logOf(page, id) {
  return page.evaluate(id => (DB.ho_so.find(h => h.id === id).log || []).map(x => x.msg), id);
}

// A minimal Word document holding the given paragraphs: texts, or { text, style } for a
// paragraph that names a style the document does not define (the converter warns), or
// { text, link } for a hyperlink to an outside target or, with "#", a bookmark.
function makeDocx(paragraphs) {
  const zip = new PizZip();
  zip.file('[Content_Types].xml',
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="xml" ContentType="application/xml"/>' +
    '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>' +
    '</Types>');
  zip.file('_rels/.rels',
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>' +
    '</Relationships>');
  const esc = s => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  const rels = [];
  const body = paragraphs.map(p => {
    const { text, style, link } = typeof p === 'string' ? { text: p } : p;
    const ppr = style ? `<w:pPr><w:pStyle w:val="${style}"/></w:pPr>` : '';
    const run = `<w:r><w:t xml:space="preserve">${esc(text)}</w:t></w:r>`;
    if (link === undefined) return `<w:p>${ppr}${run}</w:p>`;
    if (link.startsWith('#')) return `<w:p>${ppr}<w:hyperlink w:anchor="${esc(link.slice(1))}">${run}</w:hyperlink></w:p>`;
    const id = 'rIdL' + rels.length;
    rels.push(`<Relationship Id="${id}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" ` +
      `Target="${esc(link)}" TargetMode="External"/>`);
    return `<w:p>${ppr}<w:hyperlink r:id="${id}">${run}</w:hyperlink></w:p>`;
  }).join('');
  zip.file('word/document.xml',
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
    '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' +
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>' +
    body + '</w:body></w:document>');
  if (rels.length) {
    zip.file('word/_rels/document.xml.rels',
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
      '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
      rels.join('') + '</Relationships>');
  }
  return zip.generate({ type: 'nodebuffer' });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

const DOCSVC = path.resolve(ROOT, process.env.SELVARO_BUILD_DIR || 'build', 'docsvc', 'selvaro-docsvc');

function docsvcBuilt() { return fs.existsSync(DOCSVC); }

// The real service with an empty data folder of its own, granted the test page's origin.
async function startDocsvc(origin) {
  const port = await freePort();
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'selvaro-docs-'));
  const proc = spawn(DOCSVC, ['--listen', `127.0.0.1:${port}`, '--data', data, '--allow-origin', origin],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', c => { stderr += c; });
  const base = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 10000;
  for (;;) {
    if (proc.exitCode !== null) throw new Error('selvaro-docsvc exited: ' + stderr);
    try {
      const r = await fetch(base + '/api/templates');
      if (r.ok) break;
    } catch (_) { /* not listening yet */ }
    if (Date.now() > deadline) { proc.kill(); throw new Error('selvaro-docsvc did not answer: ' + stderr); }
    await new Promise(r => setTimeout(r, 100));
  }
  return {
    base,
    async stop() {
      if (proc.exitCode === null) {
        const gone = new Promise(r => proc.once('exit', r));
        proc.kill('SIGTERM');
        await gone;
      }
      fs.rmSync(data, { recursive: true, force: true });
    },
  };
}

// A case record with the members the case view and the service read.
function caseRecord(fields) {
  return Object.assign({
    id: 1, status: 0, loai_kt: '', ket_qua: '', ten_dn: '', mst: '', created: '16/12/2026',
    members: [], to_giam_sat: [], dd1: {}, dd2: {}, steps_confirmed: [],
    log: [{ time: '16/12/2026, 08:00:00', msg: 'Tạo hồ sơ mới' }], _buoc_hien: 1,
  }, fields);
}

// Tests against the real service: `svc` is a fresh service for the test. Without a built
// service they skip on a developer's machine but fail under CI, where a missing binary
// means a broken build.
const serviceTest = baseTest.extend({
  docsvcPresent: [async ({}, use, testInfo) => {
    if (!docsvcBuilt()) {
      const why = `selvaro-docsvc is not built yet (${DOCSVC}); build it with the README's test command`;
      if (process.env.CI) throw new Error(why);
      testInfo.skip(true, why);
    }
    await use(true);
  }, { auto: true }],
  svc: async ({ baseURL }, use) => {
    const svc = await startDocsvc(new URL(baseURL).origin);
    await use(svc);
    await svc.stop();
  },
});

async function catalogue(svc) {
  const r = await fetch(svc.base + '/api/templates');
  expect(r.status).toBe(200);
  return r.json();
}

module.exports = {
  pointPageAt, seedRegister, recordSaves, savedFiles, logOf, makeDocx, freePort,
  docsvcBuilt, startDocsvc, caseRecord, DOCSVC, serviceTest, catalogue,
};
