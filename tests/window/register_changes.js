'use strict';
// Changes of every kind a register goes through between two saves, each as
// [what, change(firstCase, DB)], run in the page on top of the ones before it:
// fields, team rows and log entries of one case, keys added, removed, reordered or
// written differently by JSON, cases replaced, taken out, put back, added at
// either end, swapped, and the list emptied and filled again.

const REGISTER_CHANGES = [
  ['nothing', () => {}],
  ['a field of the case', h => { h.ten_dn = 'Công ty TNHH An Phú Mới'; }],
  ['a team member\'s name', h => { h.members[0].ten = 'Nguyễn Thị Lan'; }],
  ['a log entry appended', h => { h.log.push({ time: '10:00:00 1/3/2026', msg: 'Xác nhận xong bước 1' }); }],
  ['a team row removed', h => { h.members.pop(); }],
  ['a key added', h => { h.ket_qua_kt = 'co_vi_pham'; }],
  ['a key removed', h => { delete h.mst; }],
  ['the same keys in another order', h => { const id = h.id; delete h.id; h.id = id; }],
  ['a value set to undefined', h => { h.so_tk = undefined; }],
  ['a number JSON writes as null', h => { h._buoc_hien = NaN; }],
  ['a Date', h => { h.created = new Date(0); }],
  ['the same digits as a number', h => { h.thoi_ky_kt = '2025'; }],
  ['… and then as a number', h => { h.thoi_ky_kt = 2025; }],
  ['holes in a list', h => { h.to_giam_sat[4] = { ten: 'Lê Văn Nam' }; }],
  ['an object with a toJSON of its own', h => { h.dd1 = { toJSON: () => 'riêng' }; }],
  ['another case replaced by an edited copy', (h, db) => { db.ho_so[1] = Object.assign(JSON.parse(JSON.stringify(db.ho_so[1])), { mst: '0109876543' }); }],
  ['a member of the register beside ho_so', (h, db) => { db.ghi_chu = 'khôi phục'; }],
  ['the second case taken out', (h, db) => { window.__out = db.ho_so.splice(1, 1)[0]; }],
  ['… and put back after a save', (h, db) => { db.ho_so.splice(1, 0, window.__out); }],
  ['the first case at the end too', (h, db) => { db.ho_so.push(h); }],
  ['… and changed at both places', h => { h.dia_chi = '12 Dorvale, Phường Tarnholt'; }],
  ['the last case taken out', (h, db) => { db.ho_so.pop(); }],
  ['a new case at the front', (h, db) => { db.ho_so.unshift({ id: 9, ten_dn: 'Công ty TNHH Hòa Bình' }); }],
  ['two cases appended', (h, db) => { db.ho_so.push({ id: 10 }, { id: 11, mst: '0312345678' }); }],
  ['two cases in the middle swapped', (h, db) => { const l = db.ho_so; [l[1], l[2]] = [l[2], l[1]]; }],
  ['the first and the last case changed', (h, db) => { h.so_tk = '0071000123456'; db.ho_so[db.ho_so.length - 1].mst = ''; }],
  ['all but the first case taken out', (h, db) => { db.ho_so.length = 1; }],
  ['every case taken out', (h, db) => { db.ho_so.length = 0; }],
  ['a case into the empty list', (h, db) => { db.ho_so.push({ id: 12, ten_dn: 'Công ty Cổ phần Kim Long' }); }],
  ['a second one after it', (h, db) => { db.ho_so.push({ id: 13 }); }],
];

module.exports = { REGISTER_CHANGES };
