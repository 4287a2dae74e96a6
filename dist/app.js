// Selvaro page logic: the register, the workflow, the case view, the teams, case
// exchange, the document-service client, the template page and the help page.
// Plain global functions and global state: inline handlers call them by name.

// ===== Settings =====
// Fixed settings of an installation, not user data. The build replaces the quoted
// service address with its own setting.
const API_BASE = 'http://127.0.0.1:47821';

// Names and the phone number a new case file starts with for its signers and the head
// of its supervision team; each stays empty unless the installation sets it.
const DEFAULT_NGUOI_KY = '';
const DEFAULT_TRUONG_PHONG = '';
const DEFAULT_TRUONG_PHONG_SDT = '';
const DEFAULT_TRUONG_THUE_TEN = '';

// The sidebar image slot: a PNG data URL, its alternative text and one caption line.
// While no image is set the slot stays hidden.
const SIDEBAR_IMAGE = '';
const SIDEBAR_IMAGE_ALT = '';
const SIDEBAR_CAPTION = '';

// ===== Register =====
// The register lives in memory as DB and is mirrored whole, as compact JSON, in the
// page's local storage. The in-memory copy is the master: every change is written
// through at once, and a refused write leaves the stored value as it was.
const STORE_KEY = 'svo_v3';

const STORE_FAILED_MSG =
  '⚠ Không lưu được thay đổi vào bộ nhớ của ứng dụng (bộ nhớ đã đầy hoặc bị từ chối). ' +
  'Thay đổi chỉ còn đến khi đóng ứng dụng — hãy sao lưu (💾 Backup) ngay!';

// A stored text that cannot be read as a register is kept whole under a key of its own,
// never written again, so that the first change of the new, empty register does not
// destroy it. KEPT_TEXT_KEY is set when this start kept one (or found it kept).
const KEPT_KEY_PREFIX = 'svo_v3_khong_doc_duoc_';
let KEPT_TEXT_KEY = null;
let KEPT_WHOLE = true;
// Set when the unreadable text could not be kept: "svo_v3" then holds the only copy,
// and saveDB refuses to write over it.
let STORE_LOCKED = false;

const STORE_LOCKED_MSG =
  '⚠ Dữ liệu hồ sơ đã lưu không đọc được và không sao giữ lại được (bộ nhớ đã đầy), nên ' +
  'thay đổi sẽ không được lưu để khỏi ghi đè lên dữ liệu cũ. Hãy sao lưu (💾 Backup) ngay!';

// `whole`: nothing of the stored register could be read; else only some entries.
function keptTextMessage(key, whole) {
  return '⚠ Dữ liệu hồ sơ đã lưu ' + (whole ? 'không đọc được, nên danh sách bắt đầu trống'
    : 'có mục không đọc được, nên danh sách chỉ còn các hồ sơ đọc được') +
    '. Bản cũ được giữ nguyên, không bị ghi đè, trong bộ nhớ của ứng dụng dưới khóa "' + key + '".';
}

// The key already holding exactly this text, or a new one; null when it cannot be kept.
function keepUnreadable(raw) {
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k && k.startsWith(KEPT_KEY_PREFIX) && localStorage.getItem(k) === raw) return k;
    }
    let key = KEPT_KEY_PREFIX + new Date().toISOString().replace(/[:.]/g, '-');
    for (let n = 2; localStorage.getItem(key) !== null; n++) key = key.replace(/(_\d+)?$/, '_' + n);
    localStorage.setItem(key, raw);
    return localStorage.getItem(key) === raw ? key : null;
  } catch (err) {
    console.error('Không giữ lại được dữ liệu cũ:', err);
    return null;
  }
}

// Absent or empty stored text starts an empty register. Text that is not JSON, or JSON
// of another shape, starts one too, so the page always starts; entries that are no
// objects are no case files and are left out. Whatever cannot be read is kept first.
function loadDB() {
  let raw = null;
  try {
    raw = localStorage.getItem(STORE_KEY);
  } catch (err) {
    console.error('Không đọc được bộ nhớ:', err);
  }
  if (!raw) return { ho_so: [] };
  let data = null;
  try {
    data = JSON.parse(raw);
  } catch (_) { /* unreadable: kept below */ }
  const shaped = isJsonObject(data) && Array.isArray(data.ho_so);
  const cases = shaped ? data.ho_so.filter(isJsonObject) : [];
  if (shaped && cases.length === data.ho_so.length) {
    LOADED_TEXT = raw;
    return withIdsRepaired(data);
  }
  KEPT_TEXT_KEY = keepUnreadable(raw);
  KEPT_WHOLE = !shaped;
  STORE_LOCKED = KEPT_TEXT_KEY === null;
  if (!shaped) return { ho_so: [] };
  data.ho_so = cases;
  return withIdsRepaired(data);
}

// The stored text this start read, until the start has learnt its pieces from it.
let LOADED_TEXT = null;

// Cases given a new id by this start because theirs repeated an earlier one or was no
// safe positive integer (a register stored before ids were checked); saved once the
// register is in place, so the next start finds nothing to repair.
let LOAD_RENUMBERED = 0;

function withIdsRepaired(data) {
  LOAD_RENUMBERED = makeIdsUnique(data.ho_so);
  return data;
}

function renumberedText(n) {
  return n + ' hồ sơ có mã trùng hoặc không hợp lệ đã được đánh mã mới';
}

// Once per start: what the read of the stored register found and did.
function tellLoadFindings() {
  if (STORE_LOCKED) toast(STORE_LOCKED_MSG, 15000);
  else if (KEPT_TEXT_KEY) {
    toast(keptTextMessage(KEPT_TEXT_KEY, KEPT_WHOLE) +
      (LOAD_RENUMBERED ? ' ' + renumberedText(LOAD_RENUMBERED) + '.' : ''), 15000);
  } else if (LOAD_RENUMBERED) toast('⚠ ' + renumberedText(LOAD_RENUMBERED) + '.', 8000);
}

// Writes the whole register; returns whether the storage took it. A refusal (quota
// spent) keeps the in-memory change and tells the user, and the warning is shown again
// once the current action has finished, so that no success notice of that action
// can cover it.
function saveDB() {
  try {
    if (STORE_LOCKED) throw new Error('the stored register is unreadable and could not be kept');
    storeRegister(DB);
    return true;
  } catch (err) {
    console.error('saveDB:', err);
    const msg = STORE_LOCKED ? STORE_LOCKED_MSG : STORE_FAILED_MSG;
    toast(msg, 8000);
    setTimeout(() => toast(msg, 8000), 0);
    return false;
  }
}

// ===== Register on disk =====
// In the application's window the shell keeps the register on disk and says when a
// write did not reach it (window.__SELVARO_STORAGE__, the "selvaro-storage" event).
// The change stays in memory and the shell keeps trying; until a write succeeds a
// warning stays above the page. What the store found at start is said once.
function storeFailureText(reason) {
  return '⚠ Chưa ghi được thay đổi xuống đĩa (' + reason + '). Thay đổi vẫn còn trong cửa sổ này ' +
    'và ứng dụng đang thử ghi lại; hãy giải phóng chỗ trống trên đĩa, hoặc sao lưu (💾 Backup) ra nơi khác.';
}

function showStoreBanner(text, kind) {
  const el = document.getElementById('store-banner');
  if (!el) return;
  if (!text) {
    el.hidden = true;
    el.innerHTML = '';
  } else {
    el.hidden = false;
    el.className = 'store-banner ' + kind;
    el.innerHTML = '<span>' + e(text) + '</span>' + (kind === 'notice'
      ? '<button class="store-banner-x" onclick="storeNoticesDone()" title="Đóng">✕</button>' : '');
  }
  document.documentElement.style.setProperty('--store-banner-h', el.hidden ? '0px' : el.offsetHeight + 'px');
}

// What the store found at start (a damaged file kept aside, …), said above the page
// until its × is clicked or a restore puts a good register in place.
const STORE_NOTICES = [];

function showStoreState(failure) {
  if (failure) showStoreBanner(storeFailureText(failure), 'failure');
  else if (STORE_NOTICES.length) showStoreBanner(STORE_NOTICES.join(' '), 'notice');
  else showStoreBanner(null);
}

function storeNoticesDone() {
  if (!STORE_NOTICES.length) return;
  STORE_NOTICES.length = 0;
  showStoreState(SHELL_STORE && SHELL_STORE.failure());
}

function watchStoreOnDisk() {
  const store = window.__SELVARO_STORAGE__;
  if (!store) return;
  STORE_NOTICES.push(...store.takeNotices());
  window.addEventListener('selvaro-storage', ev => {
    // The store refused a change of the register: it takes the register whole.
    if (ev.detail && ev.detail.resave) {
      STORED_PARTS = null;
      saveDB();
    }
    if (!(ev.detail && ev.detail.failure)) STORE_NOTICES.length = 0;
    showStoreState(ev.detail && ev.detail.failure);
  });
  window.addEventListener('resize', () => {
    const el = document.getElementById('store-banner');
    if (el && !el.hidden) document.documentElement.style.setProperty('--store-banner-h', el.offsetHeight + 'px');
  });
  showStoreState(store.failure());
}

// Asked by the window when it is closed while some change is not on disk. Answers
// whether the window may close: staying keeps the window and the changes, which the
// store writes once there is room; a backup dialog that is cancelled keeps it open too.
async function offerBackupBeforeClose() {
  const store = window.__SELVARO_STORAGE__;
  const reason = store && store.failure();
  const answer = await askUnsavedClose('Một số thay đổi chưa ghi được xuống đĩa' + (reason ? ' (' + reason + ')' : '') +
    ' và sẽ mất nếu đóng cửa sổ bây giờ.\n\nHãy ở lại và xóa bớt tệp không cần: các thay đổi sẽ tự được ghi ' +
    'khi đĩa có chỗ trống. Hoặc lưu một bản sao lưu ra nơi khác (ví dụ USB) rồi đóng.');
  if (answer === 'discard') return true;
  if (answer === 'backup') {
    if (await dl(exchangeJson(DB), 'backup_svo_' + isoDateToday() + '.json')) return true;
    toast('Chưa lưu bản sao lưu nên cửa sổ vẫn mở.', 8000);
    return false;
  }
  toast('Cửa sổ vẫn mở; các thay đổi sẽ được ghi khi đĩa có chỗ trống.', 8000);
  return false;
}

// What the last save wrote of each case: a skeleton of the case as it was (its values
// in the order JSON writes them, in one flat list that shares the case's strings; see
// jsonSkeleton) and the length of the case's text. A case still equal to its skeleton
// gives the same text again, so a save serialises only the cases that changed, however
// they were changed. The text itself is kept only where the page writes the register
// whole (no shell store): in the application's window the shell holds it.
const CASE_TEXT = new WeakMap();
const SHELL_STORE = window.__SELVARO_STORAGE__ || null;

// In a skeleton a list stands as SKELETON_LIST, its length, then its items; an object as
// its keys (one array for all the objects with the same keys), then their values.
const SKELETON_LIST = Object.freeze({});
const SKELETON_KEYS = new Map();  // number of keys → the shared lists of that many

// The shared array of `keys`, found by comparing them, so that building a skeleton
// makes no text per object.
function sharedKeys(keys) {
  let lists = SKELETON_KEYS.get(keys.length);
  if (!lists) SKELETON_KEYS.set(keys.length, lists = []);
  search: for (const shared of lists) {
    for (let i = 0; i < keys.length; i++) if (shared[i] !== keys[i]) continue search;
    return shared;
  }
  lists.push(Object.freeze(keys));
  return keys;
}

// The skeleton of `v` for sameAsParsed; undefined when JSON would not write `v` back
// as it is (undefined, NaN, a function, a Date or another class, a hole).
function jsonSkeleton(v) {
  const out = [];
  return addSkeleton(out, v) ? out : undefined;
}

function addSkeleton(out, v) {
  if (v === null || typeof v === 'string' || typeof v === 'boolean' || (typeof v === 'number' && Number.isFinite(v))) {
    out.push(v);
    return true;
  }
  if (typeof v !== 'object') return false;
  if (Array.isArray(v)) {
    if (Object.getPrototypeOf(v) !== Array.prototype) return false;
    out.push(SKELETON_LIST, v.length);
    for (let i = 0; i < v.length; i++) if (!(i in v) || !addSkeleton(out, v[i])) return false;
    return true;
  }
  if (Object.getPrototypeOf(v) !== Object.prototype) return false;
  const keys = Object.keys(v);
  out.push(sharedKeys(keys));
  for (const k of keys) if (!addSkeleton(out, v[k])) return false;
  return true;
}

// Whether `live` would serialise as the value `skeleton` was made of did: same keys in
// the same order, same values and types. Anything JSON would write differently
// (undefined, NaN, a Date, a class instance, a hole) counts as a change.
function sameAsParsed(live, skeleton) {
  return matchSkeleton(live, skeleton, 0) === skeleton.length;
}

// Where the skeleton of `live` ends in `flat` when it starts at `at`; -1 where `flat`
// holds another.
function matchSkeleton(live, flat, at) {
  const want = flat[at];
  if (want === SKELETON_LIST) {
    if (!Array.isArray(live) || Object.getPrototypeOf(live) !== Array.prototype || live.length !== flat[at + 1]) return -1;
    at += 2;
    for (let i = 0; i < live.length && at >= 0; i++) at = matchSkeleton(live[i], flat, at);
    return at;
  }
  if (want !== null && typeof want === 'object') {
    if (live === null || typeof live !== 'object' || Array.isArray(live) ||
        Object.getPrototypeOf(live) !== Object.prototype) return -1;
    // for-in walks the keys in Object.keys' order (the prototype is Object's,
    // whose own keys are not enumerable) without making a list of them: a save
    // compares every object of every case.
    at++;
    let i = 0;
    for (const k in live) {
      if (i === want.length || k !== want[i]) return -1;
      i++;
      at = matchSkeleton(live[k], flat, at);
      if (at < 0) return -1;
    }
    return i === want.length ? at : -1;
  }
  return live === want && at < flat.length ? at + 1 : -1;
}

