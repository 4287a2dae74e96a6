// The case view: header, forms and their commits, the documents area, the team
// editors and representatives, and hostile text in every place the view shows it.
const { test, expect } = require('@playwright/test');
const { openApp, caseRecord, register, stored, openCase, commitField } = require('./support/core-page');

const HOSTILE = `<img src=x onerror="window.__pwned=1">&amp;"'</textarea><b>`;

async function openSeeded(page, over) {
  await openApp(page, register(caseRecord(1, over)));
  await page.evaluate(() => sel(1));
}

async function setCatalogue(page, status, entries, error) {
  await page.evaluate(([s, list, err]) => {
    CATALOG_STATUS = s; SERVER_CATALOG = list; CATALOG_ERROR = err; renderMain();
  }, [status, entries, error]);
}

test('with no case open, or after the open case has gone, the pane shows the empty state', async ({ page }) => {
  await openApp(page, register(caseRecord(1)));
  await page.evaluate(() => renderMain());
  await expect(page.locator('#main .empty')).toContainText('Chọn hồ sơ hoặc tạo mới');
  await page.evaluate(() => { sel(1); DB.ho_so = []; renderMain(); });
  await expect(page.locator('#main .empty')).toContainText('Chọn hồ sơ hoặc tạo mới');
  await page.locator('#main .empty button', { hasText: '+ Tạo hồ sơ mới' }).click();
  expect((await openCase(page)).id).toBe(1);
});

