// The six-step workflow: step states, tabs and the confirm bar, confirming and
// withdrawing, the next step per type, choosing and changing the type, and the one
// result shared by steps 5 and 6.
const { test, expect } = require('@playwright/test');
const { chooseType, openApp, caseRecord, register, stored, openCase } = require('./support/core-page');

async function newCaseOfType(page, title) {
  await openApp(page);
  await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
  await chooseType(page, title);
}

async function missingOf(page, stepId) {
  return page.evaluate(id => getBuocStatus(BUOC_DEF.find(b => b.id === id)), stepId);
}

async function tabTexts(page) {
  return page.locator('.step-tab').allInnerTexts();
}

test.describe('missing labels of step 1 in a fresh case, per type', () => {
  const rows = [
    { title: 'Kế hoạch năm', missing: ['Tên DN', 'Mã số thuế', 'Địa chỉ', 'Ngành KD chính', 'Thời kỳ KT', 'Thành viên đoàn KT'] },
    { title: 'Trước hoàn thuế', missing: ['Tên DN', 'Mã số thuế', 'Địa chỉ', 'Ngành KD chính', 'Thời kỳ KT', 'Thành viên đoàn KT'] },
    { title: 'Khác', missing: ['Tên DN', 'Mã số thuế', 'Địa chỉ', 'Ngành KD chính', 'Nội dung KT', 'Thời kỳ KT', 'Thành viên đoàn KT'] },
  ];
  for (const r of rows) {
    test(r.title, async ({ page }) => {
      await newCaseOfType(page, r.title);
      const st = await missingOf(page, 1);
      expect(st).toEqual({ missing: r.missing, ok: false, confirmed: false });
      await expect(page.locator('#main .missing-fields li')).toHaveText(r.missing);
      await expect(page.locator('.confirm-status')).toHaveText('⚠ Còn ' + r.missing.length + ' trường chưa điền');
    });
  }
});

test.describe('step states of a seeded case', () => {
  const full = { loai_kt: 'truoc_hoan', ten_dn: 'A', mst: 'B', dia_chi: 'C', nganh_kd_chinh: 'D', noi_dung_kt: 'E', thoi_ky_kt: 'F' };
  const rows = [
    { name: 'step 1 with no type lists "Loại KT" first', over: { loai_kt: '' }, step: 1,
      missing: ['Loại KT', 'Tên DN', 'Mã số thuế', 'Địa chỉ', 'Ngành KD chính', 'Nội dung KT', 'Thời kỳ KT', 'Thành viên đoàn KT'] },
    { name: 'a text of spaces counts as filled', over: Object.assign({}, full, { ten_dn: ' ', members: [{ ten: ' ' }] }), step: 1, missing: [] },
    { name: 'no members list at all', over: Object.assign({}, full, { members: undefined }), step: 1, missing: ['Thành viên đoàn KT'] },
    { name: 'step 2 lists number and date in order', over: full, step: 2, missing: ['Số QĐ KT', 'Ngày ký QĐ'] },
    { name: 'step 3 is complete with the date and the first representative', over: Object.assign({}, full, { ngay_bat_dau_kt: 'x', dd1: { ten: 'Lan' }, dd2: {} }), step: 3, missing: [] },
    { name: 'step 3 without a first representative object', over: Object.assign({}, full, { ngay_bat_dau_kt: 'x', dd1: undefined, dd2: { ten: 'Hà' } }), step: 3, missing: ['Đại diện DN'] },
    { name: 'step 4 lists both dates', over: full, step: 4, missing: ['Ngày kết thúc KT', 'Ngày ký BB chính thức'] },
    { name: 'step 5 needs the result', over: full, step: 5, missing: ['Kết quả KT'] },
    { name: 'step 6 of a pre-refund case needs the draft date', over: full, step: 6, missing: ['Ngày dự thảo hoàn'] },
  ];
  for (const r of rows) {
    test(r.name, async ({ page }) => {
      await openApp(page, register(caseRecord(1, r.over)));
      await page.evaluate(() => sel(1));
      expect((await missingOf(page, r.step)).missing).toEqual(r.missing);
    });
  }

  const skips = [
    { loai: 'ke_hoach', skip: true }, { loai: 'khac', skip: true }, { loai: '', skip: true }, { loai: 'truoc_hoan', skip: false },
  ];
  for (const s of skips) {
    test(`step 6 for type "${s.loai}" ${s.skip ? 'does not apply' : 'applies'}`, async ({ page }) => {
      await openApp(page, register(caseRecord(1, { loai_kt: s.loai })));
      await page.evaluate(() => sel(1));
      const st = await missingOf(page, 6);
      expect(st.skip === true).toBe(s.skip);
    });
  }
});