// The register's text as a save writes it (JSON.stringify(db)), in parts: `head` (up to
// the list's "["), `tail` (after its "]") and per case its text's length and, for a
// case that changed since the save before (or that is no object), its text (`texts[i]`,
// else null). `remember`: this is a save, and what it writes of each case is recorded.
// null for a register of another shape.
function registerParts(db, remember) {
  if (!isJsonObject(db) || !Array.isArray(db.ho_so) || typeof db.toJSON === 'function' ||
      typeof db.ho_so.toJSON === 'function') return null;
  const cases = db.ho_so.slice();
  const texts = new Array(cases.length), lengths = new Array(cases.length);
  // Cases written anew here: one that is in the list twice is new at both places.
  const written = new Map();
  for (let i = 0; i < cases.length; i++) {
    const h = cases[i];
    let text;
    if (h === null || typeof h !== 'object') text = JSON.stringify(h) ?? 'null';
    else if (written.has(h)) text = written.get(h);
    else {
      const before = CASE_TEXT.get(h);
      if (before && sameAsParsed(h, before.copy)) {
        texts[i] = null;
        lengths[i] = before.length;
        continue;
      }
      text = JSON.stringify(h) ?? 'null';
      written.set(h, text);
      if (remember) {
        const copy = jsonSkeleton(h);
        if (copy === undefined) CASE_TEXT.delete(h);
        else CASE_TEXT.set(h, { copy, length: text.length, text: SHELL_STORE ? null : text });
      }
    }
    texts[i] = text;
    lengths[i] = text.length;
  }
  let head = '', tail = '', listSeen = false;
  for (const k of Object.keys(db)) {
    const v = k === 'ho_so' ? '' : JSON.stringify(db[k]);
    if (v === undefined) continue;
    const member = JSON.stringify(k) + ':' + v;
    if (k === 'ho_so') {
      head += (head ? ',' : '{') + member;
      listSeen = true;
    } else if (listSeen) tail += ',' + member;
    else head += (head ? ',' : '{') + member;
  }
  tail += '}';
  return { head, tail, cases, texts, lengths };
}

// Case i's text in `parts`.
function caseTextIn(parts, i) {
  return parts.texts[i] ?? CASE_TEXT.get(parts.cases[i])?.text ?? JSON.stringify(parts.cases[i]) ?? 'null';
}

function wholeText(parts) {
  const pieces = new Array(parts.cases.length);
  for (let i = 0; i < pieces.length; i++) pieces[i] = caseTextIn(parts, i);
  return parts.head + '[' + pieces.join(',') + ']' + parts.tail;
}

function registerJson(db) {
  const parts = registerParts(db, false);
  return parts ? wholeText(parts) : JSON.stringify(db);
}

// More runs of changed cases than this go as one span, from the first to the last.
const SPANS_AT_MOST = 32;

// The spans that turn the text `prev` stands for (the parts of the save before, as the
// store took them) into the text of `next`, applied one after the other, each putting
// `text` in place of `removed` characters (UTF-16 code units) at `at`; worked out from
// the cases and the lengths alone. null when the members beside the list changed.
function registerSpans(prev, next) {
  if (!prev || prev.head !== next.head || prev.tail !== next.tail) return null;
  const a = prev.cases, b = next.cases, n = a.length, m = b.length;
  const same = (i, j) => a[i] === b[j] && next.texts[j] === null;
  const texts = (from, to) => {
    const out = [];
    for (let j = from; j < to; j++) out.push(caseTextIn(next, j));
    return out;
  };
  // Where each piece of `prev` starts (after the comma before it).
  const starts = new Array(n + 1);
  starts[0] = prev.head.length + 1;
  for (let i = 0; i < n; i++) starts[i + 1] = starts[i] + prev.lengths[i] + 1;
  if (n === m) {
    // Runs of changed cases, each replaced in place.
    const runs = [];
    for (let i = 0; i < n; i++) {
      if (same(i, i)) continue;
      const last = runs[runs.length - 1];
      if (last && last.to === i) last.to = i + 1;
      else runs.push({ from: i, to: i + 1 });
    }
    if (runs.length > SPANS_AT_MOST) runs.splice(0, runs.length, { from: runs[0].from, to: runs[runs.length - 1].to });
    let shift = 0;
    return runs.map(run => {
      const text = texts(run.from, run.to).join(',');
      const span = { at: starts[run.from] + shift, removed: starts[run.to] - 1 - starts[run.from], text };
      shift += text.length - span.removed;
      return span;
    });
  }
  const common = Math.min(n, m);
  let p = 0, s = 0;
  while (p < common && same(p, p)) p++;
  while (s < common - p && same(n - 1 - s, m - 1 - s)) s++;
  const at = starts[p];
  const goneSpan = starts[n - s] - at;  // the gone pieces, each with the comma after it
  const added = texts(p, m - s);
  if (s > 0) return [{ at, removed: goneSpan, text: added.map(piece => piece + ',').join('') }];
  if (n - s > p && added.length) return [{ at, removed: goneSpan - 1, text: added.join(',') }];
  // Pieces only added at the end, or only taken from it: the comma before them goes
  // with them, when there is a piece before.
  const lead = p > 0 ? 1 : 0;
  if (added.length) return [{ at: at - lead, removed: 0, text: (lead ? ',' : '') + added.join(',') }];
  return [{ at: at - lead, removed: goneSpan - 1 + lead, text: '' }];
}

// Characters of spans beyond which a save that rewrites most of the register sends it whole.
const WHOLE_FROM = 1 << 20;

// The parts of the register as the shell's store last took them, with the store's
// version of it: the next save hands over only the spans that changed since.
let STORED_PARTS = null;

function storeRegister(db) {
  if (LEARNING) LEARNING.finish();
  const parts = registerParts(db, true);
  const store = SHELL_STORE;
  const prev = STORED_PARTS;
  STORED_PARTS = null;
  if (!parts) {
    localStorage.setItem(STORE_KEY, JSON.stringify(db));
    return;
  }
  let spans = store && prev && prev.version === store.version(STORE_KEY) ? registerSpans(prev, parts) : null;
  // Spans that rewrite most of a large register (a restore) go as the whole text, which
  // the page then holds until the shell has it, so that reading it back costs nothing.
  const spanned = spans ? spans.reduce((sum, span) => sum + span.text.length, 0) : 0;
  if (spanned > WHOLE_FROM && 2 * spanned > parts.lengths.reduce((sum, n) => sum + n + 1, 0)) spans = null;
  // No span: the text is as stored.
  const taken = spans && (!spans.length || store.setItemSpans(STORE_KEY, spans, prev.version));
  if (!taken) localStorage.setItem(STORE_KEY, wholeText(parts));
  if (store) {
    STORED_PARTS = { head: parts.head, tail: parts.tail, cases: parts.cases, lengths: parts.lengths,
      version: store.version(STORE_KEY) };
  }
}

// After the start, a few cases per turn: where each case stands in the stored text and
// whether it is the text a save writes for it, so that the first save hands over its
// spans like any other. A case written as a save writes it keeps a skeleton and counts
// as unchanged; any other (edited since the start, or stored in another form) counts
// as changed, and the first save writes it again. A save before the end finishes the
// learning first, at once. The text goes once this is done. A text whose frame (the
// members beside the list, the commas between cases) differs from a save's leaves the
// first save to write the register whole.
let LEARNING = null;

function learnStoredText(cases, text, version) {
  const store = SHELL_STORE;
  const built = store && typeof text === 'string' && Array.isArray(cases)
    ? registerParts({ ...DB, ho_so: [] }, false) : null;
  if (!built || !text.startsWith(built.head + '[')) return Promise.resolve();
  const snapshot = cases.slice(), count = snapshot.length;
  const lengths = new Array(count), copies = new Array(count);
  let i = 0, at = built.head.length + 1, settle = null;
  const done = learnt => {
    LEARNING = null;
    text = null;
    if (learnt && store.version(STORE_KEY) === version) {
      for (let j = 0; j < count; j++) {
        if (copies[j]) CASE_TEXT.set(snapshot[j], { copy: copies[j], length: lengths[j], text: null });
      }
      STORED_PARTS = { head: built.head, tail: built.tail, cases: snapshot, lengths, version };
    }
    settle();
  };
  // Learns up to `stop`; false when the text is not the frame a save writes.
  const learn = stop => {
    for (; i < stop; i++) {
      if (i > 0 && text.charCodeAt(at++) !== 44) return false;  // ','
      const h = snapshot[i];
      const piece = JSON.stringify(h);
      if (text.startsWith(piece, at)) {
        copies[i] = jsonSkeleton(h);
        lengths[i] = piece.length;
      } else {
        const end = storedValueEnd(text, at);
        if (end < 0) return false;
        lengths[i] = end - at;
      }
      at += lengths[i];
    }
    return true;
  };
  const finish = () => done(learn(count) && text.length === at + 1 + built.tail.length &&
    text.startsWith(']' + built.tail, at));
  LEARNING = { finish };
  return new Promise(resolve => {
    settle = resolve;
    const turn = () => {
      if (!LEARNING || LEARNING.finish !== finish) return;
      if (i + 200 >= count) return finish();
      if (!learn(i + 200)) return done(false);
      setTimeout(turn, 0);
    };
    setTimeout(turn, 0);
  });
}

// Where the JSON object or list that starts at `at` of `text` ends; -1 when it does not.
function storedValueEnd(text, at) {
  let depth = 0;
  for (let i = at; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 34) {  // a string: to its closing quote, escapes skipped
      for (i++; i < text.length && text.charCodeAt(i) !== 34; i++) if (text.charCodeAt(i) === 92) i++;
    } else if (c === 123 || c === 91) depth++;
    else if ((c === 125 || c === 93) && --depth === 0) return i + 1;
    else if (depth === 0) return -1;
  }
  return -1;
}

let DB = loadDB();
let CID = null;
// Settles once the stored text's pieces are known, or known not to match.
let STORED_TEXT_LEARNT = Promise.resolve();
if (LOAD_RENUMBERED) saveDB();
else try {
  STORED_TEXT_LEARNT = learnStoredText(DB.ho_so, LOADED_TEXT, SHELL_STORE?.version(STORE_KEY));
} catch (_) { /* the first save writes the register whole */ }
LOADED_TEXT = null;

// The open case, or null.
function curHS() {
  if (CID === null) return null;
  return DB.ho_so.find(x => x.id === CID) || null;
}

// An id the page can hand out and find again: a safe positive integer (a larger number
// loses its last digits, so two cases could share it).
function isGoodId(id) {
  return Number.isSafeInteger(id) && id > 0;
}

// One more than the largest good id among `cases`, 1 when there is none.
function nextIdAfter(cases) {
  let max = 0;
  for (const h of cases) if (isGoodId(h.id) && h.id > max) max = h.id;
  return max + 1;
}

// One more than the largest id in the register, 1 for an empty one; an id that is no
// safe positive integer counts as none.
function nextHoSoId() {
  return nextIdAfter(DB.ho_so);
}

// Gives a new id to every case whose id is no safe positive integer or repeats an
// earlier case's, so that each row opens its own case; the others keep theirs. Returns
// how many were renumbered.
function makeIdsUnique(cases) {
  let next = nextIdAfter(cases);
  const seen = new Set();
  let renumbered = 0;
  for (const h of cases) {
    if (!isGoodId(h.id) || seen.has(h.id)) {
      h.id = next++;
      renumbered++;
    }
    seen.add(h.id);
  }
  return renumbered;
}

function logEntry(msg) {
  return { time: new Date().toLocaleString('vi-VN'), msg };
}

// Appends to the case's log without saving; the caller saves once for the whole change.
function pushLog(h, msg) {
  if (!Array.isArray(h.log)) h.log = [];
  h.log.push(logEntry(msg));
}

function newInspectorRow(vaiTro) {
  return { ten: '', gioi_tinh: 'Ông', chuc_vu: 'Công chức, Phòng Kiểm tra số 1', vai_tro: vaiTro };
}

function newSupervisorRow() {
  return { ten: '', gioi_tinh: 'Ông', chuc_vu: 'Công chức, Phòng Kiểm tra số 1', sdt: '', vai_tro: 'Thành viên' };
}

function newRepresentative() {
  return { ten: '', chuc_vu: '', cccd: '', noi_cap: '', ngay_cap: '' };
}

// A new record with every key in the order stored and exported records keep.
function newHoSoRecord(id) {
  return {
    id,
    status: 0,
    loai_kt: '',
    ket_qua: '',
    ket_qua_kt: '',
    _buoc_hien: 1,
    created: new Date().toLocaleDateString('vi-VN'),
    ten_dn: '',
    mst: '',
    dia_chi: '',
    nganh_kd_chinh: '',
    so_tk: '',
    ngan_hang: '',
    so_chi_nhanh: '',
    can_cu_dac_thu: '',
    noi_dung_kt: '',
    thoi_ky_kt: '',
    so_giay_dn: '',
    ngay_giay_dn: '',
    ma_ho_so: '',
    ma_gd_dt: '',
    ma_tthc: '',
    ngay_tiep_nhan: '',
    so_tb_chap_nhan: '',
    ngay_tb_chap_nhan: '',
    so_qd_kt: '',
    ngay_ky_qd: '',
    so_qd_gs: '',
    ngay_ky_qd_gs: '',
    ngay_de_xuat: '',
    ngay_bat_dau_kt: '',
    ngay_ket_thuc_kt: '',
    ngay_ky_bb_ct: '',
    ngay_du_thao_hoan: '',
    ngay_xac_nhan_no: '',
    so_qdxp: '',
    ngay_qdxp: '',
    so_ket_luan: '',
    ngay_ket_luan: '',
    so_thue_duoc_hoan: '',
    so_thue_dc_hoan_bang_chu: '',
    members: [newInspectorRow('Trưởng đoàn'), newInspectorRow('Thành viên'), newInspectorRow('Thành viên')],
    to_giam_sat: [
      { ten: DEFAULT_TRUONG_PHONG, gioi_tinh: 'Ông', chuc_vu: 'Trưởng phòng Kiểm tra số 1',
        sdt: DEFAULT_TRUONG_PHONG_SDT, vai_tro: 'Tổ trưởng' },
      newSupervisorRow(),
    ],
    dd1: newRepresentative(),
    dd2: newRepresentative(),
    nguoi_ky: DEFAULT_NGUOI_KY,
    truong_phong: DEFAULT_TRUONG_PHONG,
    truong_thue_ten: DEFAULT_TRUONG_THUE_TEN,
    truong_thue_sdt: '',
    steps_confirmed: [],
    log: [logEntry('Tạo hồ sơ mới')],
  };
}

function newHoSo() {
  const id = nextHoSoId();
  DB.ho_so.push(newHoSoRecord(id));
  const stored = saveDB();
  goPage('hs');
  sel(id);
  if (stored) toast('Đã tạo hồ sơ mới');
}

// Logs to the case open now; with none open nothing changes and nothing is saved.
function addLog(msg) {
  const h = curHS();
  if (!h) return;
  pushLog(h, msg);
  saveDB();
}

// ===== Start, top bar, list and navigation =====
// The version the shell reports; null in a plain browser or after a failed question.
let APP_VERSION = null;

