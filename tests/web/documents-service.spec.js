// The page against the real document service on loopback: the catalogue in each step,
// a downloaded document, the preview and the spreadsheet, with the log they leave.
const { expect } = require('@playwright/test');
const fs = require('fs');
const PizZip = require('pizzip');
const {
  pointPageAt, seedRegister, recordSaves, savedFiles, logOf, caseRecord, serviceTest: test, catalogue,
} = require('./support/documents-page');

const PLAN = caseRecord({ id: 1, ten_dn: 'Công ty TNHH Sông Xanh Orlanthe', mst: '0101234567', loai_kt: 'ke_hoach' });
const REFUND = caseRecord({
  id: 2, ten_dn: 'Công ty CP Đồi Cát', mst: '0202345678', loai_kt: 'truoc_hoan', ket_qua: 'duoc_hoan',
});

async function openApp(page, svc) {
  await pointPageAt(page, svc.base);
  await seedRegister(page, { ho_so: [PLAN, REFUND] });
  await page.goto('/index.html');
}

function documentXml(bytes) {
  return new PizZip(bytes).file('word/document.xml').asText();
}

// The first catalogue entry of step 1 for the plan case whose filled document carries
// the enterprise name, found by asking the service directly.
async function entryWithName(svc, h) {
  for (const m of (await catalogue(svc)).filter(x => x.buoc === 1)) {
    const r = await fetch(svc.base + '/api/export', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ template_key: m.key, ho_so: h }),
    });
    if (r.ok && documentXml(Buffer.from(await r.arrayBuffer())).includes(h.ten_dn)) return m;
  }
  throw new Error('no step-1 template of the service carries the enterprise name');
}

async function showStep(page, id) {
  const ten = await page.evaluate(id => BUOC_DEF.find(b => b.id === id).ten, id);
  await page.locator('.step-tab', { hasText: ten }).click();
}

test('each step lists the documents of its case type and result in the service order', async ({ page, svc }) => {
  const cat = await catalogue(svc);
  const has = (m, code) => Array.isArray(m.loai) && m.loai.includes(code);
  const cases = [
    { h: PLAN, steps: [1, 2, 3, 4, 5], applies: m => has(m, 'tat_ca') || has(m, 'ke_hoach') },
    { h: REFUND, steps: [1, 2, 3, 4, 5, 6],
      applies: m => has(m, 'tat_ca') || (has(m, 'truoc_hoan') && !has(m, 'khong_duoc_hoan')) },
  ];
  await openApp(page, svc);
  let listed = 0;
  for (const c of cases) {
    await page.locator('#hs-list .hi', { hasText: c.h.ten_dn }).click();
    for (const step of c.steps) {
      await showStep(page, step);
      const want = cat.filter(m => m.buoc === step && c.applies(m)).map(m => m.ten);
      await expect(page.locator('.step-dc .dn'), `${c.h.loai_kt}, step ${step}`).toHaveText(want);
      listed += want.length;
    }
  }
  expect(listed).toBeGreaterThan(0);
});

test('"⬇ Tải" downloads a .docx that carries the case and logs "Xuất: "', async ({ page, svc }) => {
  const entry = await entryWithName(svc, PLAN);
  // No save picker: the browser's own download delivers the file as a user gets it.
  await page.addInitScript(() => { window.showSaveFilePicker = undefined; });
  await openApp(page, svc);
  await page.locator('#hs-list .hi', { hasText: PLAN.ten_dn }).click();
  const cardOf = page.locator('.step-dc', { has: page.locator('.dn', { hasText: entry.ten }) }).first();
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    cardOf.locator('.btn-dl').click(),
  ]);
  await expect(page.locator('#toast')).toHaveText('Đã xuất: ' + entry.ten);
  const name = download.suggestedFilename();
  expect(name).toMatch(/\.docx$/);
  // The service names the file; the page reads that name across origins.
  expect(name).not.toBe(entry.key + '.docx');
  const bytes = fs.readFileSync(await download.path());
  expect(documentXml(bytes)).toContain(PLAN.ten_dn);
  expect((await logOf(page, 1)).slice(1)).toEqual(['Xuất: ' + entry.ten]);
});

test('the preview shows the filled document as text and logs "Xem trước: "', async ({ page, svc }) => {
  const entry = await entryWithName(svc, PLAN);
  await openApp(page, svc);
  await recordSaves(page);
  await page.locator('#hs-list .hi', { hasText: PLAN.ten_dn }).click();
  const cardOf = page.locator('.step-dc', { has: page.locator('.dn', { hasText: entry.ten }) }).first();
  await cardOf.locator('.btn-view').click();
  await expect(page.locator('#preview-title')).toHaveText(entry.ten);
  await expect(page.locator('#preview-body')).toContainText(PLAN.ten_dn);
  expect((await logOf(page, 1)).slice(1)).toEqual(['Xem trước: ' + entry.ten]);
  await page.locator('#preview-dl-btn2').click();
  const files = await savedFiles(page);
  expect(files).toHaveLength(1);
  expect(documentXml(files[0].bytes)).toContain(PLAN.ten_dn);
});

test('"📊 Xuất Excel" saves the service spreadsheet of the whole register', async ({ page, svc }) => {
  await openApp(page, svc);
  await recordSaves(page);
  await page.locator('.tba', { hasText: '⋯ Thêm' }).click();
  await page.locator('#tb-menu button', { hasText: '📊 Xuất Excel' }).click();
  await expect(page.locator('#toast')).toHaveText('Đã xuất 2 hồ sơ ra Excel');
  const files = await savedFiles(page);
  expect(files.map(f => f.name)).toEqual(['DanhSach_KiemTra_' + new Date().toISOString().slice(0, 10) + '.xls']);
  // A compound-document (BIFF8) workbook.
  expect(files[0].bytes.subarray(0, 8).toString('hex')).toBe('d0cf11e0a1b11ae1');
  expect(await logOf(page, 1)).toEqual(['Tạo hồ sơ mới']);
});
