// The register in local storage: start-up reads, id allocation, the new record, the
// log, survival across reloads, and a write that the storage refuses.
const { test, expect } = require('@playwright/test');
const { REGISTER_CHANGES } = require('../window/register_changes');
const { chooseType, openApp, caseRecord, register, stored, openCase } = require('./support/core-page');

test.describe('start-up read of the stored register', () => {
  const empty = [
    { name: 'nothing stored', value: undefined },
    { name: 'the empty text', value: '' },
  ];
  for (const row of empty) {
    test(`${row.name} starts an empty register without a message`, async ({ page }) => {
      await openApp(page, row.value);
      await expect(page.locator('#tb-badge')).toHaveText('0 hồ sơ');
      await expect(page.locator('#hs-list .hi')).toHaveCount(0);
      await expect(page.locator('#toast')).not.toHaveClass(/show/);
      await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
      const db = await stored(page);
      expect(db.ho_so.map(h => h.id)).toEqual([1]);
    });
  }

  // Text the page cannot take as a register: kept whole under a key of its own, which
  // no later write touches, and the user is told once where it is.
  const unreadable = [
    { name: 'text that is not JSON', value: '{"ho_so": [{"id": 1, "ten_dn": "Công ty Ánh Dương"', kept: [] },
    { name: 'JSON that is not an object', value: '[1,2,3]', kept: [] },
    { name: 'an object whose ho_so is not an array', value: '{"ho_so": {"id": 1}}', kept: [] },
    { name: 'JSON null', value: 'null', kept: [] },
    { name: 'a register with an entry that is no case', value: JSON.stringify({ ho_so: [caseRecord(4, { ten_dn: 'Bình Minh' }), 'rác'] }), kept: [4] },
  ];
  for (const row of unreadable) {
    test(`${row.name} is kept apart, told once, and never overwritten`, async ({ page }) => {
      await openApp(page, row.value);
      await expect(page.locator('#hs-list .hi')).toHaveCount(row.kept.length);
      const keptKey = await page.evaluate(() => Object.keys(localStorage).filter(k => k !== 'svo_v3'));
      expect(keptKey).toHaveLength(1);
      expect(await page.evaluate(k => localStorage.getItem(k), keptKey[0])).toBe(row.value);
      await expect(page.locator('#toast')).toHaveClass(/show/);
      await expect(page.locator('#toast')).toContainText('không đọc được');
      await expect(page.locator('#toast')).toContainText(keptKey[0]);

      await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
      await page.evaluate(() => sv('ten_dn', 'Hồ sơ sau'));
      expect((await stored(page)).ho_so.map(h => h.id)).toEqual([...row.kept, row.kept.length ? 5 : 1]);
      await page.reload();
      await page.waitForFunction(() => typeof renderMain === 'function');
      // Read whole now: no message, and still the one kept copy, unchanged.
      await expect(page.locator('#hs-list .hi')).toHaveCount(row.kept.length + 1);
      await page.waitForTimeout(100);
      await expect(page.locator('#toast')).not.toHaveClass(/show/);
      expect(await page.evaluate(() => Object.keys(localStorage).filter(k => k !== 'svo_v3'))).toEqual(keptKey);
      expect(await page.evaluate(k => localStorage.getItem(k), keptKey[0])).toBe(row.value);
    });
  }

  test('the same unreadable text found again is not kept twice', async ({ page }) => {
    await openApp(page, 'không phải JSON');
    await page.reload();
    await page.waitForFunction(() => typeof renderMain === 'function');
    const keys = await page.evaluate(() => Object.keys(localStorage).filter(k => k !== 'svo_v3'));
    expect(keys).toHaveLength(1);
    await expect(page.locator('#toast')).toContainText(keys[0]);
  });

  test('unreadable text that cannot be kept is not written over', async ({ page }) => {
    await page.route(/^http:\/\/127\.0\.0\.1:47821\//, route => route.abort());
    // Storage that takes nothing new, as when its quota is spent.
    await page.addInitScript(() => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('svo_v3', '{"ho_so": [');
        sessionStorage.setItem('seeded', '1');
      }
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (k, v) {
        if (this === localStorage) throw new DOMException('full', 'QuotaExceededError');
        return setItem.call(this, k, v);
      };
    });
    await page.goto('/index.html');
    await page.waitForFunction(() => typeof renderMain === 'function');
    await expect(page.locator('#toast')).toContainText('không sao giữ lại được');
    await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
    expect(await page.evaluate(() => localStorage.getItem('svo_v3'))).toBe('{"ho_so": [');
    await expect(page.locator('#toast')).toContainText('không được lưu');
  });
});