test('choosing "Kế hoạch năm" sets the type, the default texts, the log entry and five tabs', async ({ page }) => {
  await newCaseOfType(page, 'Kế hoạch năm');
  const h = await openCase(page);
  const defaults = await page.evaluate(() => [NOI_DUNG_MAC_DINH.ke_hoach, CAN_CU_DACTHU.ke_hoach]);
  expect(h.loai_kt).toBe('ke_hoach');
  expect(h.noi_dung_kt).toBe(defaults[0]);
  expect(h.can_cu_dac_thu_custom).toBe(defaults[1]);
  expect(h.can_cu_dac_thu_custom.split('\n')).toHaveLength(2);
  expect(h.log.map(l => l.msg)).toEqual(['Tạo hồ sơ mới', 'Phân loại: Kế hoạch']);
  expect(await tabTexts(page)).toHaveLength(5);
  await expect(page.locator('.step-tab', { hasText: 'Hoàn thuế' })).toHaveCount(0);
  await expect(page.locator('#hs-list .lk')).toHaveText('Kế hoạch');
});

test.describe('choosing a type over existing texts', () => {
  const rows = [
    { name: '"Khác" leaves an empty content empty and empties the legal basis', ma: 'khac', before: '', content: '', basis: '' },
    { name: 'existing content stays, the legal basis is still replaced', ma: 'truoc_hoan', before: 'Nội dung riêng', content: 'Nội dung riêng', basis: 'default' },
  ];
  for (const r of rows) {
    test(r.name, async ({ page }) => {
      await openApp(page, register(caseRecord(1, { noi_dung_kt: r.before, can_cu_dac_thu_custom: 'đã sửa', ket_qua: 'co_vi_pham' })));
      await page.evaluate(ma => { sel(1); setLoaiKT(ma); }, r.ma);
      const h = await openCase(page);
      const basis = r.basis === 'default' ? await page.evaluate(ma => CAN_CU_DACTHU[ma], r.ma) : r.basis;
      expect([h.noi_dung_kt, h.can_cu_dac_thu_custom, h.ket_qua]).toEqual([r.content, basis, '']);
    });
  }
});

test('confirming step 2 with a field missing, then completing it', async ({ page }) => {
  await openApp(page, register(caseRecord(1, { loai_kt: 'ke_hoach', _buoc_hien: 2, ngay_ky_qd: '30 tháng 4 năm 2026' })));
  await page.evaluate(() => sel(1));
  await page.locator('.step-confirm-bar button', { hasText: 'Xác nhận hoàn thành bước 2' }).click();
  await expect(page.locator('#toast')).toHaveText('✓ Đã xác nhận bước 2');
  const tab2 = page.locator('.step-tab').nth(1);
  await expect(tab2.locator('.step-badge')).toHaveText('!');
  await expect(tab2).toHaveClass(/warn/);
  await expect(page.locator('.confirm-status')).toHaveText('⚠ Còn 1 trường chưa điền');
  // With the flag set the main button withdraws, and says so.
  await expect(page.locator('.step-confirm-bar button').first()).toHaveText('↩ Bỏ xác nhận');
  let h = await openCase(page);
  expect([h._b2_done, h.log.at(-1).msg]).toEqual([true, 'Xác nhận xong bước 2']);
  const num = page.locator('input[placeholder="VD: 456/QĐ-OLT"]');
  await num.fill('456/QĐ-OLT');
  await num.press('Tab');
  // A field edit redraws nothing: the tab keeps "!" until the next drawing.
  await expect(tab2.locator('.step-badge')).toHaveText('!');
  await page.evaluate(() => renderMain());
  await expect(tab2.locator('.step-badge')).toHaveText('✓');
  await expect(tab2).toHaveClass(/done/);
  await expect(page.locator('.confirm-status')).toHaveText('✓ Đã xác nhận bước này');
  await expect(page.locator('.confirm-status')).toHaveClass(/ok/);
  await page.locator('.step-confirm-bar button', { hasText: '↩ Bỏ xác nhận' }).click();
  await expect(page.locator('#toast')).toHaveText('Bỏ xác nhận bước 2');
  h = await openCase(page);
  expect(h._b2_done).toBe(false);
  expect(h.log.filter(l => l.msg.startsWith('Xác nhận')).length).toBe(1);
  await expect(page.locator('.confirm-status')).toHaveText('Sẵn sàng xác nhận');
  await expect(tab2.locator('.step-badge')).toHaveText('○');
});