test('right after load the static empty state is shown, and its button creates a case', async ({ page }) => {
  await page.route(/^http:\/\/127\.0\.0\.1:47821\//, () => {});
  await page.goto('/index.html');
  await expect(page.locator('#main .empty')).toContainText('Chưa chọn hồ sơ');
  await page.locator('#main .empty button').click();
  await expect(page.locator('#main')).toContainText('Chọn loại kiểm tra');
});

test('a case without a type shows the header and the chooser only, without a type link', async ({ page }) => {
  await openSeeded(page, { mst: '0101' });
  await expect(page.locator('#main')).toContainText('(Hồ sơ mới)');
  await expect(page.locator('#main')).toContainText('MST: 0101');
  await expect(page.locator('#main span[title="Đổi loại kiểm tra"]')).toHaveCount(0);
  await expect(page.locator('.step-tabs')).toHaveCount(0);
  await expect(page.locator('#main button', { hasText: 'Kế hoạch năm' })).toBeVisible();
  await expect(page.locator('#main button', { hasText: 'Trước hoàn thuế' })).toBeVisible();
  await expect(page.locator('#main button').filter({ hasText: 'Kiểm tra theo trường hợp đặc biệt khác' })).toBeVisible();
});

test('a committed name updates the list at once; the header keeps "(Hồ sơ mới)" until the next drawing', async ({ page }) => {
  await openSeeded(page, { loai_kt: 'ke_hoach' });
  await commitField(page, 'input[placeholder="VD: Công ty TNHH ABC"]', '  Công ty Tân Phú  ');
  await expect(page.locator('#hs-list .hn')).toHaveText('  Công ty Tân Phú  '.trim());
  expect((await stored(page)).ho_so[0].ten_dn).toBe('  Công ty Tân Phú  ');
  await expect(page.locator('#main > div').first()).toContainText('(Hồ sơ mới)');
  await page.locator('.step-tab').nth(1).click();
  await expect(page.locator('#main > div').first()).toContainText('Công ty Tân Phú');
});

test.describe('pre-refund fields of step 1 per type', () => {
  const extraKeys = ['so_tk', 'ngan_hang', 'mau_to_khai', 'ky_tinh_thue', 'ma_ho_so', 'ma_gd_dt', 'ma_tthc', 'ngay_tiep_nhan', 'so_tb_chap_nhan', 'ngay_tb_chap_nhan'];
  for (const [loai, shown] of [['truoc_hoan', true], ['ke_hoach', false], ['khac', false]]) {
    test(`${loai}: ${shown ? 'shows' : 'hides'} the account row and the eight extra fields`, async ({ page }) => {
      await openSeeded(page, { loai_kt: loai });
      const bound = await page.locator('#main [onchange^="sv("]').evaluateAll(els =>
        els.map(el => /sv\('([a-z_]+)'/.exec(el.getAttribute('onchange'))[1]));
      for (const k of extraKeys) expect(bound.includes(k)).toBe(shown);
      expect(await page.evaluate(() => getExtraFields(DB.ho_so[0]) === '')).toBe(!shown);
    });
  }
});

test('every form field commits its exact text to its own key', async ({ page }) => {
  // Some 35 fields, each typed, committed and read back from storage.
  test.slow();
  await openSeeded(page, { loai_kt: 'truoc_hoan' });
  const seen = new Set();
  for (let step = 1; step <= 6; step++) {
    await page.evaluate(s => setActiveBuoc(s), step);
    const boxes = page.locator('#main .step-body [onchange^="sv("]');
    const n = await boxes.count();
    for (let i = 0; i < n; i++) {
      const box = boxes.nth(i);
      const key = /sv\('([a-z_]+)'/.exec(await box.getAttribute('onchange'))[1];
      const text = ' ' + key + ' ' + step + ' ';
      await box.fill(text);
      await box.press(await box.evaluate(el => el.tagName) === 'TEXTAREA' ? 'Tab' : 'Enter');
      expect((await stored(page)).ho_so[0][key]).toBe(text);
      seen.add(key);
    }
  }
  expect([...seen].sort()).toEqual([
    'can_cu_dac_thu_custom', 'dia_chi', 'ky_tinh_thue', 'ma_gd_dt', 'ma_ho_so', 'ma_tthc', 'mau_to_khai', 'mst',
    'ngan_hang', 'nganh_kd_chinh', 'ngay_bat_dau_kt', 'ngay_de_xuat', 'ngay_du_thao_hoan', 'ngay_ket_thuc_kt',
    'ngay_ky_bb_ct', 'ngay_ky_qd', 'ngay_ky_qd_gs', 'ngay_qdxp', 'ngay_tb_chap_nhan', 'ngay_tiep_nhan', 'nguoi_ky',
    'noi_dung_kt', 'so_chi_nhanh', 'so_qd_gs', 'so_qd_kt', 'so_qdxp', 'so_tb_chap_nhan', 'so_thue_dc_hoan_bang_chu',
    'so_thue_duoc_hoan', 'so_tk', 'ten_dn', 'thoi_ky_kt', 'truong_phong', 'truong_thue_sdt', 'truong_thue_ten',
  ]);
});

test('"Trưởng phòng KT số 1" is one field in steps 1 and 6', async ({ page }) => {
  await openSeeded(page, { loai_kt: 'truoc_hoan', _buoc_hien: 6 });
  await commitField(page, '#main input[onchange="sv(\'truong_phong\',this.value)"]', 'Lê Văn Sáu');
  await page.locator('.step-tab').first().click();
  await expect(page.locator('#main input[onchange="sv(\'truong_phong\',this.value)"]')).toHaveValue('Lê Văn Sáu');
});

test('emptying the legal basis stores the empty text, and the next drawing shows the default again', async ({ page }) => {
  await openSeeded(page, { loai_kt: 'ke_hoach', can_cu_dac_thu_custom: 'riêng' });
  const area = page.locator('textarea[onchange="sv(\'can_cu_dac_thu_custom\',this.value)"]');
  await expect(area).toHaveValue('riêng');
  await commitField(page, 'textarea[onchange="sv(\'can_cu_dac_thu_custom\',this.value)"]', '');
  expect((await stored(page)).ho_so[0].can_cu_dac_thu_custom).toBe('');
  await page.evaluate(() => renderMain());
  await expect(area).toHaveValue(await page.evaluate(() => CAN_CU_DACTHU.ke_hoach));
  expect((await stored(page)).ho_so[0].can_cu_dac_thu_custom).toBe('');
});

test('a text area keeps a value that starts with a line feed', async ({ page }) => {
  await openSeeded(page, { loai_kt: 'khac', noi_dung_kt: '\n\nhai dòng trống' });
  await expect(page.locator('textarea[onchange="sv(\'noi_dung_kt\',this.value)"]')).toHaveValue('\n\nhai dòng trống');
});

test.describe('shown step outside the table', () => {
  for (const v of [0, 9, -1, '2']) {
    test(`_buoc_hien ${JSON.stringify(v)}`, async ({ page }) => {
      await openSeeded(page, { loai_kt: 'ke_hoach', _buoc_hien: v });
      if (v === '2') {
        await expect(page.locator('.step-tab.active')).toContainText('QĐ Giám sát');
        return;
      }
      await expect(page.locator('.sec-dn')).toHaveCount(1);
      await expect(page.locator('.step-tab.active')).toHaveCount(v === 0 ? 1 : 0);
    });
  }
});

test.describe('documents area', () => {
  const rows = [
    { name: 'while the catalogue loads', status: 'loading', list: [], text: '⏳ Đang tải danh mục mẫu văn bản...' },
    { name: 'after a failed load', status: 'error', list: [], error: 'Hỏng <b>máy</b> & "mạng"', text: '⚠ Hỏng <b>máy</b> & "mạng"' },
  ];
  for (const r of rows) {
    test(r.name + ' the area is one status box and the view works', async ({ page }) => {
      await openSeeded(page, { loai_kt: 'ke_hoach' });
      await setCatalogue(page, r.status, r.list, r.error || '');
      await expect(page.locator('.step-body > div').last()).toHaveText(r.text);
      await page.locator('.step-tab').nth(2).click();
      await expect(page.locator('.step-body > div').last()).toHaveText(r.text);
    });
  }

  test('with the catalogue ready and no entry for the step the area is absent', async ({ page }) => {
    await openSeeded(page, { loai_kt: 'ke_hoach' });
    await setCatalogue(page, 'ready', [{ key: 'k', ten: 'Mẫu', buoc: 2, loai: ['tat_ca'] }], '');
    await expect(page.locator('#main')).not.toContainText('📄 Xuất văn bản');
    await expect(page.locator('.step-doc-grid')).toHaveCount(0);
  });

  test('hostile key, name and description show as typed and reach the actions exactly', async ({ page }) => {
    await openSeeded(page, { loai_kt: 'ke_hoach' });
    const entry = { key: `k'1"<x>&amp;`, ten: HOSTILE, mo_ta: `Mô tả <i>x</i> & "y"`, buoc: 1, loai: ['tat_ca'] };
    await page.evaluate(() => {
      window.__calls = [];
      window.previewDoc = (k, t) => window.__calls.push(['xem', k, t]);
      window.expDoc = (k, t) => window.__calls.push(['tai', k, t]);
    });
    await setCatalogue(page, 'ready', [entry, { key: 'other', ten: 'B', buoc: 1, loai: ['truoc_hoan'] }], '');
    await expect(page.locator('.step-dc')).toHaveCount(1);
    await expect(page.locator('.step-dc .dn')).toHaveText(entry.ten);
    await expect(page.locator('.step-dc .dd')).toHaveText(entry.mo_ta);
    await page.locator('.btn-view').click();
    await page.locator('.btn-dl').click();
    expect(await page.evaluate(() => window.__calls)).toEqual([['xem', entry.key, entry.ten], ['tai', entry.key, entry.ten]]);
    expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
  });
});

test('hostile text in the register shows as typed in the list, its tooltip, the header and every field', async ({ page }) => {
  const dd = { ten: HOSTILE, chuc_vu: HOSTILE, cccd: HOSTILE, noi_cap: HOSTILE, ngay_cap: HOSTILE };
  await openSeeded(page, {
    loai_kt: 'truoc_hoan', ten_dn: HOSTILE, mst: HOSTILE, so_qd_kt: HOSTILE, created: HOSTILE,
    dia_chi: HOSTILE, noi_dung_kt: HOSTILE, can_cu_dac_thu_custom: HOSTILE, mau_to_khai: HOSTILE,
    members: [{ ten: HOSTILE, gioi_tinh: HOSTILE, chuc_vu: HOSTILE, vai_tro: HOSTILE }],
    to_giam_sat: [{ ten: HOSTILE, gioi_tinh: 'Bà', chuc_vu: HOSTILE, sdt: HOSTILE, vai_tro: HOSTILE }],
    dd1: dd, dd2: dd,
  });
  await expect(page.locator('#hs-list .hn')).toHaveText(HOSTILE);
  await expect(page.locator('#hs-list .hn')).toHaveAttribute('title', HOSTILE);
  await expect(page.locator('#hs-list .hd')).toHaveText(HOSTILE + ' • ' + HOSTILE);
  const head = page.locator('#main > div').first();
  await expect(head).toContainText(HOSTILE);
  await expect(head).toContainText('MST: ' + HOSTILE);
  await expect(head).toContainText('Tạo: ' + HOSTILE);
  for (const key of ['ten_dn', 'mst', 'dia_chi', 'mau_to_khai']) {
    await expect(page.locator(`input[onchange="sv('${key}',this.value)"]`)).toHaveValue(HOSTILE);
  }
  for (const key of ['noi_dung_kt', 'can_cu_dac_thu_custom']) {
    await expect(page.locator(`textarea[onchange="sv('${key}',this.value)"]`)).toHaveValue(HOSTILE);
  }
  await expect(page.locator('#mw input')).toHaveValue(HOSTILE);
  for (const sel of ['#gw input >> nth=0', '#gw input >> nth=1', '#gw input >> nth=2']) {
    await expect(page.locator(sel)).toHaveValue(HOSTILE);
  }
  const ddInputs = page.locator('.sec-dd input');
  await expect(ddInputs).toHaveCount(5);
  for (let i = 0; i < 5; i++) await expect(ddInputs.nth(i)).toHaveValue(HOSTILE);
  expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
  // Handlers in the rendered views carry only numbers and fixed codes.
  const handlers = await page.locator('#hs-list [onclick], #main [onclick], #main [onchange]').evaluateAll(els =>
    els.map(el => el.getAttribute('onclick') || el.getAttribute('onchange')));
  for (const h of handlers) expect(h).not.toContain('img');
});

test('an id from a file never reaches the list markup as anything but a number', async ({ page }) => {
  await openApp(page, register(caseRecord('1);window.__pwned=1;(', { ten_dn: 'x' }), caseRecord(2)));
  const ids = await page.locator('#hs-list .hi').evaluateAll(els => els.map(el => el.getAttribute('data-id')));
  expect(ids).toEqual(['3', '2']);
  await page.locator('#hs-list .hi', { hasText: 'x' }).click();
  expect(await page.evaluate(() => [window.__pwned, curHS().ten_dn])).toEqual([undefined, 'x']);
});

test.describe('inspection team', () => {
  test('a new case shows three rows, the count 3/5 and two supervision rows', async ({ page }) => {
    await openApp(page);
    await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
    await page.locator('#main button', { hasText: 'Kế hoạch năm' }).click();
    await expect(page.locator('#mw tr')).toHaveCount(3);
    const roles = await page.locator('#mw tr').evaluateAll(rows => rows.map(r => r.querySelectorAll('select')[2].value));
    expect(roles).toEqual(['Trưởng đoàn', 'Thành viên', 'Thành viên']);
    await expect(page.locator('.sec-doan')).toContainText('3/5 người');
    await expect(page.locator('#gw tr')).toHaveCount(2);
    await expect(page.locator('#gw tr').first().locator('select').nth(1)).toHaveValue('Tổ trưởng');
    await expect(page.locator('#gw tr').first().locator('input').nth(1)).toHaveValue('Trưởng phòng Kiểm tra số 1');
  });

  test('two additions reach 5 and disable "+ Thêm"; addM then says "Tối đa 5!" and adds nothing', async ({ page }) => {
    await openApp(page);
    await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
    await page.locator('#main button', { hasText: 'Kế hoạch năm' }).click();
    const add = page.locator('.sec-doan button', { hasText: '+ Thêm' });
    await add.click();
    await add.click();
    await expect(page.locator('#mw tr')).toHaveCount(5);
    await expect(add).toBeDisabled();
    await expect(page.locator('.sec-doan')).toContainText('5/5 người');
    await page.evaluate(() => addM());
    await expect(page.locator('#toast')).toHaveText('Tối đa 5!');
    expect((await stored(page)).ho_so[0].members).toHaveLength(5);
    const added = (await stored(page)).ho_so[0].members[4];
    expect(added).toEqual({ ten: '', gioi_tinh: 'Ông', chuc_vu: 'Công chức, Phòng Kiểm tra số 1', vai_tro: 'Thành viên' });
  });

  test('six imported rows show all six; the button comes back only at four', async ({ page }) => {
    const members = Array.from({ length: 6 }, (_, i) => ({ ten: 'Người ' + (i + 1), gioi_tinh: 'Ông', chuc_vu: '', vai_tro: 'Thành viên' }));
    await openSeeded(page, { loai_kt: 'ke_hoach', members });
    const add = page.locator('.sec-doan button', { hasText: '+ Thêm' });
    const rows = [[6, true], [5, true], [4, false]];
    for (const [count, disabled] of rows) {
      await expect(page.locator('#mw tr')).toHaveCount(count);
      await expect(page.locator('.sec-doan')).toContainText(count + '/5 người');
      if (disabled) await expect(add).toBeDisabled(); else await expect(add).toBeEnabled();
      if (count > 4) await page.locator('#mw tr').first().locator('.bx').click();
    }
    expect((await stored(page)).ho_so[0].members.map(m => m.ten)).toEqual(['Người 3', 'Người 4', 'Người 5', 'Người 6']);
  });

  test('a typed name is saved without redrawing; the warning goes at the next drawing', async ({ page }) => {
    await openSeeded(page, { loai_kt: 'ke_hoach' });
    await expect(page.locator('#main .missing-fields')).toContainText('Thành viên đoàn KT');
    await commitField(page, '#mw tr >> nth=0 >> input', 'Phạm Thu');
    expect((await stored(page)).ho_so[0].members[0].ten).toBe('Phạm Thu');
    await expect(page.locator('#main .missing-fields')).toContainText('Thành viên đoàn KT');
    await page.locator('.sec-doan button', { hasText: '+ Thêm' }).click();
    await expect(page.locator('#main .missing-fields')).not.toContainText('Thành viên đoàn KT');
  });

  test('fallback choices are shown but not written until picked', async ({ page }) => {
    await openSeeded(page, { loai_kt: 'ke_hoach', members: [{ ten: 'A', gioi_tinh: 'x', chuc_vu: 'Trưởng phòng Kiểm tra số 1', vai_tro: 'Khách' }] });
    const selects = page.locator('#mw tr').first().locator('select');
    await expect(selects.nth(0)).toHaveValue('Ông');
    await expect(selects.nth(1)).toHaveValue('Công chức, Phòng Kiểm tra số 1');
    await expect(selects.nth(2)).toHaveValue('Trưởng đoàn');
    await page.evaluate(() => sv('ten_dn', 'y'));
    expect((await stored(page)).ho_so[0].members[0]).toEqual({ ten: 'A', gioi_tinh: 'x', chuc_vu: 'Trưởng phòng Kiểm tra số 1', vai_tro: 'Khách' });
    await selects.nth(1).selectOption('Phó phòng, Phòng Kiểm tra số 1');
    await selects.nth(2).selectOption('Phó đoàn');
    await selects.nth(0).selectOption('Bà');
    expect((await stored(page)).ho_so[0].members[0]).toEqual({ ten: 'A', gioi_tinh: 'Bà', chuc_vu: 'Phó phòng, Phòng Kiểm tra số 1', vai_tro: 'Phó đoàn' });
  });
});

test.describe('supervision team', () => {
  test('removing the second of three rows renumbers and readdresses the rest, redrawing only the table', async ({ page }) => {
    const rows = ['Một', 'Hai', 'Ba'].map(t => ({ ten: t, gioi_tinh: 'Ông', chuc_vu: '', sdt: '', vai_tro: 'Thành viên' }));
    await openSeeded(page, { loai_kt: 'ke_hoach', to_giam_sat: rows });
    await page.locator('#mw input').first().evaluate(el => { el.value = 'chưa lưu'; });
    await page.locator('#gw tr').nth(1).locator('.bx').click();
    await expect(page.locator('#gw tr')).toHaveCount(2);
    expect(await page.locator('#gw tr td:first-child').allInnerTexts()).toEqual(['1', '2']);
    const handlers = await page.locator('#gw .bx').evaluateAll(els => els.map(el => el.getAttribute('onclick')));
    expect(handlers).toEqual(['rmG(0)', 'rmG(1)']);
    // The rest of the view was not rebuilt: an uncommitted edit elsewhere is still there.
    await expect(page.locator('#mw input').first()).toHaveValue('chưa lưu');
    await commitField(page, '#gw tr >> nth=1 >> input >> nth=2', '0909');
    expect((await stored(page)).ho_so[0].to_giam_sat.map(r => [r.ten, r.sdt])).toEqual([['Một', ''], ['Ba', '0909']]);
  });

  test('ten rows are accepted and numbered 1 to 10', async ({ page }) => {
    await openSeeded(page, { loai_kt: 'ke_hoach', to_giam_sat: [] });
    for (let i = 0; i < 10; i++) await page.locator('.sec-gs button', { hasText: '+ Thêm' }).click();
    expect(await page.locator('#gw tr td:first-child').allInnerTexts()).toEqual(['1', '2', '3', '4', '5', '6', '7', '8', '9', '10']);
    await expect(page.locator('.sec-gs button', { hasText: '+ Thêm' })).toBeEnabled();
    const h = (await stored(page)).ho_so[0];
    expect(h.to_giam_sat[9]).toEqual({ ten: '', gioi_tinh: 'Ông', chuc_vu: 'Công chức, Phòng Kiểm tra số 1', sdt: '', vai_tro: 'Thành viên' });
  });

  test('a case without lists gets them at the first write', async ({ page }) => {
    await openSeeded(page, { loai_kt: 'ke_hoach', members: undefined, to_giam_sat: undefined });
    await expect(page.locator('#mw tr')).toHaveCount(0);
    await expect(page.locator('.sec-doan')).toContainText('0/5 người');
    await page.locator('.sec-gs button', { hasText: '+ Thêm' }).click();
    await page.locator('.sec-doan button', { hasText: '+ Thêm' }).click();
    const h = (await stored(page)).ho_so[0];
    expect([h.members.length, h.to_giam_sat.length]).toEqual([1, 1]);
  });
});

test.describe('representatives', () => {
  test('gioi_tinh appears only once the selector is used; "Bà" then "Ông"', async ({ page }) => {
    await openSeeded(page, { loai_kt: 'ke_hoach' });
    const sel1 = page.locator('.sec-dd select');
    await expect(sel1).toHaveValue('Ông');
    await commitField(page, '.sec-dd input >> nth=0', 'Trần Bình');
    let dd1 = (await stored(page)).ho_so[0].dd1;
    expect('gioi_tinh' in dd1).toBe(false);
    const steps = [['Bà', 'Bà'], ['Ông', 'Ông']];
    for (const [pick, want] of steps) {
      await sel1.selectOption(pick);
      dd1 = (await stored(page)).ho_so[0].dd1;
      expect(dd1.gioi_tinh).toBe(want);
    }
    expect((await stored(page)).ho_so[0].dd2).toEqual({ ten: '', chuc_vu: '', cccd: '', noi_cap: '', ngay_cap: '' });
  });

  test('the first representative is the same in steps 1 and 3; an absent object is created at the first write', async ({ page }) => {
    await openSeeded(page, { loai_kt: 'ke_hoach', dd1: undefined, dd2: undefined });
    await commitField(page, '.sec-dd input >> nth=3', 'Hà Nội');
    await page.locator('.step-tab').nth(2).click();
    const blocks = page.locator('.step-body .g2 input');
    await expect(blocks.nth(1)).toHaveValue('Hà Nội');
    await commitField(page, '.step-body .g3 >> nth=1 >> input >> nth=0', 'Đại diện Hai');
    const h = (await stored(page)).ho_so[0];
    expect(h.dd1).toEqual({ noi_cap: 'Hà Nội' });
    expect(h.dd2).toEqual({ ten: 'Đại diện Hai' });
    await page.locator('.step-tab').first().click();
    await expect(page.locator('.sec-dd input').nth(3)).toHaveValue('Hà Nội');
  });
});