test('ids: 2 and 7 give 8, and deleting the largest id gives it out again', async ({ page }) => {
  await openApp(page, register(caseRecord(2), caseRecord(7)));
  await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
  expect((await openCase(page)).id).toBe(8);
  await page.evaluate(() => { DB.ho_so = DB.ho_so.filter(h => h.id !== 8); saveDB(); });
  await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
  expect((await openCase(page)).id).toBe(8);
  expect((await stored(page)).ho_so.map(h => h.id)).toEqual([2, 7, 8]);
});

// A register stored before ids were checked: the first of a repeated id keeps it, and
// every id that repeats or is no safe positive integer gets one above the largest good
// id, in register order. The repair is stored and told once.
test('bad ids in the stored register are renumbered at start, saved and told once', async ({ page }) => {
  const names = ['An Phú', 'Bảo Minh', 'Cát Tường', 'Đông Á', 'Hòa Bình', 'Kim Long'];
  const ids = [7, 7, '5', undefined, 2 ** 53, 3];
  const text = JSON.stringify(register(...ids.map((id, k) => caseRecord(id, { ten_dn: 'Công ty TNHH ' + names[k] }))));
  await openApp(page, text);
  const expected = [7, 8, 9, 10, 11, 3];
  expect((await stored(page)).ho_so.map(h => h.id)).toEqual(expected);
  await expect(page.locator('#toast')).toHaveClass(/show/);
  await expect(page.locator('#toast')).toContainText('4 hồ sơ có mã trùng hoặc không hợp lệ đã được đánh mã mới');
  // Every row opens its own case.
  for (let k = 0; k < names.length; k++) {
    await page.locator('#hs-list .hi', { hasText: names[k] }).click();
    expect(await page.evaluate(() => [CID, curHS().ten_dn])).toEqual([expected[k], 'Công ty TNHH ' + names[k]]);
  }
  await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
  expect((await openCase(page)).id).toBe(12);
  await page.reload();
  await page.waitForFunction(() => typeof renderMain === 'function');
  await expect(page.locator('#tb-badge')).toHaveText('7 hồ sơ');
  await page.waitForTimeout(100);
  await expect(page.locator('#toast')).not.toHaveClass(/show/);
});

test('a stored register whose ids are all good is read as stored, with no message', async ({ page }) => {
  const text = JSON.stringify(register(caseRecord(9), caseRecord(2), caseRecord(4)));
  await openApp(page, text);
  await expect(page.locator('#tb-badge')).toHaveText('3 hồ sơ');
  await page.waitForTimeout(100);
  await expect(page.locator('#toast')).not.toHaveClass(/show/);
  expect(await page.evaluate(() => localStorage.getItem('svo_v3'))).toBe(text);
});

// saveDB serialises again only the cases that changed since the last save; a change
// made anywhere, by any means, must still reach the stored text, which stays exactly
// JSON.stringify(DB). Each change lands on top of the ones before it.
test('the stored text is JSON.stringify(DB) after any kind of change between saves', async ({ page }) => {
  await openApp(page, register(caseRecord(1, { ten_dn: 'Công ty TNHH An Phú', mst: '0301234567' }),
    caseRecord(2, { ten_dn: 'Công ty Cổ phần Bảo Minh' }), caseRecord(3)));
  // The spans a save hands to the shell's store, worked out from the cases and their
  // lengths alone, must turn the text before into the text after; the text after,
  // joined in part from the texts of the save before, must be the register's.
  for (const [what, change] of REGISTER_CHANGES) {
    const result = await page.evaluate(code => {
      saveDB();
      const before = registerParts(DB, false);
      const beforeText = wholeText(before);
      const flat = JSON.stringify(DB);
      (0, eval)('(' + code + ')')(DB.ho_so[0], DB);
      const after = registerParts(DB, true);
      const spans = registerSpans(before, after);
      saveDB();
      return {
        stored: localStorage.getItem('svo_v3') === JSON.stringify(DB),
        built: beforeText === flat && wholeText(after) === JSON.stringify(DB),
        spans: spans && spans.reduce((text, span) =>
          text.slice(0, span.at) + span.text + text.slice(span.at + span.removed), flat) === JSON.stringify(DB),
      };
    }, change.toString());
    expect(result, what).toEqual({ stored: true, built: true, spans: what === 'a member of the register beside ho_so' ? null : true });
  }
});