test.describe('"Bước tiếp →" per type and step', () => {
  const rows = [
    { loai: 'ke_hoach', from: 4, to: 5 },
    { loai: 'ke_hoach', from: 5, to: null },
    { loai: 'khac', from: 1, to: 2 },
    { loai: 'khac', from: 5, to: null },
    { loai: 'truoc_hoan', from: 5, to: 6 },
    { loai: 'truoc_hoan', from: 6, to: null },
  ];
  for (const r of rows) {
    test(`${r.loai} from step ${r.from}`, async ({ page }) => {
      await openApp(page, register(caseRecord(1, { loai_kt: r.loai, _buoc_hien: r.from })));
      await page.evaluate(() => sel(1));
      const next = page.locator('.step-confirm-bar button', { hasText: 'Bước tiếp →' });
      if (r.to === null) {
        await expect(next).toHaveCount(0);
        await page.evaluate(id => nextBuoc(id), r.from);
        expect((await openCase(page))._buoc_hien).toBe(r.from);
        return;
      }
      await next.click();
      expect((await stored(page)).ho_so[0]._buoc_hien).toBe(r.to);
      await expect(page.locator('.step-tab.active')).toContainText(await page.evaluate(id => BUOC_DEF[id - 1].ten, r.to));
    });
  }
});

test.describe('changing the type', () => {
  const seeded = () => register(caseRecord(1, {
    loai_kt: 'truoc_hoan', _buoc_hien: 6, ket_qua: 'duoc_hoan', _b1_done: true, _b6_done: true,
    noi_dung_kt: 'giữ', steps_confirmed: [1], log: [{ time: 't', msg: 'm' }],
  }));

  test('Cancel keeps the type, the flags and the log', async ({ page }) => {
    await openApp(page, seeded());
    await page.evaluate(() => sel(1));
    const before = await openCase(page);
    page.once('dialog', d => { expect(d.message()).toBe('Đổi loại kiểm tra sẽ reset các bước đã xác nhận. Tiếp tục?'); d.dismiss(); });
    await page.locator('#main span[title="Đổi loại kiểm tra"]').click();
    await expect(page.locator('.step-tabs')).toBeVisible();
    expect(await openCase(page)).toEqual(before);
    expect((await stored(page)).ho_so[0]).toEqual(before);
  });

  test('OK clears type and flags, keeps step, result and texts, shows the chooser', async ({ page }) => {
    await openApp(page, seeded());
    await page.evaluate(() => sel(1));
    page.once('dialog', d => d.accept());
    await page.locator('#main span[title="Đổi loại kiểm tra"]').click();
    await expect(page.locator('#main')).toContainText('Chọn loại kiểm tra');
    const h = (await stored(page)).ho_so[0];
    expect(h.loai_kt).toBe('');
    expect(h.steps_confirmed).toEqual([]);
    expect([1, 2, 3, 4, 5, 6].map(i => h['_b' + i + '_done'])).toEqual([false, false, false, false, false, false]);
    expect([h._buoc_hien, h.ket_qua, h.noi_dung_kt, h.log.length]).toEqual([6, 'duoc_hoan', 'giữ', 1]);
    // The list is not redrawn by the change: it still shows the old type.
    await expect(page.locator('#hs-list .lk')).toHaveText('Trước hoàn');
  });

  test('a pre-refund case on step 6 changed to "Kế hoạch năm" shows step 6 with no active tab and no bar', async ({ page }) => {
    await openApp(page, seeded());
    await page.evaluate(() => sel(1));
    page.once('dialog', d => d.accept());
    await page.locator('#main span[title="Đổi loại kiểm tra"]').click();
    await chooseType(page, 'Kế hoạch năm');
    expect((await openCase(page))._buoc_hien).toBe(6);
    await expect(page.locator('.step-tab')).toHaveCount(5);
    await expect(page.locator('.step-tab.active')).toHaveCount(0);
    await expect(page.locator('.step-confirm-bar')).toHaveCount(0);
    await expect(page.locator('#main .missing-fields')).toHaveCount(0);
    await expect(page.locator('.note-box')).toHaveText('📌 Chỉ áp dụng cho kiểm tra trước hoàn thuế');
    await page.locator('.step-tab').first().click();
    await expect(page.locator('.step-tab.active')).toHaveCount(1);
  });
});