// Escapes for element content and double-quoted attribute values. False-like values
// (undefined, null, '', 0, false, NaN) give the empty text.
function e(s) {
  if (!s) return '';
  const t = String(s);
  // Most texts hold none of the four; the list escapes thousands of them per keystroke.
  if (!/[&<>"]/.test(t)) return t;
  return t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// Each call schedules its own removal and cancels none: the line hides when the first
// pending removal comes due. While it shows, the views beside it keep --toast-room free
// beneath it (style.css), until it has faded out.
const TOAST_FADE_MS = 300;

function toast(msg, dur = 2500) {
  const el = document.getElementById('toast');
  if (!el) return;
  el.textContent = msg;
  el.classList.add('show');
  document.documentElement.style.setProperty('--toast-room', (el.offsetHeight + 20) + 'px');
  setTimeout(() => {
    el.classList.remove('show');
    setTimeout(() => {
      if (!el.classList.contains('show')) document.documentElement.style.setProperty('--toast-room', '0px');
    }, TOAST_FADE_MS);
  }, dur);
}

// A number for an inline handler: register ids come from files, so nothing but a
// finite number ever reaches handler text.
function numArg(v) {
  const n = Number(v);
  return Number.isFinite(n) ? String(n) : 'null';
}

function hasOwn(obj, key) {
  return Object.prototype.hasOwnProperty.call(obj, key);
}

// The type's label, or the code itself when it has none.
function loaiLabel(code) {
  return hasOwn(LOAI_KT_LABELS, code) ? LOAI_KT_LABELS[code] : String(code);
}

// Each case's row from the last rebuild, with what it was made of. Unchanged rows are
// reused as they are: a fresh row is a string of many pieces that the engine must
// flatten on every keystroke.
const ROW_HTML = new WeakMap();
const ROW_FIELDS = ['id', 'ten_dn', 'loai_kt', '_buoc_hien', 'mst', 'so_qd_kt'];

function cachedListRow(h) {
  const active = h.id === CID;
  const kept = ROW_HTML.get(h);
  if (kept && kept.active === active && ROW_FIELDS.every((k, i) => kept.values[i] === h[k])) return kept.html;
  const html = listRow(h);
  // Only plain values are compared; an object in a field could change inside.
  const values = ROW_FIELDS.map(k => h[k]);
  if (values.every(v => v === null || typeof v !== 'object')) ROW_HTML.set(h, { active, values, html });
  return html;
}

function listRow(h) {
  const name = h.ten_dn ? e(h.ten_dn) : '(Chưa đặt tên)';
  let meta = '';
  if (h.loai_kt) meta += '<span class="lk">' + e(loaiLabel(h.loai_kt)) + '</span>';
  if (h._buoc_hien) meta += '<span class="hb">Bước ' + e(h._buoc_hien) + '</span>';
  const last = e(h.mst) + ' ' + (h.so_qd_kt ? '• ' + e(h.so_qd_kt) : '');
  return '<div class="hi' + (h.id === CID ? ' active' : '') + '" data-id="' + numArg(h.id) + '">' +
    '<div class="hn" title="' + e(h.ten_dn) + '">' + name + '</div>' +
    '<div class="hm">' + meta + '</div>' +
    '<div class="hd">' + last + '</div></div>';
}

// Each case's name lower-cased, kept while the name stays the same: a keystroke would
// otherwise lower-case every name in the register again.
const LOWER_NAME = new WeakMap();

function lowerName(h) {
  const name = String(h.ten_dn || '');
  const kept = LOWER_NAME.get(h);
  if (kept && kept.name === name) return kept.lower;
  const lower = name.toLowerCase();
  LOWER_NAME.set(h, { name, lower });
  return lower;
}

// Lower-cases the search text without trimming or folding accents; the name is
// lower-cased too, the tax code is matched as stored.
function renderList() {
  const q = document.getElementById('srch').value.toLowerCase();
  const loai = document.getElementById('flt-loai').value;
  const kept = DB.ho_so.filter(h => {
    const inText = !q || lowerName(h).includes(q) || String(h.mst || '').includes(q);
    const inType = !loai || (h.loai_kt || '') === loai;
    return inText && inType;
  });
  kept.sort((a, b) => (Number(b.id) || 0) - (Number(a.id) || 0));
  document.getElementById('tb-badge').textContent = DB.ho_so.length + ' hồ sơ';
  const list = document.getElementById('hs-list');
  LIST_ROWS = kept.map(cachedListRow);
  list.innerHTML = groupRows(LIST_ROWS, groupsInView(list, LIST_ROWS.length));
  watchListGroups(list);
}

// A row's click opens its case. One listener on the list serves every row: an inline
// handler on each would cost the engine a compiled listener per row per keystroke.
document.getElementById('hs-list').addEventListener('click', ev => {
  const row = ev.target.closest('.hi');
  if (row && ev.currentTarget.contains(row)) sel(JSON.parse(row.dataset.id));
});

// Rows go in groups of LIST_GROUP_SIZE, and every keystroke rebuilds the whole list,
// so the engine's cost per row decides how fast typing is. Three kinds of group:
// - in the list's view: shown (class `on`);
// - within LIST_PARSED_AROUND groups of it: parsed, rows undisplayed;
// - farther: the rows wait as HTML text in LIST_ROWS (`data-held` names the group),
//   since parsing and styling thousands of rows nobody sees was most of a keystroke.
// Groups not shown stand in at their rows' height, so the scroll bar covers the whole
// list; one that scrolls near the view is filled and shown by the observer.
const LIST_GROUP_SIZE = 16;
const LIST_PARSED_AROUND = 8;
let LIST_ROWS = [];
let listGroupWatch = null;

// The list's scroll offset and height, kept by its scroll and resize events: read
// from the element during a keystroke, they would force a layout of the page that
// the typing has just made stale.
const LIST_VIEW = { top: 0, height: 0 };
(function watchListView() {
  const list = document.getElementById('hs-list');
  list.addEventListener('scroll', () => { LIST_VIEW.top = list.scrollTop; }, { passive: true });
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(() => { LIST_VIEW.height = list.clientHeight; }).observe(list);
  }
})();

// The first and last group index in the list's view once it holds `count` rows: a
// shorter list than the last one brings the scroll offset back within its height.
// Without an observer to fill groups later, every group is drawn at once.
function groupsInView(list, count) {
  if (typeof IntersectionObserver !== 'function') return { first: 0, last: Infinity };
  const rowHeight = measuredRowHeight(list) || 56;
  const groupHeight = rowHeight * LIST_GROUP_SIZE;
  const view = LIST_VIEW.height || groupHeight;
  const top = Math.max(0, Math.min(LIST_VIEW.top, count * rowHeight - view));
  return { first: Math.floor(top / groupHeight), last: Math.floor((top + view) / groupHeight) };
}

// The pieces are joined once: adding each group to a growing string cost the window's
// engine more than building the rows.
function groupRows(rows, shown) {
  const parts = [];
  for (let i = 0, g = 0; i < rows.length; i += LIST_GROUP_SIZE, g++) {
    const on = g >= shown.first && g <= shown.last;
    const parsed = g >= shown.first - LIST_PARSED_AROUND && g <= shown.last + LIST_PARSED_AROUND;
    const count = Math.min(LIST_GROUP_SIZE, rows.length - i);
    parts.push('<div class="hsg' + (on ? ' on' : '') + '"' + (parsed ? '' : ' data-held="' + g + '"') +
      (count < LIST_GROUP_SIZE ? ' style="--hs-rows:' + count + '"' : '') + '><div class="hsr">');
    if (parsed) for (let j = i; j < i + count; j++) parts.push(rows[j]);
    parts.push('</div></div>');
  }
  return parts.join('');
}

// Parses a held group's rows from the last rebuild and shows the group.
function showGroup(group) {
  const held = group.dataset.held;
  if (held !== undefined) {
    const first = Number(held) * LIST_GROUP_SIZE;
    group.firstChild.innerHTML = LIST_ROWS.slice(first, first + LIST_GROUP_SIZE).join('');
    delete group.dataset.held;
  }
  group.classList.add('on');
}

function watchListGroups(list) {
  if (typeof IntersectionObserver !== 'function') return;
  if (!listGroupWatch) {
    listGroupWatch = new IntersectionObserver(entries => {
      for (const entry of entries) {
        if (!entry.isIntersecting || entry.target.parentNode !== list) continue;
        showGroup(entry.target);
        listGroupWatch.unobserve(entry.target);
      }
      rememberRowHeight(list);
    }, { root: list, rootMargin: '100% 0px' });
  }
  // Disconnecting also drops what the observer had queued about the replaced groups.
  listGroupWatch.disconnect();
  list.querySelectorAll('.hsg:not(.on)').forEach(g => listGroupWatch.observe(g));
  if (!measuredRowHeight(list)) rememberRowHeight(list);
}

// A row's height as last measured (--hs-row on the list), NaN before the first.
function measuredRowHeight(list) {
  return parseFloat(list.style.getPropertyValue('--hs-row'));
}

// Stand-in groups take the height the shown rows really have, so that the list does
// not jump when one of them turns on above the view.
function rememberRowHeight(list) {
  const full = list.querySelector('.hsg.on:not([style])');
  if (!full || !full.offsetHeight) return;
  const rowHeight = full.offsetHeight / LIST_GROUP_SIZE;
  if (Math.abs(rowHeight - (measuredRowHeight(list) || 0)) > 0.01) {
    list.style.setProperty('--hs-row', rowHeight + 'px');
  }
}

function sel(id) {
  CID = id;
  renderList();
  renderMain();
}

function goPage(p) {
  document.querySelectorAll('.page').forEach(el => el.classList.remove('active'));
  document.querySelectorAll('.tb-nav button').forEach(el => el.classList.remove('active'));
  const page = document.getElementById('page-' + p);
  const btn = document.getElementById('nav-' + p);
  if (page) page.classList.add('active');
  if (btn) btn.classList.add('active');
  if (p === 'tpl' && typeof renderTplPage === 'function') renderTplPage();
  if (p === 'help' && typeof renderHelpPage === 'function') renderHelpPage();
}

function toggleTbMenu(ev) {
  if (ev) ev.stopPropagation();
  document.getElementById('tb-menu').classList.toggle('open');
}

function closeTbMenu() {
  document.getElementById('tb-menu').classList.remove('open');
}

// Worked out at every opening, so a version that arrives late shows at the next one.
function aboutVersionText() {
  if (!window.__SELVARO__) return 'Bản trình duyệt (chưa đóng gói)';
  return 'v' + (APP_VERSION || '?') + ' (bản cài đặt)';
}

function openAboutModal() {
  document.getElementById('about-version').textContent = aboutVersionText();
  document.getElementById('modal-about').classList.add('open');
}

function closeAboutModal() {
  document.getElementById('modal-about').classList.remove('open');
}

// Fills the sidebar image slot from the settings, or hides it while no image is set.
function applySidebarImage() {
  const slot = document.querySelector('.sb-qr');
  if (!slot) return;
  if (!SIDEBAR_IMAGE) { slot.style.display = 'none'; return; }
  const img = slot.querySelector('img');
  img.src = SIDEBAR_IMAGE;
  img.alt = SIDEBAR_IMAGE_ALT;
  slot.querySelector('.sb-qr-contact').textContent = SIDEBAR_CAPTION;
  slot.style.display = '';
}

// ===== Confirmation =====
// The native OK/Cancel question inside the shell, window.confirm in a plain browser.
function askOkCancel(message) {
  const nat = window.__SELVARO__;
  if (!nat) return Promise.resolve(window.confirm(message));
  return nat.invoke('plugin:dialog|message', { message: String(message), buttons: 'OkCancel' })
    .then(answer => answer === 'Ok');
}

// The close question of offerBackupBeforeClose, in the page: its buttons say what they
// do, and Escape, Enter away from the buttons and a click beside it all answer 'stay'.
// Answers 'backup', 'discard' or 'stay'.
let UNSAVED_CLOSE_ANSWER = null;

function askUnsavedClose(message) {
  document.getElementById('unsaved-close-text').textContent = message;
  document.getElementById('modal-unsaved-close').classList.add('open');
  document.getElementById('unsaved-close-stay').focus();
  document.addEventListener('keydown', unsavedCloseKey, true);
  return new Promise(resolve => { UNSAVED_CLOSE_ANSWER = resolve; });
}

function unsavedCloseKey(event) {
  const onButton = event.target.closest && event.target.closest('#modal-unsaved-close button');
  if (event.key === 'Escape' || (event.key === 'Enter' && !onButton)) {
    event.preventDefault();
    event.stopPropagation();
    answerUnsavedClose('stay');
  }
}

function answerUnsavedClose(answer) {
  const resolve = UNSAVED_CLOSE_ANSWER;
  UNSAVED_CLOSE_ANSWER = null;
  document.removeEventListener('keydown', unsavedCloseKey, true);
  document.getElementById('modal-unsaved-close').classList.remove('open');
  if (resolve) resolve(answer);
}

// ===== Workflow =====
// Step states are computed afresh at every drawing of the case view and never stored.
// Confirming records the inspector's word: a step counts as done only while it is
// both confirmed and complete.
const KET_QUA_LABELS = {
  co_vi_pham: 'Có vi phạm',
  khong_vi_pham: 'Không vi phạm',
  duoc_hoan: 'Được hoàn',
  khong_duoc_hoan: 'Không được hoàn',
};

// The results chosen in step 5. Step 6 writes `ket_qua` too, so step 5's own choice
// is kept apart in `ket_qua_kt`, where step 5 reads it; a record from before that key
// reads `ket_qua` as it always did.
const STEP5_RESULTS = ['co_vi_pham', 'khong_vi_pham'];

function step5Result(h) {
  return hasOwn(h, 'ket_qua_kt') ? h.ket_qua_kt : h.ket_qua;
}

// The value of required key `k` of step `b`: step 5's result is its own.
function requiredValue(b, h, k) {
  return b.id === 5 && k === 'ket_qua' ? step5Result(h) : h[k];
}

function stepApplies(b, loai) {
  return !b.only_loai || b.only_loai.includes(loai);
}

// The state of step `b` for the open case: { skip: true } for a step that does not
// apply, else the missing labels in order, `ok` and `confirmed`.
function getBuocStatus(b) {
  const h = curHS();
  if (!h) return null;
  const missing = [];
  for (const k of b.req || []) {
    if (!requiredValue(b, h, k)) missing.push((b.req_lbl && b.req_lbl[k]) || k);
  }
  if (b.req_members && !(Array.isArray(h.members) && h.members.some(m => m && m.ten))) {
    missing.push('Thành viên đoàn KT');
  }
  if (b.req_dd && !(h.dd1 && h.dd1.ten)) missing.push('Đại diện DN');
  if (!stepApplies(b, h.loai_kt)) return { skip: true };
  return { missing, ok: missing.length === 0, confirmed: !!h['_b' + b.id + '_done'] };
}

function setActiveBuoc(id) {
  const h = curHS();
  if (!h) return;
  h._buoc_hien = id;
  saveDB();
  renderMain();
  const body = document.querySelector('#main .step-body');
  if (body) body.scrollTop = 0;
}

function confirmBuoc(id) {
  const h = curHS();
  if (!h) return;
  const key = '_b' + id + '_done';
  h[key] = !h[key];
  if (h[key]) pushLog(h, 'Xác nhận xong bước ' + id);
  const stored = saveDB();
  renderMain();
  if (stored) toast(h[key] ? '✓ Đã xác nhận bước ' + id : 'Bỏ xác nhận bước ' + id);
}

function nextBuoc(curId) {
  const h = curHS();
  if (!h) return;
  for (let id = curId + 1; id <= 6; id++) {
    const b = BUOC_DEF.find(x => x.id === id);
    if (b && stepApplies(b, h.loai_kt)) { setActiveBuoc(id); return; }
  }
}

// The question concerns the case open when it was asked; the answer applies to that
// case, if it is still in the register.
async function doiLoaiKT() {
  const id = CID;
  let ok;
  try {
    ok = await askOkCancel('Đổi loại kiểm tra sẽ reset các bước đã xác nhận. Tiếp tục?');
  } catch (err) {
    toast('Lỗi: ' + failureText(err));
    return;
  }
  if (!ok) return;
  const h = DB.ho_so.find(x => x.id === id);
  if (id === null || !h) return;
  h.loai_kt = '';
  h.steps_confirmed = [];
  for (let i = 1; i <= 6; i++) h['_b' + i + '_done'] = false;
  saveDB();
  renderMain();
}

function setLoaiKT(ma) {
  const h = curHS();
  if (!h) return;
  h.loai_kt = ma;
  h.ket_qua = '';
  h.ket_qua_kt = '';
  const noiDung = hasOwn(NOI_DUNG_MAC_DINH, ma) ? NOI_DUNG_MAC_DINH[ma] : '';
  if (!h.noi_dung_kt && noiDung) h.noi_dung_kt = noiDung;
  h.can_cu_dac_thu_custom = hasOwn(CAN_CU_DACTHU, ma) ? CAN_CU_DACTHU[ma] : '';
  pushLog(h, 'Phân loại: ' + loaiLabel(ma));
  saveDB();
  renderList();
  renderMain();
}

function setKetQua(kq) {
  const h = curHS();
  if (!h) return;
  h.ket_qua = kq;
  if (STEP5_RESULTS.includes(kq)) h.ket_qua_kt = kq;
  pushLog(h, 'Kết quả KT: ' + (hasOwn(KET_QUA_LABELS, kq) ? KET_QUA_LABELS[kq] : kq));
  saveDB();
  renderMain();
}

// ===== Case view =====
// The right-hand pane, rebuilt whole as one string on every call. Field edits commit
// one field at a time through sv and redraw nothing.
const HEADER_BAR = '&nbsp;|&nbsp;';

const TYPE_CHOICES = [
  { icon: '📅', title: 'Kế hoạch năm', sub: 'Kiểm tra theo kế hoạch được phê duyệt', code: 'ke_hoach' },
  { icon: '💰', title: 'Trước hoàn thuế', sub: 'Kiểm tra trước khi giải quyết hoàn thuế', code: 'truoc_hoan' },
  { icon: '📌', title: 'Khác', sub: 'Kiểm tra theo trường hợp đặc biệt khác', code: 'khac' },
];

function mainEmptyState() {
  return '<div class="empty"><div class="ico">📁</div><div>Chọn hồ sơ hoặc tạo mới</div>' +
    '<button class="btn bp" onclick="newHoSo()">+ Tạo hồ sơ mới</button></div>';
}

function caseHeader(h) {
  let meta = '';
  if (h.mst) meta += 'MST: ' + e(h.mst) + HEADER_BAR;
  if (h.loai_kt) {
    meta += '<span style="color:var(--pu);font-weight:600;text-decoration:underline;cursor:pointer" ' +
      'title="Đổi loại kiểm tra" onclick="doiLoaiKT()">' + e(loaiLabel(h.loai_kt)) + '</span>' + HEADER_BAR;
  }
  meta += 'Tạo: ' + e(h.created);
  return '<div style="display:flex;align-items:center;gap:8px;padding:10px 16px;background:var(--card);' +
    'border-bottom:1px solid var(--bd);flex-shrink:0">' +
    '<div style="flex:1;min-width:0">' +
    '<div style="font-size:15px;font-weight:700;white-space:nowrap;overflow:hidden;text-overflow:ellipsis">' +
    (h.ten_dn ? e(h.ten_dn) : '(Hồ sơ mới)') + '</div>' +
    '<div style="font-size:11px;color:var(--mu)">' + meta + '</div></div>' +
    '<button class="btn btn-sm" style="font-size:12px" onclick="copyHS()">📋 Sao chép</button>' +
    '<button class="btn btn-sm" style="font-size:12px" onclick="exportHS()">📤 Xuất hồ sơ</button>' +
    '<button class="btn btn-sm bd" style="font-size:12px" onclick="delHS()">🗑 Xóa hồ sơ</button></div>';
}

function typeChooser() {
  const buttons = TYPE_CHOICES.map(c =>
    '<button onclick="setLoaiKT(\'' + c.code + '\')" ' +
    'onmouseover="this.style.borderColor=\'var(--pr)\';this.style.background=\'var(--pl)\'" ' +
    'onmouseout="this.style.borderColor=\'var(--bd)\';this.style.background=\'var(--card)\'" ' +
    'style="display:flex;align-items:center;gap:14px;border:2px solid var(--bd);border-radius:10px;' +
    'background:var(--card);padding:16px 20px;font-size:14px;font-weight:600;text-align:left;' +
    'font-family:inherit;color:var(--tx);cursor:pointer;transition:background .15s,border-color .15s">' +
    '<span style="font-size:24px">' + c.icon + '</span>' +
    '<span><div>' + e(c.title) + '</div>' +
    '<div style="font-size:11px;font-weight:400;color:var(--mu)">' + e(c.sub) + '</div></span></button>'
  ).join('');
  return '<div style="flex:1;display:flex;align-items:center;justify-content:center">' +
    '<div style="padding:40px 20px;max-width:500px;width:100%;text-align:center">' +
    '<div style="font-size:32px">📋</div>' +
    '<div style="font-size:18px;font-weight:700;margin-top:8px">Chọn loại kiểm tra</div>' +
    '<div style="font-size:13px;color:var(--mu);margin:6px 0 20px">Vui lòng chọn loại kiểm tra để bắt đầu quy trình</div>' +
    '<div style="display:flex;flex-direction:column;gap:12px;max-width:320px;margin:0 auto">' + buttons +
    '</div></div></div>';
}

function stepTab(b, st, activeId) {
  let cls = 'step-tab' + (b.id === activeId ? ' active' : '');
  let badge;
  if (st.confirmed && st.ok) {
    cls += ' done';
    badge = '<span class="step-badge sb-ok">✓</span>';
  } else if (st.missing.length) {
    cls += ' warn';
    badge = '<span class="step-badge sb-warn">!</span>';
  } else {
    badge = '<span class="step-badge sb-new">○</span>';
  }
  return '<div class="' + cls + '" onclick="setActiveBuoc(' + b.id + ')">' + b.icon + ' ' + e(b.ten) + ' ' + badge + '</div>';
}

function missingBox(missing) {
  return '<div class="missing-fields">⚠ Còn thiếu: <ul>' +
    missing.map(m => '<li>' + e(m) + '</li>').join('') + '</ul></div>';
}

// The catalogue section may not be loaded; without it the area shows the loading line.
function docsArea(b, h) {
  const status = typeof CATALOG_STATUS === 'undefined' ? 'loading' : CATALOG_STATUS;
  if (status !== 'ready') {
    const text = status === 'loading'
      ? '⏳ Đang tải danh mục mẫu văn bản...'
      : '⚠ ' + e(typeof CATALOG_ERROR === 'undefined' ? '' : CATALOG_ERROR);
    return '<div style="margin-top:14px;padding:12px;background:var(--pl);border-radius:8px;font-size:12px">' + text + '</div>';
  }
  const list = typeof getMauForBuoc === 'function' ? getMauForBuoc(b, h) : [];
  if (!list.length) return '';
  const cards = list.map(m => {
    const data = ' data-key="' + e(m.key) + '" data-ten="' + e(m.ten) + '"';
    return '<div class="step-dc"><div class="dn">' + e(m.ten) + '</div><div class="dd">' + e(m.mo_ta) + '</div>' +
      '<div class="step-dc-btns">' +
      '<button class="btn-view"' + data + ' onclick="previewDoc(this.dataset.key,this.dataset.ten)">👁 Xem</button>' +
      '<button class="btn-dl"' + data + ' onclick="expDoc(this.dataset.key,this.dataset.ten)">⬇ Tải</button>' +
      '</div></div>';
  }).join('');
  return '<div style="margin-top:14px">' +
    '<div style="font-size:11px;font-weight:700;color:var(--mu);text-transform:uppercase;letter-spacing:.5px;margin-bottom:8px">📄 Xuất văn bản</div>' +
    '<div class="step-doc-grid">' + cards + '</div></div>';
}

// The documents area in a container of its own, so that a catalogue load can redraw
// it alone.
function docsBlock(b, h) {
  return '<div id="step-docs">' + docsArea(b, h) + '</div>';
}

// A later step applies: steps 1 to 4 for every type, step 5 only before step 6 of a
// pre-refund case.
function hasNextStep(id, loai) {
  return BUOC_DEF.some(b => b.id > id && stepApplies(b, loai));
}

// With the flag set the main button always withdraws, so it is labelled as withdrawing,
// also while a required field is empty.
function confirmBar(b, st, h) {
  let status;
  if (st.confirmed && st.ok) status = '<div class="confirm-status ok">✓ Đã xác nhận bước này</div>';
  else if (st.missing.length) status = '<div class="confirm-status warn">⚠ Còn ' + st.missing.length + ' trường chưa điền</div>';
  else status = '<div class="confirm-status">Sẵn sàng xác nhận</div>';
  const main = st.confirmed
    ? '<button class="btn btn-sm" onclick="confirmBuoc(' + b.id + ')">↩ Bỏ xác nhận</button>'
    : '<button class="btn btn-sm bp" onclick="confirmBuoc(' + b.id + ')">✓ Xác nhận hoàn thành bước ' + b.id + '</button>';
  const next = hasNextStep(b.id, h.loai_kt)
    ? '<button class="btn btn-sm" onclick="nextBuoc(' + b.id + ')">Bước tiếp →</button>'
    : '';
  return '<div class="step-confirm-bar">' + status + main + next + '</div>';
}

// What the pane shows now, so that a redraw of the same case at the same step keeps
// the step body where the user had scrolled it.
let _shownCaseStep = null;

function renderMain() {
  const pane = document.getElementById('main');
  const h = curHS();
  const oldBody = pane.querySelector('.step-body');
  const oldTop = oldBody ? oldBody.scrollTop : 0;
  const before = _shownCaseStep;
  _shownCaseStep = null;
  if (!h) { pane.innerHTML = mainEmptyState(); return; }
  if (!h._buoc_hien) h._buoc_hien = 1;
  const header = caseHeader(h);
  if (!h.loai_kt) { pane.innerHTML = header + typeChooser(); return; }
  const found = BUOC_DEF.find(b => b.id === Number(h._buoc_hien));
  const shown = found || BUOC_DEF[0];
  const activeId = found ? found.id : null;
  let tabs = '';
  for (const b of BUOC_DEF) {
    const st = getBuocStatus(b);
    if (!st.skip) tabs += stepTab(b, st, activeId);
  }
  const st = getBuocStatus(shown);
  const missing = !st.skip && st.missing.length ? missingBox(st.missing) : '';
  const bar = st.skip ? '' : confirmBar(shown, st, h);
  pane.innerHTML = header + '<div class="step-tabs">' + tabs + '</div>' +
    '<div class="step-body">' + missing + getFormForBuoc(shown, h) + docsBlock(shown, h) + '</div>' + bar;
  _shownCaseStep = h.id + ':' + h._buoc_hien;
  if (before === _shownCaseStep && oldTop) pane.querySelector('.step-body').scrollTop = oldTop;
  const active = pane.querySelector('.step-tab.active');
  if (active) active.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

// The end of a catalogue load: while the user is in a field of the case view, only the
// documents area is redrawn, so the field keeps its focus and the text not committed
// yet, and the header and tabs do not go back to the stored values. Otherwise the
// whole view is drawn again.
function renderMainAfterCatalogue() {
  const h = curHS();
  const focused = document.activeElement;
  const docs = document.getElementById('step-docs');
  const editing = focused && focused !== document.body && document.getElementById('main').contains(focused);
  if (h && editing && docs && _shownCaseStep === h.id + ':' + h._buoc_hien) {
    const shown = BUOC_DEF.find(b => b.id === Number(h._buoc_hien)) || BUOC_DEF[0];
    docs.innerHTML = docsArea(shown, h);
    return;
  }
  renderMain();
}

// Field rows: `cls` is the grid ('g1', 'g2', 'g3' or 'g12'); rows after the first of a
// section get the top gap.
function frow(cls, cells, first) {
  return '<div class="frow ' + cls + (first ? '' : ' gap10') + '">' + cells.join('') + '</div>';
}

function fi(lbl, key, ph = '', type = 'text') {
  const h = curHS();
  return '<div class="f"><label>' + e(lbl) + '</label><input type="' + e(type) + '" value="' + e(h && h[key]) +
    '" placeholder="' + e(ph) + '" onchange="sv(\'' + key + '\',this.value)"></div>';
}

// The line feed after the opening tag keeps a value's own leading line feed, which the
// HTML parser would otherwise drop.
function ft(lbl, key, ph) {
  const h = curHS();
  return '<div class="f"><label>' + e(lbl) + '</label><textarea placeholder="' + e(ph) +
    '" onchange="sv(\'' + key + '\',this.value)">\n' + e(h && h[key]) + '</textarea></div>';
}

function formSection(cls, icon, title, body) {
  return '<div class="sec ' + cls + '"><div class="sec-head"><div class="ico">' + icon + '</div>' +
    '<div class="lbl">' + e(title) + '</div></div><div class="sec-body">' + body + '</div></div>';
}

function noteBox(text) {
  return '<div class="note-box">' + e(text) + '</div>';
}

// `chosen`: the result code the chooser shows as active.
function resultChooser(label, pills, chosen) {
  return '<div class="f"><label>' + e(label) + ' <span style="color:var(--er)">*</span></label>' +
    '<div class="kq-pills">' + pills.map(p =>
      '<button class="kq-pill ' + p.cls + (chosen === p.code ? ' active' : '') + '" onclick="setKetQua(\'' +
      p.code + '\')">' + e(p.text) + '</button>').join('') + '</div></div>';
}

function getExtraFields(h) {
  if (!h || h.loai_kt !== 'truoc_hoan') return '';
  return frow('g2', [fi('Mẫu tờ khai', 'mau_to_khai', 'VD: 01/GTGT hoặc 02/GTGT'),
    fi('Kỳ tính thuế', 'ky_tinh_thue', 'VD: Tháng 8 năm 2026')], true) +
    frow('g3', [fi('Mã hồ sơ', 'ma_ho_so', 'VD: 110000001'),
      fi('Mã giao dịch điện tử', 'ma_gd_dt', 'VD: 2025000000001'),
      fi('Mã hồ sơ TTHC', 'ma_tthc', 'VD: 01001')]) +
    frow('g3', [fi('Ngày tiếp nhận', 'ngay_tiep_nhan', 'VD: 01/01/2026'),
      fi('Số TB chấp nhận', 'so_tb_chap_nhan', 'VD: 123/TB-OLT'),
      fi('Ngày TB chấp nhận', 'ngay_tb_chap_nhan', 'VD: 01/01/2026')]);
}

// The stored legal basis, or the type's default while it is empty; the default is not
// written until the inspector commits an edit.
function legalBasisField(h) {
  const shown = h.can_cu_dac_thu_custom ||
    (hasOwn(CAN_CU_DACTHU, h.loai_kt) ? CAN_CU_DACTHU[h.loai_kt] : '');
  return '<div class="f"><label>Căn cứ đặc thù <span style="font-size:10px;font-weight:400;color:var(--mu);' +
    'text-transform:none;letter-spacing:0">(tự động theo loại KT, có thể chỉnh sửa)</span></label>' +
    '<textarea rows="4" style="font-size:12px;line-height:1.6" onchange="sv(\'can_cu_dac_thu_custom\',this.value)">\n' +
    e(shown) + '</textarea></div>';
}

function step1Form(h) {
  const pre = h.loai_kt === 'truoc_hoan';
  const dn = frow('g2', [fi('Tên doanh nghiệp *', 'ten_dn', 'VD: Công ty TNHH ABC'),
    fi('Mã số thuế *', 'mst', 'VD: 0000123456')], true) +
    frow('g1', [fi('Địa chỉ trụ sở *', 'dia_chi', 'VD: 123 Dorvale, Phường Tarnholt, Thành phố Orlanthe')]) +
    frow('g2', [fi('Ngành kinh doanh chính *', 'nganh_kd_chinh', 'VD: Bán lẻ xăng dầu'),
      fi('Số chi nhánh / cơ sở phụ thuộc', 'so_chi_nhanh', 'VD: 2')]) +
    (pre ? frow('g12', [fi('Số tài khoản', 'so_tk', 'VD: 0123456789'),
      fi('Ngân hàng', 'ngan_hang', 'VD: Ngân hàng TMCP Ngoại thương VN - CN Orlanthe')]) : '');
  const extra = getExtraFields(h);
  const nd = extra +
    frow('g1', [legalBasisField(h)], !extra) +
    frow('g1', [ft('Nội dung kiểm tra *', 'noi_dung_kt', 'VD: Kiểm tra chấp hành pháp luật Thuế GTGT, Thuế TNDN và Thuế TNCN')]) +
    frow('g1', [fi('Thời kỳ kiểm tra *', 'thoi_ky_kt', 'VD: Từ tháng 01 năm 2024 đến tháng 12 năm 2025')]);
  const pd = frow('g3', [fi('Người ký QĐ kiểm tra', 'nguoi_ky', 'VD: Nguyễn Văn A'),
    fi('Trưởng phòng KT số 1', 'truong_phong', 'VD: Nguyễn Văn B'),
    fi('Ngày đề xuất tờ trình', 'ngay_de_xuat', 'VD: 09 tháng 4 năm 2026')], true) +
    frow('g2', [fi('Trưởng Thuế Thành Phố Orlanthe', 'truong_thue_ten', 'VD: Trần Văn B'),
      fi('Số điện thoại Trưởng Thuế', 'truong_thue_sdt', 'VD: 0919000000')]);
  return formSection('sec-dn', '🏢', 'Thông tin doanh nghiệp', dn) +
    formSection('sec-dd', '🪪', 'Đại diện DN tại biên bản', ddOne('dd1', 'Đại diện thứ 1')) +
    formSection('sec-nd', '📋', 'Nội dung & Thời kỳ kiểm tra', nd) +
    formSection('sec-doan', '👥', 'Đoàn kiểm tra (tối đa 5 người)', membersEditor(h)) +
    formSection('sec-gs', '🔍', 'Tổ giám sát', supervisionEditor(h)) +
    formSection('sec-pd', '🔏', 'Thông tin người phê duyệt', pd);
}

function getFormForBuoc(b, h) {
  switch (b.id) {
    case 1:
      return step1Form(h);
    case 2:
      return noteBox('📌 Điền sau khi văn thư ban hành Quyết định kiểm tra (có số QĐ và ngày ký)') +
        frow('g2', [fi('Số QĐ kiểm tra *', 'so_qd_kt', 'VD: 456/QĐ-OLT'),
          fi('Ngày ký QĐ kiểm tra *', 'ngay_ky_qd', 'VD: 30 tháng 4 năm 2026')], true) +
        frow('g2', [fi('Số QĐ giám sát', 'so_qd_gs', 'VD: 457/QĐ-OLT'),
          fi('Ngày ký QĐ giám sát', 'ngay_ky_qd_gs', 'VD: 30 tháng 4 năm 2026')]);
    case 3:
      return noteBox('📌 Điền khi bắt đầu kiểm tra tại đơn vị') +
        frow('g1', [fi('Ngày bắt đầu KT tại DN *', 'ngay_bat_dau_kt', '03 tháng 4 năm 2026')], true) +
        '<div class="sep"></div><div class="stit">Đại diện DN tại biên bản (2 người cố định)</div>' + ddFields();
    case 4:
      return noteBox('📌 Điền sau khi kết thúc kiểm tra tại đơn vị') +
        frow('g2', [fi('Ngày kết thúc KT tại DN *', 'ngay_ket_thuc_kt', '28 tháng 4 năm 2026'),
          fi('Ngày ký BB KT chính thức *', 'ngay_ky_bb_ct', '28 tháng 4 năm 2026')], true);
    case 5:
      return noteBox('📌 Chọn kết quả kiểm tra để hiển thị đúng mẫu văn bản') +
        frow('g1', [resultChooser('Kết quả kiểm tra', [
          { text: '⚠ Có vi phạm — ra QĐ xử phạt', cls: 'vp', code: 'co_vi_pham' },
          { text: '✓ Không vi phạm — ra Kết luận', cls: 'kvp', code: 'khong_vi_pham' }], step5Result(h))], true) +
        frow('g2', [fi('Số QĐ xử phạt / Số KL', 'so_qdxp', 'VD: 89/QĐ-OLT'),
          fi('Ngày QĐ xử phạt / Ngày KL', 'ngay_qdxp')]);
    case 6:
      return noteBox('📌 Chỉ áp dụng cho kiểm tra trước hoàn thuế') +
        frow('g1', [resultChooser('Kết quả hoàn thuế', [
          { text: '✓ Được hoàn thuế', cls: 'dh', code: 'duoc_hoan' },
          { text: '✗ Không được hoàn', cls: 'kdh', code: 'khong_duoc_hoan' }], h.ket_qua)], true) +
        frow('g1', [fi('Ngày dự thảo hoàn *', 'ngay_du_thao_hoan')]) +
        frow('g2', [fi('Số tiền thuế được hoàn', 'so_thue_duoc_hoan', 'VD: 1.500.000.000'),
          fi('Trưởng phòng KT số 1', 'truong_phong')]) +
        frow('g1', [fi('Số tiền hoàn bằng chữ', 'so_thue_dc_hoan_bang_chu')]);
    default:
      return '';
  }
}

// Commits one field, unchanged: not trimmed, always the control's text.
function sv(k, v) {
  const h = curHS();
  if (!h) return;
  h[k] = v;
  saveDB();
  if (k === 'ten_dn' || k === 'mst') renderList();
}

// ===== Teams and representatives =====
// Rows are addressed by position; every addition or removal redraws the table, so the
// positions in the handlers always match the list. A value that a selector shows only
// as its fallback is not written until the inspector picks a choice.
const MEMBER_LIMIT = 5;
const MEMBER_TITLES = ['Công chức, Phòng Kiểm tra số 1', 'Phó phòng, Phòng Kiểm tra số 1'];
const MEMBER_ROLES = ['Trưởng đoàn', 'Phó đoàn', 'Thành viên'];
const SUPERVISION_ROLES = ['Tổ trưởng', 'Thành viên'];

function optionTags(values, chosen) {
  return values.map(v => '<option value="' + e(v) + '"' + (v === chosen ? ' selected' : '') + '>' + e(v) + '</option>').join('');
}

function genderSelect(stored, handler) {
  return '<select style="width:100%" onchange="' + handler + '">' +
    optionTags(['Ông', 'Bà'], stored === 'Bà' ? 'Bà' : 'Ông') + '</select>';
}

function rowObject(r) {
  return r && typeof r === 'object' ? r : {};
}

const ROW_NO_CELL = '<td style="text-align:center;font-size:11px;color:var(--mu)">';

function mRows(list) {
  if (!Array.isArray(list)) return '';
  return list.map((raw, i) => {
    const m = rowObject(raw);
    const title = m.chuc_vu === MEMBER_TITLES[1] ? MEMBER_TITLES[1] : MEMBER_TITLES[0];
    const role = MEMBER_ROLES.includes(m.vai_tro) ? m.vai_tro : MEMBER_ROLES[0];
    return '<tr>' + ROW_NO_CELL + (i + 1) + '</td>' +
      '<td>' + genderSelect(m.gioi_tinh, 'sm(' + i + ',\'gioi_tinh\',this.value)') + '</td>' +
      '<td><input value="' + e(m.ten) + '" placeholder="Họ và tên" onchange="sm(' + i + ',\'ten\',this.value)"></td>' +
      '<td><select style="width:100%" onchange="sm(' + i + ',\'chuc_vu\',this.value)">' + optionTags(MEMBER_TITLES, title) + '</select></td>' +
      '<td><select onchange="sm(' + i + ',\'vai_tro\',this.value)">' + optionTags(MEMBER_ROLES, role) + '</select></td>' +
      '<td><button class="bx bxd" onclick="rmM(' + i + ')">✕</button></td></tr>';
  }).join('');
}

function gRows(list) {
  if (!Array.isArray(list)) return '';
  return list.map((raw, i) => {
    const g = rowObject(raw);
    const role = SUPERVISION_ROLES.includes(g.vai_tro) ? g.vai_tro : SUPERVISION_ROLES[0];
    return '<tr>' + ROW_NO_CELL + (i + 1) + '</td>' +
      '<td>' + genderSelect(g.gioi_tinh, 'sg(' + i + ',\'gioi_tinh\',this.value)') + '</td>' +
      '<td><input value="' + e(g.ten) + '" placeholder="Họ và tên" onchange="sg(' + i + ',\'ten\',this.value)"></td>' +
      '<td><input value="' + e(g.chuc_vu) + '" onchange="sg(' + i + ',\'chuc_vu\',this.value)"></td>' +
      '<td><input value="' + e(g.sdt) + '" placeholder="SĐT" onchange="sg(' + i + ',\'sdt\',this.value)"></td>' +
      '<td><select onchange="sg(' + i + ',\'vai_tro\',this.value)">' + optionTags(SUPERVISION_ROLES, role) + '</select></td>' +
      '<td><button class="bx bxd" onclick="rmG(' + i + ')">✕</button></td></tr>';
  }).join('');
}

function tableHead(cols) {
  return '<thead><tr>' + cols.map(([text, width]) =>
    '<th' + (width ? ' style="width:' + width + '"' : '') + '>' + e(text) + '</th>').join('') + '</tr></thead>';
}

function membersEditor(h) {
  const n = Array.isArray(h.members) ? h.members.length : 0;
  return '<table class="mtbl mtbl-doan">' +
    tableHead([['#', '26px'], ['Ông/Bà', '70px'], ['Họ và tên', '250px'], ['Chức vụ', ''], ['Vai trò', '150px'], ['', '30px']]) +
    '<tbody id="mw">' + mRows(h.members) + '</tbody></table>' +
    '<button class="btn btn-sm gap10" onclick="addM()"' + (n >= MEMBER_LIMIT ? ' disabled' : '') + '>+ Thêm</button>' +
    '<span style="font-size:11px;color:var(--mu);margin-left:8px">' + n + '/5 người</span>';
}

function supervisionEditor(h) {
  return '<table class="mtbl mtbl-gs">' +
    tableHead([['#', '26px'], ['Ông/Bà', '62px'], ['Họ và tên', '150px'], ['Chức vụ', ''], ['SĐT', '100px'], ['Vai trò', '100px'], ['', '30px']]) +
    '<tbody id="gw">' + gRows(h.to_giam_sat) + '</tbody></table>' +
    '<button class="btn btn-sm gap10" onclick="addG()">+ Thêm</button>';
}

function addM() {
  const h = curHS();
  if (!h) return;
  if (Array.isArray(h.members) && h.members.length >= MEMBER_LIMIT) { toast('Tối đa 5!'); return; }
  if (!Array.isArray(h.members)) h.members = [];
  h.members.push(newInspectorRow('Thành viên'));
  saveDB();
  renderMain();
}

function rmM(i) {
  const h = curHS();
  if (!h || !Array.isArray(h.members)) return;
  h.members.splice(i, 1);
  saveDB();
  renderMain();
}

function setRowField(list, i, k, v) {
  if (!Array.isArray(list) || i < 0 || i >= list.length) return false;
  if (!list[i] || typeof list[i] !== 'object') list[i] = {};
  list[i][k] = v;
  return true;
}

function sm(i, k, v) {
  const h = curHS();
  if (h && setRowField(h.members, i, k, v)) saveDB();
}

function redrawSupervision(h) {
  const body = document.getElementById('gw');
  if (body) body.innerHTML = gRows(h.to_giam_sat);
}

function addG() {
  const h = curHS();
  if (!h) return;
  if (!Array.isArray(h.to_giam_sat)) h.to_giam_sat = [];
  h.to_giam_sat.push(newSupervisorRow());
  saveDB();
  redrawSupervision(h);
}

function rmG(i) {
  const h = curHS();
  if (!h || !Array.isArray(h.to_giam_sat)) return;
  h.to_giam_sat.splice(i, 1);
  saveDB();
  redrawSupervision(h);
}

function sg(i, k, v) {
  const h = curHS();
  if (h && setRowField(h.to_giam_sat, i, k, v)) saveDB();
}

function ddInput(key, field, value) {
  return '<input value="' + e(value) + '" onchange="svDD(\'' + key + '\',\'' + field + '\',this.value)">';
}

// One representative; `key` is "dd1" or "dd2". An absent object or field shows empty.
function ddOne(key, label) {
  const h = curHS();
  const d = rowObject(h && h[key]);
  const f = (lbl, control, style) => '<div class="f"' + (style ? ' style="' + style + '"' : '') + '><label>' + e(lbl) + '</label>' + control + '</div>';
  return '<div class="stit" style="font-size:12px;margin-top:8px">' + e(label) + '</div>' +
    '<div class="g3">' +
    f('Ông/Bà', genderSelect(d.gioi_tinh, 'svDD(\'' + key + '\',\'gioi_tinh\',this.value)')) +
    f('Họ và tên', ddInput(key, 'ten', d.ten)) +
    f('Chức vụ', ddInput(key, 'chuc_vu', d.chuc_vu)) + '</div>' +
    '<div class="g2">' + f('Số CCCD', ddInput(key, 'cccd', d.cccd)) + f('Nơi cấp', ddInput(key, 'noi_cap', d.noi_cap)) + '</div>' +
    f('Ngày cấp', ddInput(key, 'ngay_cap', d.ngay_cap), 'max-width:200px');
}

function ddFields() {
  return ddOne('dd1', 'Đại diện thứ 1') + ddOne('dd2', 'Đại diện thứ 2');
}

function svDD(field, key, val) {
  const h = curHS();
  if (!h) return;
  if (!h[field] || typeof h[field] !== 'object') h[field] = {};
  h[field][key] = val;
  saveDB();
}

// ===== Saving files =====
// Every file the page writes goes through dl. In the shell: the native save dialog, then
// the file service writes the bytes, so no user gesture is needed however slow the
// caller was. In a plain browser: the save picker, else a download link. dl starts the
// save and returns a promise of whether the file was written: callers tell their
// success, and log it, only once it is true. A cancel resolves false and says nothing;
// a failure resolves false after "Lỗi lưu file: ". A download link is as far as the
// page can follow the file, so it counts as written.

// An error's message, or the failure itself when a native command rejected with a text.
function failureText(err) {
  if (err && typeof err === 'object' && 'message' in err) return String(err.message);
  return String(err);
}

// The save dialog's title for each kind of file; each kind's dialog opens where the
// last file of that kind was saved.
const SAVE_TITLES = {
  document: 'Lưu văn bản',
  caseFile: 'Lưu hồ sơ',
  backup: 'Lưu bản sao lưu',
  sheet: 'Lưu danh sách Excel',
  template: 'Lưu mẫu văn bản',
};

function dl(blob, name, title) {
  if (window.__SELVARO__ && typeof window.saveFileNative === 'function') {
    return window.saveFileNative(blob, name, title).then(() => true, err => {
      const text = failureText(err);
      if (text !== 'CANCELLED') toast('Lỗi lưu file: ' + text);
      return false;
    });
  }
  if (typeof window.showSaveFilePicker === 'function') return dlPicker(blob, name);
  dlFallback(blob, name);
  return Promise.resolve(true);
}

async function dlPicker(blob, name) {
  const opts = { suggestedName: name };
  if (name.endsWith('.docx')) {
    opts.types = [{
      description: 'Word Document',
      accept: { 'application/vnd.openxmlformats-officedocument.wordprocessingml.document': ['.docx'] },
    }];
  }
  try {
    const handle = await window.showSaveFilePicker(opts);
    const stream = await handle.createWritable();
    await stream.write(blob);
    await stream.close();
    toast('Đã lưu: ' + name);
    return true;
  } catch (err) {
    if (err && err.name === 'AbortError') return false;
    // No activation left, a refused write, an older engine: the link still delivers.
    dlFallback(blob, name);
    return true;
  }
}

function dlFallback(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  // Kept alive a while: the download may start after the click has returned.
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// ===== Exchange, copy, delete, backup and restore =====
// Two file formats, both JSON with two-space indentation and no final newline: the
// single-case file {version: "hs_v1", ho_so} and the backup, which is DB written whole.
// A chosen file's kind and validity are settled before any question and any change.

const STORE_REFUSED_TEXT = 'Lỗi: Không lưu được vào bộ nhớ của ứng dụng (bộ nhớ có thể đã đầy). ' +
  'Danh sách hồ sơ giữ nguyên như trước, chưa có thay đổi nào.';

function isJsonObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function isBackupShape(data) {
  return isJsonObject(data) && Array.isArray(data.ho_so) && data.ho_so.every(isJsonObject);
}

// 'single', 'backup' or null for a parsed file, in that order of precedence.
function exchangeKind(data) {
  if (isJsonObject(data) && data.version === 'hs_v1' && isJsonObject(data.ho_so)) return 'single';
  if (isBackupShape(data)) return 'backup';
  return null;
}

function exchangeJson(value) {
  return new Blob([JSON.stringify(value, null, 2)], { type: 'application/json' });
}

function isoDateToday() {
  return new Date().toISOString().slice(0, 10);
}

// The enterprise name as it goes into a file name. The regex works on UTF-16 code units
// (no u flag), so a character beyond the BMP becomes two "_"; \s and trim() share one
// notion of whitespace; the cut is taken in code units after the trim.
function cleanFileNamePart(tenDn) {
  const src = tenDn ? String(tenDn) : 'ho_so';
  return src.replace(/[^A-Za-z0-9_\s\u00C0-\u1EF9]/g, '_').trim().slice(0, 30);
}

function singleCaseFileName(h) {
  return 'HoSo_' + cleanFileNamePart(h.ten_dn) + '_' + isoDateToday() + '.json';
}

function showMainMessage(icon, line) {
  _shownCaseStep = null;
  document.getElementById('main').innerHTML =
    '<div class="empty"><div class="ico">' + e(icon) + '</div><div>' + e(line) + '</div></div>';
}

// Puts `next` in place of the register and stores it. When storage refuses it (its quota
// spent), the previous register comes back in memory, so the page keeps showing what is
// stored and nothing looks imported; the stored value was never touched. The engine's
// storage is checked against the stored text as well, so that no refusal passes for
// success; the shell's store refuses by throwing, and reading the register back would
// ask the shell for all of it.
function replaceRegisterStored(next) {
  const prev = DB;
  DB = next;
  let stored = false;
  try {
    stored = saveDB() !== false && (SHELL_STORE !== null || localStorage.getItem(STORE_KEY) === registerJson(DB));
  } catch (_) {
    stored = false;
  }
  if (!stored) DB = prev;
  return stored;
}

// saveDB's own warning says the change stays in memory, which is not so here: this
// message is shown after it (same delay, queued later), so it is the one left standing.
function tellStoreRefused() {
  toast(STORE_REFUSED_TEXT, 8000);
  setTimeout(() => toast(STORE_REFUSED_TEXT, 8000), 0);
}

function withCasesAppended(cases) {
  return Object.assign({}, DB, { ho_so: DB.ho_so.concat(cases) });
}

async function exportHS() {
  const h = curHS();
  if (!h) return;
  const name = h.ten_dn || '';
  if (await dl(exchangeJson({ version: 'hs_v1', ho_so: h }), singleCaseFileName(h), SAVE_TITLES.caseFile)) toast('Đã xuất hồ sơ: ' + name);
}

async function exportBackup() {
  // Serialised now, so later edits do not reach a save still waiting on its dialog.
  if (await dl(exchangeJson(DB), 'backup_svo_' + isoDateToday() + '.json', SAVE_TITLES.backup)) toast('Đã xuất backup');
}

// Starts reading the chosen file and clears the input at once, so the same file can be
// chosen again; null when nothing was chosen.
function readChosenFile(input) {
  const file = input.files && input.files[0];
  if (!file) return null;
  const reading = file.text();
  input.value = '';
  return reading.then(text => ({ text, name: file.name }));
}

function importHS(input) {
  const reading = readChosenFile(input);
  if (!reading) return;
  reading.then(importHSText).catch(err => toast('Lỗi: ' + failureText(err)));
}

async function importHSText({ text, name }) {
  const data = JSON.parse(text);
  const kind = exchangeKind(data);
  if (!kind) { toast('Lỗi: File không hợp lệ'); return; }
  if (kind === 'single') {
    const h = data.ho_so;
    if (h.log === undefined || h.log === null) h.log = [];
    if (!Array.isArray(h.log)) { toast('Lỗi: File không hợp lệ'); return; }
    h.id = nextHoSoId();
    h.log.push(logEntry('Nhập từ file: ' + name));
    if (!replaceRegisterStored(withCasesAppended([h]))) { tellStoreRefused(); return; }
    renderList();
    sel(h.id);
    toast('Đã nhập hồ sơ: ' + (h.ten_dn || ''));
    return;
  }
  const cases = data.ho_so;
  const n = cases.length;
  if (!await askOkCancel('File này chứa ' + n + ' hồ sơ. Nhập tất cả vào danh sách hiện tại?')) return;
  // Ids from the register as it is after the answer.
  let id = nextHoSoId();
  for (const h of cases) h.id = id++;
  if (!replaceRegisterStored(withCasesAppended(cases))) { tellStoreRefused(); return; }
  renderList();
  toast('Đã nhập ' + n + ' hồ sơ');
}

function importBackup(input) {
  const reading = readChosenFile(input);
  if (!reading) return;
  reading.then(restoreText).catch(err => toast('Lỗi: ' + failureText(err)));
}

async function restoreText({ text }) {
  const data = JSON.parse(text);
  if (!isBackupShape(data)) { toast('Lỗi: File không hợp lệ'); return; }
  if (!await askOkCancel('Khôi phục ghi đè dữ liệu hiện tại?')) return;
  const renumbered = makeIdsUnique(data.ho_so);
  if (!replaceRegisterStored(data)) { tellStoreRefused(); return; }
  storeNoticesDone();
  CID = null;
  renderList();
  showMainMessage('✅', 'Khôi phục ' + data.ho_so.length + ' hồ sơ thành công');
  toast('Khôi phục thành công' + (renumbered ? ' (' + renumberedText(renumbered) + ')' : ''),
  renumbered ? 6000 : 2500);
}

function copyHS() {
  const src = curHS();
  if (!src) return;
  const h = JSON.parse(JSON.stringify(src));
  h.id = nextHoSoId();
  h.status = 0;
  h.created = new Date().toLocaleDateString('vi-VN');
  h.ten_dn = src.ten_dn ? '[Copy] ' + src.ten_dn : '[Copy]';
  for (const k of ['so_qd_kt', 'ngay_ky_qd', 'so_qd_gs', 'ngay_ky_qd_gs', 'so_bb_kt', 'ngay_ky_bb_ct',
    'so_qdxp', 'ngay_qdxp', 'so_thue_duoc_hoan', 'so_thue_dc_hoan_bang_chu']) h[k] = '';
  h.log = [logEntry('Sao chép từ hồ sơ: ' + (src.ten_dn || ''))];
  DB.ho_so.push(h);
  const stored = saveDB();
  renderList();
  sel(h.id);
  // A refused write's warning stays up: no success notice may cover it.
  if (stored) toast('Đã tạo bản sao: ' + h.ten_dn);
}

async function delHS() {
  if (!curHS()) return;
  const id = CID;
  let ok;
  try {
    ok = await askOkCancel('Xoá hồ sơ này?');
  } catch (err) {
    toast('Lỗi: ' + failureText(err));
    return;
  }
  if (!ok) return;
  const i = DB.ho_so.findIndex(h => h.id === id);
  if (i >= 0) DB.ho_so.splice(i, 1);
  const stored = saveDB();
  CID = null;
  renderList();
  showMainMessage('📁', 'Đã xoá hồ sơ');
  if (stored) toast('Đã xoá');
}

// ===== Document-service client and export =====
// Every call to the service is one attempt with no time limit of ours: the user repeats
// the action. JSON goes compact with the one Content-Type header; an upload passes a
// FormData body and lets the HTTP client set the multipart header with its boundary.

// The text to show for a failure: an error's message, or the failure itself when a
// native command rejected with a plain text.
function svcErrText(err) {
  if (err && typeof err === 'object' && 'message' in err) return String(err.message);
  return String(err);
}

// Sends one request; `body` is an object to send as JSON, a FormData, or absent.
function svcFetch(method, path, body, extra) {
  const init = Object.assign({ method }, extra || {});
  if (body instanceof FormData) init.body = body;
  else if (body !== undefined) {
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(body);
  }
  return fetch(API_BASE + path, init);
}

// Answers whose success is a file: the body is read only on a failure status, and its
// `error` text wins when it is a non-empty string; anything else (empty, an HTML page
// from a proxy, JSON without `error`) gives the call's fallback text.
async function svcFileFailure(res, fallback) {
  const text = await res.text();
  let msg = '';
  try {
    const j = JSON.parse(text);
    if (j && typeof j.error === 'string') msg = j.error;
  } catch (_) { /* not JSON: the fallback stands */ }
  return new Error(msg || fallback);
}

// Answers whose success is JSON: the body is read as JSON whatever the status, so a body
// that is not JSON fails with the JSON reader's own text, after a success status too.
async function svcJson(res, fallback) {
  const j = await res.json();
  if (res.status < 200 || res.status > 299) {
    throw new Error((j && typeof j.error === 'string' && j.error) || fallback);
  }
  return j;
}

// The raw file name of a Content-Disposition header: the first "filename" (any case,
// also ending a longer name), optional "*", "=" with no blanks, optional "UTF-8''",
// optional quote, then a non-empty run without quote or ";". null when there is none.
function dispositionName(header) {
  const m = /filename\*?=(?:UTF-8'')?"?([^";]+)/i.exec(header || '');
  return m ? m[1] : null;
}

async function exportViaServer(key, h) {
  // Serialised here, when the request leaves: later edits do not reach the service.
  const res = await svcFetch('POST', '/api/export', { template_key: key, ho_so: h });
  if (res.status < 200 || res.status > 299) throw await svcFileFailure(res, 'Lỗi xuất văn bản');
  const blob = await res.blob();
  const raw = dispositionName(res.headers.get('Content-Disposition'));
  // Both the plain and the extended form are percent-decoded; a broken sequence
  // fails the export with the decoder's own text.
  const filename = raw === null ? key + '.docx' : decodeURIComponent(raw);
  return { blob, filename };
}

// Appends a log entry to the case with this id, wherever the user has gone since the
// request left; a case that has left the register gets nothing.
// Returns false only when storage refused the write, whose warning must then stay.
function logToCase(id, msg) {
  const h = DB.ho_so.find(x => x.id === id);
  if (!h) return true;
  if (!Array.isArray(h.log)) h.log = [];
  h.log.push({ time: new Date().toLocaleString('vi-VN'), msg });
  return saveDB();
}

async function expDoc(key, ten) {
  const h = DB.ho_so.find(x => x.id === CID);
  if (CID === null || !h) { toast('Chưa chọn hồ sơ!'); return; }
  let r;
  try {
    r = await exportViaServer(key, h);
  } catch (err) {
    toast('Lỗi: ' + svcErrText(err));
    return;
  }
  // Logged and told once the file is written; a cancelled dialog leaves no trace.
  if (!await dl(r.blob, r.filename, SAVE_TITLES.document)) return;
  if (logToCase(h.id, 'Xuất: ' + ten)) toast('Đã xuất: ' + ten);
}

async function exportExcel() {
  const cases = DB.ho_so;
  if (!cases.length) { toast('Không có hồ sơ nào!'); return; }
  const n = cases.length;
  toast('⏳ Đang xuất Excel...', 6000);
  try {
    const res = await svcFetch('POST', '/api/export-excel', { ho_so: cases });
    if (res.status < 200 || res.status > 299) throw await svcFileFailure(res, 'Lỗi xuất Excel');
    const blob = await res.blob();
    if (await dl(blob, 'DanhSach_KiemTra_' + new Date().toISOString().slice(0, 10) + '.xls', SAVE_TITLES.sheet)) {
      toast('Đã xuất ' + n + ' hồ sơ ra Excel');
    }
  } catch (err) {
    toast('Lỗi: ' + svcErrText(err));
  }
}

// ===== Template catalogue =====
// The page's copy of the service's template list, held in memory only: every start
// loads it afresh, so the service stays the one source of the list.
let SERVER_CATALOG = [];
let CATALOG_STATUS = 'loading';
let CATALOG_ERROR = '';

// Shown in place of the web view's technical text when the service gives no answer.
const CATALOG_NO_CONNECTION = 'Không kết nối được server, vui lòng kiểm tra kết nối mạng hoặc server.';

const TAG_LABELS = {
  tat_ca: 'Tất cả loại',
  ke_hoach: 'Kế hoạch năm',
  truoc_hoan: 'Trước hoàn thuế',
  khac: 'Khác',
  co_vi_pham: 'Có vi phạm',
  khong_vi_pham: 'Không vi phạm',
  duoc_hoan: 'Được hoàn',
  khong_duoc_hoan: 'Không được hoàn',
};

// Never fails towards its caller; ends by re-rendering the main view. Overlapping loads
// are not serialised: the answer that arrives last decides.
async function loadServerCatalog() {
  CATALOG_STATUS = 'loading';
  try {
    let res;
    try {
      res = await svcFetch('GET', '/api/templates', undefined, { cache: 'no-store' });
    } catch (_) {
      throw new Error(CATALOG_NO_CONNECTION);
    }
    const list = await svcJson(res, 'Lỗi tải danh mục mẫu');
    SERVER_CATALOG = list;
    CATALOG_STATUS = 'ready';
    CATALOG_ERROR = '';
  } catch (err) {
    SERVER_CATALOG = [];
    CATALOG_STATUS = 'error';
    CATALOG_ERROR = svcErrText(err) || 'Không kết nối được server';
  }
  try {
    renderMainAfterCatalogue();
  } catch (err) {
    console.error('renderMain after the catalogue load:', err);
  }
}

// Whether a template with tags `ls` applies to a case of type `loai` and result `kq`.
// The rules fire in this order: "tat_ca", the two violation results (they widen),
// the pre-refund type with its refund results (they narrow), then the other types.
function matchesLoaiKq(ls, loai, kq) {
  const tags = Array.isArray(ls) ? ls : [];
  const has = code => tags.includes(code);
  if (has('tat_ca')) return true;
  if (has('co_vi_pham') && kq === 'co_vi_pham') return true;
  if (has('khong_vi_pham') && kq === 'khong_vi_pham') return true;
  if (has('truoc_hoan') && loai === 'truoc_hoan') {
    if (has('duoc_hoan') && kq !== 'duoc_hoan') return false;
    if (has('khong_duoc_hoan') && kq !== 'khong_duoc_hoan') return false;
    return true;
  }
  if (has('khac') && loai === 'khac') return true;
  if (has('ke_hoach') && loai === 'ke_hoach') return true;
  return false;
}

// The catalogue entries of step `b` that apply to case `h`, in the service's order.
// A `buoc` must be the number itself: the text "5" belongs to no step.
function getMauForBuoc(b, h) {
  if (!Array.isArray(SERVER_CATALOG)) return [];
  const loai = h.loai_kt || '';
  const kq = (b.id === 5 ? step5Result(h) : h.ket_qua) || '';
  return SERVER_CATALOG.filter(m => m && m.buoc === b.id && matchesLoaiKq(m.loai, loai, kq));
}

// ===== Preview =====
// The preview holds the very bytes it shows, so saving from it asks the service nothing.
let _previewBlob = null;
let _previewName = '';
// The catalogue name of the previewed document, for the download's notification.
let _previewTen = '';
// Number of the current preview. Closing the dialog or starting another preview moves
// it on, and every answer that arrives for an older number is dropped: a late answer
// can neither show under another title nor replace a later preview's document.
let _previewSeq = 0;

function previewLoadingLine(text) {
  return '<div class="preview-loading">' + e(text) + '</div>';
}

const PREVIEW_CONVERSION_FAILED =
  '<div style="padding:20px;background:#FFF9C4;border:1px solid #F9A825;border-radius:6px;' +
  'margin-bottom:12px;font-size:12px;color:#5D4037">' +
  '⚠ Tính năng xem trước không hỗ trợ đầy đủ định dạng của văn bản này.<br>' +
  'Vui lòng nhấn <b>Tải xuống</b> để xem file Word thực tế.</div>';

const PREVIEW_NOTICE =
  '<div style="font-size:11px;color:var(--mu);padding:6px 10px;background:#f5f5f5;' +
  'border-radius:4px;margin-bottom:10px">⚠ Một số định dạng có thể không hiển thị chính xác</div>';

// The converter copies link targets as the document has them. A "javascript:" (or any
// other non-web) target in an uploaded template would run in this page, which holds
// the native interface, on a click: such links keep their text and lose their target.
function dropUnsafeLinks(root) {
  for (const a of root.querySelectorAll('a[href]')) {
    const href = a.getAttribute('href');
    if (href.startsWith('#')) continue;
    let scheme = '';
    try { scheme = new URL(href, 'http://localhost/').protocol; } catch (_) { /* unparsable */ }
    if (scheme !== 'http:' && scheme !== 'https:' && scheme !== 'mailto:') a.removeAttribute('href');
  }
}

// Both download buttons: save the held document, or nothing while none is held. Told
// like the card's "⬇ Tải" once the file is written.
async function previewDownload() {
  if (!_previewBlob) return;
  const ten = _previewTen;
  if (await dl(_previewBlob, _previewName, SAVE_TITLES.document)) toast('Đã xuất: ' + ten);
}

async function previewDoc(key, ten) {
  const h = DB.ho_so.find(x => x.id === CID);
  if (CID === null || !h) { toast('Chưa chọn hồ sơ!'); return; }
  const seq = ++_previewSeq;
  const isCurrent = () => seq === _previewSeq;
  _previewBlob = null;
  _previewName = '';
  _previewTen = ten;
  const body = document.getElementById('preview-body');
  document.getElementById('preview-title').textContent = ten;
  document.getElementById('preview-dl-btn').onclick = previewDownload;
  document.getElementById('preview-dl-btn2').onclick = previewDownload;
  body.innerHTML = previewLoadingLine('⏳ Đang tạo xem trước...');
  document.getElementById('preview-bg').classList.add('open');

  let doc, buf;
  try {
    doc = await exportViaServer(key, h);
    if (!isCurrent()) return;
    _previewBlob = doc.blob;
    _previewName = doc.filename;
    buf = await doc.blob.arrayBuffer();
  } catch (err) {
    if (isCurrent()) body.innerHTML = previewLoadingLine('Lỗi: ' + svcErrText(err));
    return;
  }
  if (!isCurrent()) return;
  if (typeof mammoth === 'undefined' || !mammoth) {
    body.innerHTML = previewLoadingLine('⚠ Thư viện mammoth.js chưa tải. Cần kết nối internet lần đầu.');
    return;
  }
  let result;
  try {
    result = await mammoth.convertToHtml({ arrayBuffer: buf });
  } catch (err) {
    if (isCurrent()) body.innerHTML = PREVIEW_CONVERSION_FAILED;
    return;
  }
  if (!isCurrent()) return;
  // The converter escapes the document's own text, so its HTML goes in as it is, but
  // for the link targets that dropUnsafeLinks removes.
  const html = (result && typeof result.value === 'string') ? result.value : '';
  const notice = result && Array.isArray(result.messages) && result.messages.length ? PREVIEW_NOTICE : '';
  body.innerHTML = (notice + html) || previewLoadingLine('Không có nội dung');
  dropUnsafeLinks(body);
  logToCase(h.id, 'Xem trước: ' + ten);
}

function closePreview() {
  document.getElementById('preview-bg').classList.remove('open');
  _previewBlob = null;
  _previewSeq++;
}

// Only a click on the backdrop itself closes: clicks inside the box do not.
document.addEventListener('click', ev => {
  const bg = document.getElementById('preview-bg');
  if (bg && ev.target === bg) closePreview();
});

// ===== Template page =====
// Every template of the catalogue as a card, grouped by step. The page keeps no state
// of its own: it renders from the catalogue, and every action that changes the
// service's templates reloads the catalogue and then renders the page again. Keys and
// names from the service travel in the cards' data attributes, never in handler text.

const TPL_HEADING = '<h2 style="font-size:17px;font-weight:700">📄 Mẫu văn bản</h2>';

const TPL_HINT =
  '<div class="hint"><b>Cập nhật mẫu:</b> ⬇ Tải mẫu → mở Word → chỉnh → 📤 Cập nhật. ' +
  'Mẫu bạn cập nhật hoặc tự thêm chỉ là của riêng bạn, không ảnh hưởng đến các đơn vị khác.<br>' +
  'Dùng placeholder như <code style="background:#fff;color:#c62828;padding:1px 5px;border-radius:3px;' +
  'font-family:Consolas,monospace">&lt;tên_công_ty&gt;</code> trong Word. Xem đầy đủ tại tab ' +
  '<b>📖 Placeholder</b>.</div>';

function tplStatusLine() {
  return CATALOG_STATUS === 'loading'
    ? '⏳ Đang tải danh mục mẫu văn bản...'
    : '⚠ ' + e(CATALOG_ERROR);
}

function tplTagText(loai) {
  const tags = Array.isArray(loai) ? loai : [];
  if (!tags.length) return '—';
  return tags.map(code => hasOwn(TAG_LABELS, code) ? TAG_LABELS[code] : String(code)).join(', ');
}

// The local calendar date of an ISO timestamp, as "vi-VN" writes it; empty when the
// service sent none or one that is no date.
function tplDate(iso) {
  const d = new Date(iso);
  if (!iso || Number.isNaN(d.getTime())) return '';
  return d.toLocaleDateString('vi-VN');
}

function tplButton(action, label, cls, m, withName) {
  return '<button class="' + cls + '" data-action="' + action + '" data-key="' + e(String(m.key ?? '')) + '"' +
    (withName ? ' data-ten="' + e(String(m.ten ?? '')) + '"' : '') + '>' + label + '</button>';
}

// The kind decides the status text and the buttons: an own template first, even when
// the service also marks it replaced.
function tplCard(m) {
  const common = tplButton('replace', '📤 Cập nhật', 'tr-btn', m, true) +
    tplButton('download', '⬇ Tải mẫu', 'td-btn', m, true);
  let info, buttons;
  if (m.is_custom === true) {
    info = '<span class="ok">✓ Mẫu riêng của bạn</span>';
    buttons = common + tplButton('edit-custom', '✏ Sửa', 'tedit-btn', m, false) +
      tplButton('delete-custom', '🗑 Xoá', 'tdel-btn', m, true);
  } else if (m.is_customized === true) {
    const date = tplDate(m.customized_at);
    info = '<span class="ok">✓ Cập nhật' + (date ? ' ' + e(date) : '') + '</span>';
    buttons = common + tplButton('reset', '↩ Khôi phục gốc', 'trst-btn', m, true);
  } else {
    info = '<span class="def">Mẫu gốc</span>';
    buttons = common;
  }
  const num = m.num ? 'Mẫu ' + e(String(m.num)) : 'Mẫu riêng';
  return '<div class="tc"><div class="tnum">' + num + '</div>' +
    '<div class="tname">' + e(m.ten) + '</div>' +
    '<div class="tdesc">' + e(m.mo_ta) + '</div>' +
    '<div class="dtag ta">' + e(tplTagText(m.loai)) + '</div>' +
    '<div class="tinfo">' + info + '</div>' +
    '<div class="tca">' + buttons + '</div></div>';
}

// Groups by the step written as text, so 5 and "5" share a section; sections go by
// the step read as a number, and a step that reads as no number comes last.
function tplSections(list) {
  const groups = new Map();
  for (const m of list) {
    if (!m || typeof m !== 'object') continue;
    const step = String(m.buoc ?? '');
    if (!groups.has(step)) groups.set(step, []);
    groups.get(step).push(m);
  }
  const order = s => { const n = Number(s); return s !== '' && Number.isFinite(n) ? n : Infinity; };
  const steps = [...groups.keys()].sort((a, b) => order(a) - order(b));
  return steps.map(step => {
    const def = BUOC_DEF.find(b => b.id === Number(step));
    const title = 'Bước ' + e(step) + (step !== '' && def ? ' — ' + e(def.ten) : '');
    return '<div class="buoc-title">' + title + '</div>' +
      '<div class="tgrid">' + groups.get(step).map(tplCard).join('') + '</div>';
  }).join('');
}

function renderTplPage() {
  const box = document.getElementById('tpl-page');
  if (!box) return;
  if (CATALOG_STATUS !== 'ready') {
    box.innerHTML = TPL_HEADING + '<div class="hint" style="margin-top:12px">' + tplStatusLine() + '</div>';
    return;
  }
  const list = Array.isArray(SERVER_CATALOG) ? SERVER_CATALOG : [];
  box.innerHTML =
    '<div style="display:flex;justify-content:space-between;align-items:center;flex-wrap:wrap;gap:8px;' +
    'margin-bottom:12px">' + TPL_HEADING +
    '<button class="btn bp btn-sm" onclick="openAddCustomModal()">➕ Thêm mẫu mới</button></div>' +
    TPL_HINT + tplSections(list);
}

// One listener for every card button, attached once: renders replace only the
// container's content, never the container.
function onTplPageClick(ev) {
  const box = document.getElementById('tpl-page');
  const el = ev.target instanceof Element ? ev.target.closest('[data-action]') : null;
  if (!el || !box.contains(el)) return;
  const key = el.getAttribute('data-key') ?? '';
  const ten = el.getAttribute('data-ten') ?? '';
  switch (el.getAttribute('data-action')) {
    case 'replace': replaceTpl(key, ten); break;
    case 'download': downloadTpl(key, ten); break;
    case 'reset': resetTpl(key, ten); break;
    case 'delete-custom': deleteCustomTpl(key, ten); break;
    case 'edit-custom': openEditCustomModal(key); break;
    default: break;
  }
}

(function attachTplPageListener() {
  const box = document.getElementById('tpl-page');
  if (box) box.addEventListener('click', onTplPageClick);
})();

function tplPath(key) {
  return '/api/templates/' + encodeURIComponent(key);
}

// A text member of a JSON answer, or '' when it is absent or no text.
function answerText(j, member) {
  return j && typeof j === 'object' && typeof j[member] === 'string' ? j[member] : '';
}

function answerWarnings(j) {
  return j && typeof j === 'object' && Array.isArray(j.warnings) ? j.warnings : [];
}

// The web view's picker for one .docx file; resolves with the file, or null when the
// user cancels. The input lives in the document until the picker is answered, so the
// engine keeps it (and its change event) alive.
function pickDocx() {
  return new Promise(resolve => {
    const old = document.getElementById('tpl-picker');
    if (old) old.remove();
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = '.docx';
    input.dataset.chooserTitle = 'Chọn file mẫu .docx';
    input.id = 'tpl-picker';
    input.style.display = 'none';
    const done = file => { input.remove(); resolve(file); };
    input.addEventListener('change', () => done(input.files && input.files[0] ? input.files[0] : null));
    input.addEventListener('cancel', () => done(null));
    document.body.appendChild(input);
    input.click();
  });
}

async function reloadTplPage() {
  await loadServerCatalog();
  renderTplPage();
}

async function replaceTpl(key, ten) {
  const file = await pickDocx();
  if (!file) return;
  toast('⏳ Đang tải lên...', 6000);
  let j;
  try {
    const fd = new FormData();
    fd.append('file', file, file.name);
    const res = await svcFetch('POST', tplPath(key), fd);
    j = await svcJson(res, 'Lỗi cập nhật mẫu');
  } catch (err) {
    toast('Lỗi: ' + svcErrText(err));
    return;
  }
  const message = answerText(j, 'message');
  const warnings = answerWarnings(j);
  if (warnings.length) {
    toast('⚠ ' + (message || 'Đã cập nhật: ' + ten), 8000);
    console.warn('[replaceTpl] placeholder nghi bị lỗi:', warnings);
  } else {
    toast('✓ ' + (message || 'Đã cập nhật: ' + ten));
  }
  await reloadTplPage();
}

// Every white-space character and every "/" becomes one "_"; nothing else changes.
function tplFileName(ten) {
  return String(ten).replace(/[\s/]/g, '_') + '.docx';
}

async function downloadTpl(key, ten) {
  let blob;
  try {
    const res = await svcFetch('GET', tplPath(key) + '/download');
    if (res.status < 200 || res.status > 299) throw await svcFileFailure(res, 'Không tìm thấy mẫu');
    blob = await res.blob();
  } catch (err) {
    toast('Lỗi: ' + svcErrText(err));
    return;
  }
  if (await dl(blob, tplFileName(ten), SAVE_TITLES.template)) toast('Đã tải: ' + ten);
}

// Reset and delete share their steps: ask, send the DELETE, tell, reload.
async function deleteTplAsked(question, path, fallback, done) {
  let ok;
  try {
    ok = await askOkCancel(question);
  } catch (err) {
    toast('Lỗi: ' + failureText(err));
    return;
  }
  if (!ok) return;
  try {
    const res = await svcFetch('DELETE', path);
    await svcJson(res, fallback);
  } catch (err) {
    toast('Lỗi: ' + svcErrText(err));
    return;
  }
  toast(done);
  await reloadTplPage();
}

function resetTpl(key, ten) {
  return deleteTplAsked('Khôi phục "' + ten + '" về gốc?', tplPath(key), 'Lỗi khôi phục mẫu',
    'Đã khôi phục: ' + ten);
}

function deleteCustomTpl(key, ten) {
  return deleteTplAsked('Xoá hẳn mẫu "' + ten + '"? Không thể khôi phục lại.',
    '/api/templates/custom/' + encodeURIComponent(key), 'Lỗi xoá mẫu', 'Đã xoá: ' + ten);
}

// ----- The custom-template dialog -----
// Adds an own template with its file, or edits the details of one (never its file:
// that is the card's replace). The dialog is a fixed part of the page.

// Key of the template being edited; null while the dialog adds one or is closed.
let _editCustomKey = null;

const AC_TYPE_CODES = ['ke_hoach', 'truoc_hoan', 'khac'];
const AC_RESULT_CODES = { '5': ['co_vi_pham', 'khong_vi_pham'], '6': ['duoc_hoan', 'khong_duoc_hoan'] };

function acEl(id) {
  return document.getElementById(id);
}

function acTypeBoxes() {
  return [...document.querySelectorAll('#modal-add-custom .ac-loai-cu-the')];
}

function acResultBoxes() {
  return [...document.querySelectorAll('#ac-kq-opts .ac-loai-kq')];
}

function acShowError(text) {
  const box = acEl('add-custom-error');
  box.textContent = text;
  box.style.display = '';
}

// The file input itself is hidden: the engine draws its button in English.
function showAcFileName() {
  const input = acEl('ac-file');
  const file = input.files && input.files[0];
  acEl('ac-file-name').textContent = file ? file.name : 'Chưa chọn file';
}

function acHideError() {
  acEl('add-custom-error').style.display = 'none';
}

function acSubmitLabel(editing) {
  return editing ? '✓ Lưu thay đổi' : '✓ Thêm mẫu';
}

function acSetMode(editing) {
  acEl('modal-add-custom-title').textContent = editing ? '✏ Sửa thông tin mẫu' : '➕ Thêm mẫu văn bản mới';
  acEl('ac-file-row').style.display = editing ? 'none' : '';
  acEl('ac-submit-btn').textContent = acSubmitLabel(editing);
}

function openAddCustomModal() {
  _editCustomKey = null;
  acSetMode(false);
  acEl('ac-buoc').value = '1';
  acEl('ac-ten').value = '';
  acEl('ac-mota').value = '';
  onAcBuocChange();
  setAcLoaiChecked([]);
  acEl('ac-file').value = '';
  showAcFileName();
  acHideError();
  acEl('modal-add-custom').classList.add('open');
}

// Reads the catalogue as it stands, the previous load's entries while a reload runs.
function openEditCustomModal(key) {
  const list = Array.isArray(SERVER_CATALOG) ? SERVER_CATALOG : [];
  const m = list.find(x => x && x.key === key);
  if (!m) { toast('Không tìm thấy mẫu.'); return; }
  _editCustomKey = key;
  acSetMode(true);
  acEl('ac-buoc').value = String(m.buoc);
  acEl('ac-ten').value = m.ten ?? '';
  acEl('ac-mota').value = m.mo_ta ?? '';
  onAcBuocChange();
  setAcLoaiChecked(m.loai);
  acEl('ac-file').value = '';
  showAcFileName();
  acHideError();
  acEl('modal-add-custom').classList.add('open');
}

// The inputs stay as they are: the next opening resets them.
function closeAddCustomModal() {
  acEl('modal-add-custom').classList.remove('open');
  _editCustomKey = null;
}

// The result boxes of the chosen step, rebuilt unticked on every change of the step.
function onAcBuocChange() {
  const codes = AC_RESULT_CODES[acEl('ac-buoc').value] || [];
  acEl('ac-kq-wrap').style.display = codes.length ? '' : 'none';
  acEl('ac-kq-opts').innerHTML = codes.map(code =>
    '<label class="chk-opt"><input type="checkbox" class="ac-loai-kq" value="' + code + '">' +
    e(TAG_LABELS[code]) + '</label>').join('');
}

// "Tất cả loại" and the three types exclude each other; the result boxes are apart.
function onAcTatCaChange() {
  const all = acEl('ac-loai-tatca').checked;
  for (const box of acTypeBoxes()) {
    box.checked = false;
    box.disabled = all;
  }
}

function onAcCuTheChange() {
  acEl('ac-loai-tatca').checked = false;
}

function setAcLoaiChecked(loai) {
  const tags = Array.isArray(loai) ? loai : [];
  const all = tags.includes('tat_ca');
  acEl('ac-loai-tatca').checked = all;
  for (const box of acTypeBoxes()) {
    box.checked = tags.includes(box.value);
    box.disabled = all;
  }
  for (const box of acResultBoxes()) box.checked = tags.includes(box.value);
}

// "tat_ca" first, then the types in their fixed order, then the step's results. A
// disabled box's tick counts.
function acTagList() {
  const tags = [];
  if (acEl('ac-loai-tatca').checked) tags.push('tat_ca');
  const types = acTypeBoxes();
  for (const code of AC_TYPE_CODES) {
    if (types.some(box => box.value === code && box.checked)) tags.push(code);
  }
  for (const box of acResultBoxes()) if (box.checked) tags.push(box.value);
  return tags;
}

async function submitCustomTpl() {
  acHideError();
  const ten = acEl('ac-ten').value.trim();
  const moTa = acEl('ac-mota').value.trim();
  const buoc = String(acEl('ac-buoc').value);
  const fileInput = acEl('ac-file');
  const file = fileInput.files && fileInput.files[0] ? fileInput.files[0] : null;
  const loai = acTagList();
  const editKey = _editCustomKey;
  const editing = editKey !== null;
  if (!ten) { acShowError('Vui lòng nhập tên mẫu.'); return; }
  if (!editing && !file) { acShowError('Vui lòng chọn file .docx.'); return; }

  const btn = acEl('ac-submit-btn');
  btn.disabled = true;
  btn.textContent = editing ? '⏳ Đang lưu...' : '⏳ Đang thêm...';
  try {
    if (editing) {
      const res = await svcFetch('PUT', '/api/templates/custom/' + encodeURIComponent(editKey),
        { ten, mo_ta: moTa, buoc, loai });
      const j = await svcJson(res, 'Lỗi lưu thay đổi');
      closeAddCustomModal();
      toast('✓ ' + (answerText(j, 'message') || 'Đã lưu thay đổi.'));
    } else {
      const fd = new FormData();
      fd.append('file', file, file.name);
      fd.append('ten', ten);
      fd.append('mo_ta', moTa);
      fd.append('buoc', buoc);
      fd.append('loai', JSON.stringify(loai));
      const res = await svcFetch('POST', '/api/templates/custom', fd);
      const j = await svcJson(res, 'Lỗi thêm mẫu');
      closeAddCustomModal();
      const message = answerText(j, 'message');
      const warnings = answerWarnings(j);
      if (warnings.length) {
        toast('⚠ ' + (message || 'Đã thêm mẫu mới.'), 8000);
        console.warn('[submitCustomTpl] placeholder nghi bị lỗi:', warnings);
      } else {
        toast('✓ ' + (message || 'Đã thêm mẫu mới.'));
      }
    }
    await reloadTplPage();
  } catch (err) {
    acShowError(svcErrText(err));
  } finally {
    btn.disabled = false;
    // A dialog reopened while this save ran keeps the label of its own mode.
    const open = acEl('modal-add-custom').classList.contains('open');
    btn.textContent = acSubmitLabel(open ? _editCustomKey !== null : editing);
  }
}

// ===== Help page =====
// The placeholder table, rebuilt whole from PH_GROUPS on every visit. A cell's handler
// names its row by indices only; the text it copies comes from the table itself.
function renderHelpPage() {
  let html = '<h2 style="font-size:17px;font-weight:700;margin-bottom:6px">📖 Danh sách Placeholder</h2>' +
    '<p style="font-size:13px;color:var(--mu);margin-bottom:14px">Nhấn vào ô <code>placeholder</code> để copy. ' +
    'Dùng trong file Word mẫu — hệ thống tự điền khi xuất hồ sơ.</p>' +
    '<div style="background:var(--pl);border:1px solid var(--pr);border-radius:var(--r);padding:12px 15px;' +
    'margin-bottom:16px;font-size:12px;color:#7A1F3D;line-height:1.8">' +
    '<b>Lưu ý:</b> Gõ placeholder đúng chính tả, đúng dấu <code>&lt; &gt;</code>, chữ thường toàn bộ.<br>' +
    'Mẫu riêng và mẫu đã cập nhật: placeholder không có dữ liệu sẽ giữ nguyên trong file Word (không gây lỗi).<br>' +
    'Mẫu gốc: placeholder không có dữ liệu sẽ in thành chỗ trống (……) để điền tay.</div>';
  PH_GROUPS.forEach((g, gi) => {
    html += '<div class="ph-sec"><div class="ph-sec-head">' + e(g.group) + '</div>' +
      '<table class="ph-tbl"><thead><tr><th style="width:220px">Placeholder</th><th>Ý nghĩa</th>' +
      '<th style="width:160px">Ghi chú</th></tr></thead><tbody>';
    g.items.forEach((row, ri) => {
      html += '<tr><td class="code" title="Nhấn để copy" onclick="copyPH(PH_GROUPS[' + gi + '].items[' + ri + '][0])">' +
        e(row[0]) + '</td><td>' + e(row[1]) + '</td><td class="note">' + e(row[2]) + '</td></tr>';
    });
    html += '</tbody></table></div>';
  });
  document.getElementById('help-page').innerHTML = html;
}

// A failed clipboard write (no permission, no clipboard) ends silently.
function copyPH(ph) {
  let writing;
  try {
    writing = navigator.clipboard.writeText(ph);
  } catch (_) {
    return;
  }
  writing.then(() => toast('Đã copy: ' + ph), () => {});
}

// ===== Start =====
// Runs once the whole script has loaded: the menu's outside-click rule, the sidebar
// image, then the start sequence (version, list, catalogue), which waits only for the
// version answer.
document.addEventListener('click', ev => {
  const menu = document.getElementById('tb-menu');
  if (menu && menu.classList.contains('open') && !menu.contains(ev.target)) closeTbMenu();
});

applySidebarImage();

async function startPage() {
  const nat = window.__SELVARO__;
  if (nat && typeof nat.invoke === 'function') {
    try {
      const v = await nat.invoke('get_app_version', {});
      APP_VERSION = v === null || v === undefined ? null : String(v);
    } catch (err) {
      console.warn('get_app_version:', err);
    }
  }
  renderList();
  tellLoadFindings();
  watchStoreOnDisk();
  if (typeof loadServerCatalog !== 'function') return;
  await loadServerCatalog();
  // A template page opened while the start-up load ran shows its result too.
  const tplPage = document.getElementById('page-tpl');
  if (tplPage && tplPage.classList.contains('active') && typeof renderTplPage === 'function') {
    renderTplPage();
  }
}

// Set once the start sequence above has ended, its drawing included: from then on only
// the user's own steps redraw the page. Tests wait for it before their first step.
let PAGE_STARTED = false;
startPage().finally(() => { PAGE_STARTED = true; });