// In the application's window the shell's store takes each save as the spans it
// changed (__SELVARO_STORAGE__.setItemSpans). A stand-in store here applies the spans
// to the text before and records how every save came.
function standInStore() {
  const setItem = Storage.prototype.setItem;
  let version = 1;
  const saves = [];
  Storage.prototype.setItem = function (k, v) {
    if (k === 'svo_v3') { version++; saves.push('whole'); }
    return setItem.call(this, k, v);
  };
  window.__SELVARO_STORAGE__ = {
    failure: () => null,
    takeNotices: () => [],
    version: () => version,
    setItemSpans(k, spans, base) {
      if (base !== version) return false;
      const old = localStorage.getItem(k);
      setItem.call(localStorage, k, spans.reduce((text, span) =>
        text.slice(0, span.at) + span.text + text.slice(span.at + span.removed), old));
      version++;
      saves.push(spans.length === 1 ? 'span' : spans.length + ' spans');
      return true;
    },
  };
  window.__saves = saves;
}

test.describe('what each save hands to the shell\'s store', () => {
  const cases = Array.from({ length: 450 }, (_, i) => caseRecord(i + 1, { ten_dn: 'Công ty TNHH Hòa Bình ' + (i + 1) }));
  const rows = [
    { what: 'a register stored as the page writes it: from the first save on, the span', text: JSON.stringify(register(...cases)), first: 'span' },
    { what: 'a register stored with other spacing: the first save whole, then the span', text: JSON.stringify(register(...cases), null, 1), first: 'whole' },
    { what: 'an empty register: from the first save on, the span', text: JSON.stringify(register()), first: 'span' },
    { what: 'texts JSON escapes (quotes, back slashes, control characters, surrogates): from the first save on, the span',
      text: JSON.stringify(register(caseRecord(1, { ten_dn: 'Công ty "Ánh Dương" \\ Chi nhánh\n\t1 😀 \udc00' }),
        ...cases.slice(1))), first: 'span' },
    { what: 'a case stored otherwise than JSON writes it (a number, an escape): from the first save on, spans, which write it anew',
      text: JSON.stringify(register(...cases)).replace('"id":1,', '"id":1.0,').replace('"ten_dn":"C', '"ten_dn":"\\u0043'),
      first: '2 spans' },
    { what: 'cases parted otherwise than by a comma: the first save whole, then the span',
      text: JSON.stringify(register(...cases)).replace(',{"id":2,', ', {"id":2,'), first: 'whole' },
  ];
  for (const row of rows) {
    test(row.what, async ({ page }) => {
      await page.addInitScript(standInStore);
      await openApp(page, row.text);
      expect(await page.evaluate(() => STORED_TEXT_LEARNT.then(() => STORED_PARTS !== null))).toBe(row.first !== 'whole');
      const saves = await page.evaluate(() => {
        window.__saves.length = 0;  // the stored register's own seeding
        for (const name of ['Công ty Cổ phần Kim Long', 'Công ty TNHH Đông Á']) {
          if (DB.ho_so.length) DB.ho_so[DB.ho_so.length >> 1].ten_dn = name;
          else DB.ho_so.push({ id: 1, ten_dn: name });
          saveDB();
        }
        return window.__saves;
      });
      expect(saves).toEqual([row.first, 'span']);
      expect(await stored(page)).toEqual(await page.evaluate(() => DB));
    });
  }
});

// A field committed before the start has learnt where every case stands (the user is
// quick, or the register large): the learning ends at once and the save is still a span.
test('a save right after the start, before the page has learnt the stored text, is a span', async ({ page }) => {
  const cases = Array.from({ length: 1000 }, (_, i) => caseRecord(i + 1, { ten_dn: 'Công ty TNHH Hòa Bình ' + (i + 1) }));
  await page.addInitScript(standInStore);
  await openApp(page, JSON.stringify(register(...cases)));
  const saves = await page.evaluate(async () => {
    await STORED_TEXT_LEARNT;
    // The start's learning begun again, and the save made in the same task.
    STORED_PARTS = null;
    learnStoredText(DB.ho_so, localStorage.getItem('svo_v3'), window.__SELVARO_STORAGE__.version('svo_v3'));
    window.__saves.length = 0;
    const learning = LEARNING !== null;
    DB.ho_so[999].ten_dn = 'Công ty Cổ phần Kim Long';  // a case the learning has not reached
    DB.ho_so[0].mst = '0312345678';
    saveDB();
    return { learning, saves: window.__saves };
  });
  expect(saves).toEqual({ learning: true, saves: ['2 spans'] });
  expect(await stored(page)).toEqual(await page.evaluate(() => DB));
});