test('steps 5 and 6 share ket_qua, the later choice wins, and step 5 keeps its own result', async ({ page }) => {
  await openApp(page, register(caseRecord(1, { loai_kt: 'truoc_hoan', _buoc_hien: 5 })));
  await page.evaluate(() => sel(1));
  await page.locator('.kq-pill.vp').click();
  await expect(page.locator('.kq-pill.vp')).toHaveClass(/active/);
  await page.locator('.step-tab', { hasText: 'Hoàn thuế' }).click();
  await page.locator('.kq-pill.dh').click();
  await expect(page.locator('.kq-pill.dh')).toHaveClass(/active/);
  let h = await openCase(page);
  expect([h.ket_qua, h.ket_qua_kt]).toEqual(['duoc_hoan', 'co_vi_pham']);
  expect(h.log.map(l => l.msg)).toEqual(['Kết quả KT: Có vi phạm', 'Kết quả KT: Được hoàn']);
  await page.locator('.step-tab', { hasText: 'Kết luận' }).click();
  await expect(page.locator('.kq-pill.active')).toHaveCount(1);
  await expect(page.locator('.kq-pill.vp')).toHaveClass(/active/);
  expect((await missingOf(page, 5)).missing).toEqual([]);
  await page.locator('.kq-pill.kvp').click();
  await page.locator('.kq-pill.kvp').click();
  h = await openCase(page);
  expect([h.ket_qua, h.ket_qua_kt]).toEqual(['khong_vi_pham', 'khong_vi_pham']);
  expect(h.log.filter(l => l.msg === 'Kết quả KT: Không vi phạm')).toHaveLength(2);
  expect((await stored(page)).ho_so[0].ket_qua_kt).toBe('khong_vi_pham');
  await page.evaluate(() => setLoaiKT('truoc_hoan'));
  h = await openCase(page);
  expect([h.ket_qua, h.ket_qua_kt]).toEqual(['', '']);
});

test.describe('what step 5 shows as its result', () => {
  const rows = [
    { name: 'a record from before ket_qua_kt with a refund result', over: { ket_qua: 'duoc_hoan' }, active: null, missing: [] },
    { name: 'a record from before ket_qua_kt with a step-5 result', over: { ket_qua: 'co_vi_pham' }, active: 'vp', missing: [] },
    { name: 'a refund result chosen before any step-5 result', over: { ket_qua: 'duoc_hoan', ket_qua_kt: '' }, active: null, missing: ['Kết quả KT'] },
    { name: 'a step-5 result under a later refund result', over: { ket_qua: 'khong_duoc_hoan', ket_qua_kt: 'khong_vi_pham' }, active: 'kvp', missing: [] },
  ];
  for (const r of rows) {
    test(r.name, async ({ page }) => {
      await openApp(page, register(caseRecord(1, Object.assign({ loai_kt: 'truoc_hoan', _buoc_hien: 5 }, r.over))));
      await page.evaluate(() => sel(1));
      await expect(page.locator('.kq-pill.active')).toHaveCount(r.active ? 1 : 0);
      if (r.active) await expect(page.locator('.kq-pill.' + r.active)).toHaveClass(/active/);
      expect((await missingOf(page, 5)).missing).toEqual(r.missing);
    });
  }
});

test('a tab click shows the step, saves it, scrolls the body to the top and leaves the list as it was', async ({ page }) => {
  await openApp(page, register(caseRecord(1, { loai_kt: 'ke_hoach' })));
  await page.evaluate(() => sel(1));
  const body = page.locator('.step-body');
  const scrollTo = top => body.evaluate((el, t) => { el.scrollTop = t; return el.scrollTop; }, top);
  expect(await scrollTo(400)).toBe(400);
  // A redraw of the same step keeps the body where it was; the tab click goes to the top.
  await page.evaluate(() => addM());
  expect(await body.evaluate(el => el.scrollTop)).toBe(400);
  await page.locator('.step-tab.active').click();
  expect(await body.evaluate(el => el.scrollTop)).toBe(0);
  expect(await scrollTo(400)).toBe(400);
  await page.locator('.step-tab').nth(3).click();
  expect((await stored(page)).ho_so[0]._buoc_hien).toBe(4);
  expect(await body.evaluate(el => el.scrollTop)).toBe(0);
  await expect(page.locator('#hs-list .hm')).toContainText('Bước 1');
});

test('with no case open the workflow actions change nothing', async ({ page }) => {
  await openApp(page, register(caseRecord(1)));
  const before = await page.evaluate(() => localStorage.getItem('svo_v3'));
  await page.evaluate(() => { setActiveBuoc(3); confirmBuoc(1); nextBuoc(1); setLoaiKT('khac'); setKetQua('co_vi_pham'); });
  expect(await page.evaluate(() => localStorage.getItem('svo_v3'))).toBe(before);
  await expect(page.locator('#toast')).not.toHaveClass(/show/);
});