test('a new record carries every key in order with its starting values', async ({ page }) => {
  await openApp(page);
  await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
  const h = (await stored(page)).ho_so[0];
  expect(Object.keys(h)).toEqual([
    'id', 'status', 'loai_kt', 'ket_qua', 'ket_qua_kt', '_buoc_hien', 'created', 'ten_dn', 'mst', 'dia_chi',
    'nganh_kd_chinh', 'so_tk', 'ngan_hang', 'so_chi_nhanh', 'can_cu_dac_thu', 'noi_dung_kt',
    'thoi_ky_kt', 'so_giay_dn', 'ngay_giay_dn', 'ma_ho_so', 'ma_gd_dt', 'ma_tthc', 'ngay_tiep_nhan',
    'so_tb_chap_nhan', 'ngay_tb_chap_nhan', 'so_qd_kt', 'ngay_ky_qd', 'so_qd_gs', 'ngay_ky_qd_gs',
    'ngay_de_xuat', 'ngay_bat_dau_kt', 'ngay_ket_thuc_kt', 'ngay_ky_bb_ct', 'ngay_du_thao_hoan',
    'ngay_xac_nhan_no', 'so_qdxp', 'ngay_qdxp', 'so_ket_luan', 'ngay_ket_luan', 'so_thue_duoc_hoan',
    'so_thue_dc_hoan_bang_chu', 'members', 'to_giam_sat', 'dd1', 'dd2', 'nguoi_ky', 'truong_phong',
    'truong_thue_ten', 'truong_thue_sdt', 'steps_confirmed', 'log',
  ]);
  expect(h.status).toBe(0);
  expect(h._buoc_hien).toBe(1);
  expect(h.members.map(m => m.vai_tro)).toEqual(['Trưởng đoàn', 'Thành viên', 'Thành viên']);
  expect(h.members.every(m => m.ten === '' && m.gioi_tinh === 'Ông' && m.chuc_vu === 'Công chức, Phòng Kiểm tra số 1')).toBe(true);
  expect(h.to_giam_sat).toEqual([
    { ten: '', gioi_tinh: 'Ông', chuc_vu: 'Trưởng phòng Kiểm tra số 1', sdt: '', vai_tro: 'Tổ trưởng' },
    { ten: '', gioi_tinh: 'Ông', chuc_vu: 'Công chức, Phòng Kiểm tra số 1', sdt: '', vai_tro: 'Thành viên' },
  ]);
  expect(h.dd1).toEqual({ ten: '', chuc_vu: '', cccd: '', noi_cap: '', ngay_cap: '' });
  expect(h.dd2).toEqual(h.dd1);
  expect([h.nguoi_ky, h.truong_phong, h.truong_thue_ten]).toEqual(['', '', '']);
  expect(h.log.map(l => l.msg)).toEqual(['Tạo hồ sơ mới']);
  const today = await page.evaluate(() => [new Date().toLocaleDateString('vi-VN')]);
  expect(h.created).toBe(today[0]);
  await expect(page.locator('#toast')).toHaveText('Đã tạo hồ sơ mới');
});

test('"+ Hồ sơ mới" on another page brings the case-file page forward with the new case open', async ({ page }) => {
  await openApp(page);
  for (const p of ['tpl', 'help']) {
    await page.evaluate(code => goPage(code), p);
    await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
    await expect(page.locator('#page-hs')).toHaveClass(/active/);
    await expect(page.locator('#nav-hs')).toHaveClass(/active/);
    await expect(page.locator('#page-' + p)).not.toHaveClass(/active/);
    await expect(page.locator('#main')).toContainText('Chọn loại kiểm tra');
  }
});

test('addLog with no open case changes neither the register nor the stored value', async ({ page }) => {
  await openApp(page, register(caseRecord(3, { log: [] })));
  const before = await page.evaluate(() => localStorage.getItem('svo_v3'));
  await page.evaluate(() => { localStorage.setItem('svo_v3', localStorage.getItem('svo_v3') + ' '); addLog('x'); });
  expect(await page.evaluate(() => localStorage.getItem('svo_v3'))).toBe(before + ' ');
  expect(await page.evaluate(() => DB.ho_so[0].log)).toEqual([]);
});

test('addLog on a case without a log gives it one holding just that entry', async ({ page }) => {
  const h = caseRecord(4);
  delete h.log;
  await openApp(page, register(h));
  await page.evaluate(() => { sel(4); addLog('Xuất: Mẫu'); });
  const log = (await stored(page)).ho_so[0].log;
  expect(log.map(l => l.msg)).toEqual(['Xuất: Mẫu']);
  expect(typeof log[0].time).toBe('string');
});

test('the register survives a reload, and no case is open after it', async ({ page }) => {
  await openApp(page);
  await page.locator('.tba', { hasText: '+ Hồ sơ mới' }).click();
  await chooseType(page, 'Kế hoạch năm');
  const name = page.locator('input[placeholder="VD: Công ty TNHH ABC"]');
  await name.fill('Công ty Cổ phần Hà Nội');
  await name.press('Tab');
  await page.locator('tbody#mw input').first().fill('Nguyễn Thị Lan');
  await page.locator('tbody#mw input').first().press('Tab');
  await page.reload();
  await page.waitForFunction(() => typeof renderMain === 'function');
  await expect(page.locator('#tb-badge')).toHaveText('1 hồ sơ');
  await expect(page.locator('#hs-list .hn')).toHaveText('Công ty Cổ phần Hà Nội');
  await expect(page.locator('#hs-list .hi.active')).toHaveCount(0);
  expect(await page.evaluate(() => CID)).toBeNull();
  await page.locator('#hs-list .hi').click();
  const h = await openCase(page);
  expect([h.loai_kt, h.ten_dn, h.members[0].ten]).toEqual(['ke_hoach', 'Công ty Cổ phần Hà Nội', 'Nguyễn Thị Lan']);
});

test('the stored value is compact JSON with record keys in insertion order', async ({ page }) => {
  await openApp(page, register(caseRecord(1, { zz_later: 'x' })));
  await page.evaluate(() => { sel(1); sv('ten_dn', 'A'); });
  const text = await page.evaluate(() => localStorage.getItem('svo_v3'));
  expect(text).not.toMatch(/\n/);
  expect(text.indexOf('"zz_later"')).toBeGreaterThan(text.indexOf('"log"'));
});

// Fills the origin's storage with other keys until the next write of the register
// cannot fit, as happens when the web view's quota is spent. Many keys of at most 1 MiB
// each: one growing key would copy the whole filler at every step.
async function exhaustStorage(page) {
  await page.evaluate(() => {
    let i = 0;
    for (let size = 1 << 20; size >= 16; size >>= 1) {
      const chunk = 'x'.repeat(size);
      for (;;) {
        try { localStorage.setItem('filler' + i, chunk); i++; } catch (_) { break; }
      }
    }
  });
}

test.describe('a write that the storage refuses', () => {
  const actions = [
    { name: 'creating a case', run: () => newHoSo(), success: 'Đã tạo hồ sơ mới' },
    { name: 'confirming a step', run: () => { sel(1); confirmBuoc(2); }, success: '✓ Đã xác nhận bước 2' },
    { name: 'committing a field', run: () => { sel(1); sv('ten_dn', 'x'.repeat(4096)); }, success: null },
  ];
  for (const a of actions) {
    test(`${a.name}: keeps the change in memory, leaves the stored value and says it was not stored`, async ({ page }) => {
      await openApp(page, register(caseRecord(1, { loai_kt: 'ke_hoach', ten_dn: 'Cũ' })));
      const before = await page.evaluate(() => localStorage.getItem('svo_v3'));
      await exhaustStorage(page);
      const before2 = await page.evaluate(() => DB.ho_so.length + ':' + JSON.stringify(DB).length);
      await page.evaluate(a.run);
      expect(await page.evaluate(() => localStorage.getItem('svo_v3'))).toBe(before);
      expect(await page.evaluate(() => DB.ho_so.length + ':' + JSON.stringify(DB).length)).not.toBe(before2);
      const toastBox = page.locator('#toast');
      await expect(toastBox).toHaveClass(/show/);
      await expect(toastBox).toContainText('Không lưu được thay đổi');
      await expect(toastBox).toContainText('sao lưu');
      // The warning is what stays: a success notice of the same action does not cover it.
      await page.waitForTimeout(50);
      await expect(toastBox).toContainText('Không lưu được thay đổi');
      if (a.success) await expect(toastBox).not.toContainText(a.success);
    });
  }

  test('once space is free again, the next change is stored whole', async ({ page }) => {
    await openApp(page, register(caseRecord(1)));
    await exhaustStorage(page);
    await page.evaluate(() => { sel(1); sv('ten_dn', 'x'.repeat(4096)); });
    await page.evaluate(() => {
      for (const k of Object.keys(localStorage)) if (k.startsWith('filler')) localStorage.removeItem(k);
      sv('mst', '0101');
    });
    const h = (await stored(page)).ho_so[0];
    expect([h.ten_dn.length, h.mst]).toEqual([4096, '0101']);
  });
});
