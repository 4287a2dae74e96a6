// The shell-kept `localStorage`; see storage_page_script.h and page_store.h.
//
// The page reads and writes it synchronously, as the engine's own: the items
// come from the shell once, by a synchronous request at document start, and
// live in memory; each change is sent to the shell afterwards, in order, one
// request at a time, each numbered. What is sent is what changed: a whole
// value, or the spans a page that knows them hands over
// (`__SELVARO_STORAGE__.setItemSpans`); spans waiting for the same key go in
// one request, so a stream of saves faster than the disk is written in step
// with it.
//
// The shell is the one owner of the text: a long value (the register) is not
// kept in the page once the shell holds it. The page keeps its length, and a
// read of it asks the shell, whose answer names the last change it applied, and
// puts the changes still on their way on top.
//
// A change the shell applied but could not put on disk is written by the shell
// when the disk takes it; until then the page hears of it through the
// "selvaro-storage" event and `__SELVARO_STORAGE__.failure()`, and asks every
// few seconds. A change the shell refused (out of step) is made good by the
// value sent whole: the page's own, or, for a long one, the page is asked to
// save again (`resave` in the event). Only the room check refuses a write
// (QuotaExceededError, as the engine's would). The first run of a store finds
// nothing in the shell and takes over what the engine's own storage holds for
// the page, which is then left as it was.
//
// The run key never leaves this closure: requests are built from the
// originals captured at document start, with null-prototype options and a
// Headers object no page script can reach.
#include "framework/storage/storage_page_script.h"

#include "framework/page_scripts.h"

namespace fw {
namespace {

constexpr std::string_view kOriginPlaceholder = "@SELVARO_PAGE_ORIGIN@";

constexpr std::string_view kStorage = R"JS((function () {
  'use strict';
  var origin = '@SELVARO_PAGE_ORIGIN@';
  if (window.top !== window || location.protocol + '//' + location.host !== origin) return;
  if (Object.getOwnPropertyDescriptor(window, '__SELVARO_COMMIT__')) return;
  var key = '@SELVARO_RUN_KEY@';
  var base = '@SELVARO_BRIDGE_BASE@';
  var apply = Reflect.apply, create = Object.create, define = Object.defineProperty;
  var send = window.fetch, SyncRequest = window.XMLHttpRequest, HeaderSet = window.Headers;
  var setHeader = HeaderSet.prototype.set, openSync = SyncRequest.prototype.open;
  var setSyncHeader = SyncRequest.prototype.setRequestHeader, sendSync = SyncRequest.prototype.send;
  var abortSync = SyncRequest.prototype.abort;
  var responseOf = Object.getOwnPropertyDescriptor(window.Response.prototype, 'text').value;
  var okOf = Object.getOwnPropertyDescriptor(window.Response.prototype, 'ok').get;
  var statusOf = Object.getOwnPropertyDescriptor(SyncRequest.prototype, 'status').get;
  var textOf = Object.getOwnPropertyDescriptor(SyncRequest.prototype, 'responseText').get;
  var then = Promise.prototype.then, timer = window.setTimeout;
  var encode = encodeURIComponent, fromJson = JSON.parse, keysOf = Object.keys;
  var indexOf = String.prototype.indexOf, slice = String.prototype.slice, startsWith = String.prototype.startsWith;
  var Failure = window.DOMException, Notice = window.CustomEvent, dispatch = window.dispatchEvent;
  // Characters (UTF-16 code units) of all keys and values together.
  var QUOTA = 64 * 1024 * 1024;
  // Values at least this long are left to the shell once it holds them.
  var LEFT_TO_SHELL = 1024 * 1024;
  var RETRY_MS = [1000, 2000, 5000];
  // At most this much text of waiting spans goes in one request.
  var SPANS_TEXT_LIMIT = 8 * 1024 * 1024;
  var UNWRITTEN = 'unwritten: ';

  var engine = null;
  try { engine = window.localStorage; } catch (_) { engine = null; }

  function address(command) { return base + encode('selvaro:storage|' + command); }
  function asText(failure) {
    if (typeof failure === 'string') return failure;
    if (failure && failure.message) return String(failure.message);
    return String(failure);
  }

  // items: what the page sees; versions: the page's count of each key's changes.
  var items = new Map(), versions = new Map(), stamp = 0, used = 0;
  // The changes the shell has not answered, in order ({number, op, k, value,
  // spans, length}); the first `inFlight` of them are on their way.
  var outbox = [], inFlight = 0, numbered = 0, waiters = [];
  // Keys the shell must take whole (it refused a change of them).
  var whole = new Set();
  var failure = null, retries = 0, retryTimer = 0, unreadable = null, notices = [];

  // A value left to the shell: only its length is kept.
  function Left(length) { this.length = length; }
  function isLeft(v) { return v instanceof Left; }

  function put(k, v) {
    var old = items.get(k);
    if (old !== undefined) used -= k.length + old.length;
    items.set(k, v);
    versions.set(k, ++stamp);
    used += k.length + v.length;
  }

  function roomFor(k, length) {
    var old = items.get(k);
    var next = used - (old === undefined ? 0 : k.length + old.length) + k.length + length;
    if (next > QUOTA) throw new Failure('Vượt quá dung lượng lưu trữ.', 'QuotaExceededError');
  }

  function tell(resave) {
    var detail = { failure: failure, resave: !!resave };
    try { apply(dispatch, window, [new Notice('selvaro-storage', { detail: detail })]); } catch (_) {}
  }

  function call(command, fields, body) {
    var headers = new HeaderSet();
    apply(setHeader, headers, ['Selvaro-Invoke-Key', key]);
    apply(setHeader, headers, ['Content-Type', body === undefined ? 'application/json' : 'text/plain;charset=UTF-8']);
    for (var name in fields) apply(setHeader, headers, [name, fields[name]]);
    var init = create(null);
    init.method = 'POST';
    init.headers = headers;
    init.body = body === undefined ? '{}' : body;
    init.cache = 'no-store';
    return apply(then, apply(send, window, [address(command), init]), [function (response) {
      return apply(then, apply(responseOf, response, []), [function (text) {
        if (!apply(okOf, response, [])) throw text;
      }]);
    }]);
  }

  function fields(change) {
    var f = create(null);
    if (change.k !== undefined) f['storage-key'] = encode(change.k);
    f['storage-number'] = String(change.number);
    return f;
  }

  // The request for `batch`: one change, or spans of one key in a row.
  function request(batch) {
    var first = batch[0], last = batch[batch.length - 1];
    if (first.op !== 'spans') return call(first.op, fields(first), first.op === 'set' ? first.value : undefined);
    var f = fields(last), list = [], texts = [];
    batch.forEach(function (change) {
      change.spans.forEach(function (span) {
        list.push(span.at + ':' + span.removed + ':' + span.text.length);
        texts.push(span.text);
      });
    });
    f['storage-length'] = String(first.length);
    f['storage-spans'] = list.join(',');
    return call('splice', f, texts.join(''));
  }

  function change(entry) {
    entry.number = ++numbered;
    // A whole value or a removal makes the waiting changes of its key moot; a clear, all.
    for (var i = outbox.length - 1; i >= inFlight; i--) {
      var old = outbox[i];
      if (entry.op === 'clear' || (entry.op !== 'spans' && old.k === entry.k)) outbox.splice(i, 1);
    }
    outbox.push(entry);
    if (!inFlight) timer(pump, 0);
  }

  function pump() {
    if (inFlight) return;
    if (!outbox.length) {
      waiters.splice(0).forEach(function (settle) { settle(); });
      return;
    }
    var batch = [outbox[0]];
    if (batch[0].op === 'spans') {
      var size = 0;
      batch[0].spans.forEach(function (s) { size += s.text.length; });
      for (var i = 1; i < outbox.length && outbox[i].op === 'spans' && outbox[i].k === batch[0].k; i++) {
        var more = 0;
        outbox[i].spans.forEach(function (s) { more += s.text.length; });
        if (size + more > SPANS_TEXT_LIMIT) break;
        size += more;
        batch.push(outbox[i]);
      }
    }
    inFlight = batch.length;
    apply(then, request(batch), [function () {
      answered(batch, null);
    }, function (why) {
      answered(batch, asText(why));
    }]);
  }

  function answered(batch, why) {
    outbox.splice(0, batch.length);
    inFlight = 0;
    if (why === null || apply(startsWith, why, [UNWRITTEN])) {
      batch.forEach(function (entry) { if (entry.k !== undefined) leaveSoon(entry.k); });
      settled(why === null ? null : apply(slice, why, [UNWRITTEN.length]));
    } else if (!apply(startsWith, why, ['storage-out-of-step'])) {
      // Not taken (no store, closing, no answer): sent again with the next try.
      outbox = batch.concat(outbox);
      settled(why);
      return;
    } else {
      // Refused: the shell holds what it held before; the key goes whole.
      var resave = false;
      batch.forEach(function (entry) {
        if (entry.k === undefined || whole.has(entry.k)) return;
        for (var i = outbox.length - 1; i >= 0; i--) if (outbox[i].k === entry.k) outbox.splice(i, 1);
        var v = items.get(entry.k);
        if (typeof v === 'string') change({ op: 'set', k: entry.k, value: v });
        else if (v !== undefined) { whole.add(entry.k); versions.set(entry.k, ++stamp); resave = true; }
      });
      settled(why, resave);
    }
    pump();
  }

  function settled(why, resave) {
    if (why === null) {
      retries = 0;
      if (failure !== null) { failure = null; tell(); }
      return;
    }
    console.error('selvaro storage:', why);
    if (why !== failure || resave) { failure = why; tell(resave); }
    if (!retryTimer) {
      retryTimer = timer(retry, RETRY_MS[retries < 2 ? retries : 2]);
      retries++;
    }
  }

  // While something is not on disk, the shell is asked whether it is now.
  function retry() {
    retryTimer = 0;
    if (outbox.length) { pump(); return; }
    if (failure === null) return;
    apply(then, call('flush', create(null)), [function () { settled(null); }, function (why) {
      why = asText(why);
      settled(apply(startsWith, why, [UNWRITTEN]) ? apply(slice, why, [UNWRITTEN.length]) : why);
    }]);
  }

  // A synchronous read: the answer's text, or throws why there is none.
  function readNow(k, from) {
    var request = new SyncRequest();
    apply(openSync, request, ['POST', address('read'), false]);
    apply(setSyncHeader, request, ['Content-Type', 'application/json']);
    apply(setSyncHeader, request, ['Selvaro-Invoke-Key', key]);
    if (k !== undefined) apply(setSyncHeader, request, ['storage-key', encode(k)]);
    if (from) apply(setSyncHeader, request, ['storage-from', String(from)]);
    apply(sendSync, request, ['{}']);
    var text = apply(textOf, request, []), status = apply(statusOf, request, []);
    // The request lets go of its own copy of the answer now, not when collected.
    apply(abortSync, request, []);
    if (status !== 200) throw text || 'status ' + status;
    return text;
  }

  // `text` with `span.text` in place of `span.removed` code units at `span.at`.
  function withSpan(text, span) {
    return apply(slice, text, [0, span.at]) + span.text + apply(slice, text, [span.at + span.removed]);
  }

  // The page's value of `k`, left to the shell: the shell's, with the changes
  // it has not applied yet on top.
  function readBack(k) {
    var text, head;
    try {
      // In pieces, all of one state of the store: a piece that finds a later
      // change applied starts the read again.
      for (var from = 0, restarts = 0; ;) {
        var answer = readNow(k, from), line = apply(indexOf, answer, ['\n']);
        var piece = fromJson(apply(slice, answer, [0, line]));
        if (from && piece.applied !== head.applied) {
          if (++restarts > 3) throw 'the store kept changing while it was read';
          from = 0;
          continue;
        }
        if (!from) head = piece;
        if (piece.length === null) {
          text = null;
          break;
        }
        var part = apply(slice, answer, [line + 1]);
        text = from ? text + part : part;
        from += piece.units;
        if (from >= piece.length) break;
        if (!piece.units) throw 'an empty piece of the value';
      }
    } catch (why) {
      throw new Failure('Không đọc được kho lưu trữ của ứng dụng: ' + asText(why), 'InvalidStateError');
    }
    outbox.forEach(function (entry) {
      if (entry.number <= head.applied) return;
      if (entry.op === 'clear' || (entry.k === k && entry.op === 'remove')) text = null;
      else if (entry.k === k && entry.op === 'set') text = entry.value;
      else if (entry.k === k && text !== null) entry.spans.forEach(function (span) { text = withSpan(text, span); });
    });
    if (text === null || text.length !== items.get(k).length) {
      throw new Failure('Không đọc được kho lưu trữ của ứng dụng: giá trị của "' + k +
        '" trong kho khác với giá trị trang đang giữ', 'InvalidStateError');
    }
    return text;
  }

  // A long value the shell holds as the page does is left to it.
  function leaveSoon(k) {
    var v = items.get(k);
    if (typeof v !== 'string' || v.length < LEFT_TO_SHELL || whole.has(k)) return;
    for (var i = 0; i < outbox.length; i++) if (outbox[i].k === k || outbox[i].op === 'clear') return;
    items.set(k, new Left(v.length));
  }

  (function seed() {
    var answer, values = [];
    try {
      var text;
      try {
        text = readNow();
      } catch (why) {
        unreadable = asText(why);
        return;
      }
      // A line of JSON, then the values: each is cut out of the answer, which the
      // engine shares instead of copying.
      var line = apply(indexOf, text, ['\n']);
      answer = fromJson(apply(slice, text, [0, line]));
      var stored = answer.items, at = line + 1;
      for (var i = 0; stored && i < stored.length; i++) {
        // A long value stays with the shell, read when the page asks for it.
        if (stored[i][2] === true) {
          values.push([String(stored[i][0]), new Left(stored[i][1])]);
          continue;
        }
        var end = at + stored[i][1];
        if (end > text.length) throw new Error('the answer is shorter than its values');
        var value = apply(slice, text, [at, end]);
        // A small value is copied, so that it does not hold the whole answer.
        values.push([String(stored[i][0]), value.length < LEFT_TO_SHELL ? (' ' + value).slice(1) : value]);
        at = end;
      }
    } catch (why) {
      unreadable = asText(why);
      return;
    }
    if (answer.notices) notices = answer.notices.map(String);
    if (stored) {
      values.forEach(function (item) { put(item[0], item[1]); });
      return;
    }
    if (!engine) return;
    var taken = 0;
    for (var j = 0; j < engine.length; j++) {
      var k = engine.key(j), v = k === null ? null : engine.getItem(k);
      if (v !== null) { put(k, v); change({ op: 'set', k: k, value: v }); taken++; }
    }
    if (taken) {
      var f = create(null);
      f['storage-count'] = String(taken);
      call('adopted', f).catch(function () {});
      notices.push('Dữ liệu hồ sơ của phiên bản trước đã được chuyển sang kho lưu trữ mới của ứng dụng.');
    }
  })();

  function usable() {
    if (unreadable !== null) {
      throw new Failure('Không đọc được kho lưu trữ của ứng dụng: ' + unreadable, 'InvalidStateError');
    }
  }

  var api = {
    getItem: function (k) {
      usable();
      k = String(k);
      var v = items.get(k);
      if (v === undefined) return null;
      return isLeft(v) ? readBack(k) : v;
    },
    setItem: function (k, v) {
      usable();
      k = String(k);
      v = String(v);
      roomFor(k, v.length);
      put(k, v);
      whole.delete(k);
      change({ op: 'set', k: k, value: v });
    },
    removeItem: function (k) {
      usable();
      k = String(k);
      var old = items.get(k);
      if (old === undefined) return;
      used -= k.length + old.length;
      items.delete(k);
      versions.set(k, ++stamp);
      whole.delete(k);
      change({ op: 'remove', k: k });
    },
    clear: function () {
      usable();
      items.forEach(function (_, k) { versions.set(k, ++stamp); });
      items.clear();
      whole.clear();
      used = 0;
      change({ op: 'clear' });
    },
    key: function (index) {
      usable();
      index = Number(index) >>> 0;
      if (index >= items.size) return null;
      var it = items.keys();
      for (var i = 0; i < index; i++) it.next();
      return it.next().value;
    }
  };

  var own = Object.create(window.Storage ? window.Storage.prototype : Object.prototype);
  keysOf(api).forEach(function (name) {
    define(own, name, { value: api[name], writable: true, configurable: true });
  });
  define(own, 'length', {
    get: function () { usable(); return items.size; }, configurable: true
  });
  function isItem(target, p) { return typeof p === 'string' && !(p in target) && items.has(p); }
  var storage = new Proxy(own, {
    get: function (target, p) { return isItem(target, p) ? api.getItem(p) : Reflect.get(target, p); },
    set: function (target, p, v) {
      if (typeof p !== 'string' || p in target) return Reflect.set(target, p, v);
      api.setItem(p, v);
      return true;
    },
    has: function (target, p) { return isItem(target, p) || p in target; },
    deleteProperty: function (target, p) {
      if (isItem(target, p)) { api.removeItem(p); return true; }
      return Reflect.deleteProperty(target, p);
    },
    ownKeys: function () { return Array.from(items.keys()); },
    getOwnPropertyDescriptor: function (target, p) {
      if (isItem(target, p)) return { value: api.getItem(p), writable: true, enumerable: true, configurable: true };
      return Reflect.getOwnPropertyDescriptor(target, p);
    }
  });
  define(window, 'localStorage', {
    get: function () { return storage; }, enumerable: true, configurable: true
  });

  // The value of `k` (version `base`) with `spans` applied one after the other,
  // each putting `text` in place of `removed` code units at `at`. False, and
  // nothing changed, when they do not fit that value: the page then sets it whole.
  function setItemSpans(k, spans, base) {
    usable();
    k = String(k);
    var old = items.get(k);
    if (old === undefined || base !== versions.get(k) || whole.has(k) || !Array.isArray(spans) || !spans.length) {
      return false;
    }
    var length = old.length, steps = [];
    for (var i = 0; i < spans.length; i++) {
      var at = spans[i] && spans[i].at, removed = spans[i] && spans[i].removed, text = spans[i] && spans[i].text;
      if (typeof text !== 'string' || at !== (at >>> 0) || removed !== (removed >>> 0) || at + removed > length) {
        return false;
      }
      steps.push({ at: at, removed: removed, text: text });
      length = length - removed + text.length;
    }
    roomFor(k, length);
    put(k, new Left(length));
    change({ op: 'spans', k: k, spans: steps, length: old.length });
    return true;
  }

  // What the page tells the user: the read's notices (once) and whether the
  // last write failed; and a value set with the spans of its change.
  define(window, '__SELVARO_STORAGE__', {
    value: Object.freeze({
      failure: function () { return failure; },
      takeNotices: function () { return notices.splice(0); },
      version: function (k) { return versions.get(String(k)) || 0; },
      setItemSpans: setItemSpans
    })
  });

  // Run by the shell when the window is closed or the page reloaded: the field
  // being edited is committed (its change handlers save), then every change is
  // handed over. Resolves to whether everything is on disk.
  define(window, '__SELVARO_COMMIT__', {
    value: function () {
      var active = document.activeElement;
      if (active && active !== document.body && typeof active.blur === 'function') active.blur();
      return new Promise(function (settle) {
        waiters.push(function () { settle(failure === null); });
        timer(pump, 0);
      });
    }
  });
})();
)JS";

// Resolves to "written", or "unsaved" when some change is not on disk.
constexpr std::string_view kCloseCommit = R"JS(
var commit = window.__SELVARO_COMMIT__;
if (commit) return (await commit()) ? 'written' : 'unsaved';
var active = document.activeElement;
if (active && active !== document.body && typeof active.blur === 'function') active.blur();
return 'written';
)JS";

// Run when closing finds changes that are not on disk: the page offers to save
// a backup elsewhere. Resolves to whether the window may close.
constexpr std::string_view kUnsavedClose = R"JS(
var offer = window.offerBackupBeforeClose;
if (typeof offer !== 'function') return true;
return (await offer()) !== false;
)JS";

}  // namespace

std::string storage_page_script(std::string_view run_key, std::string_view bridge_base,
                                std::string_view page_origin) {
  std::string text = fill_page_script(kStorage, run_key, bridge_base);
  const std::size_t at = text.find(kOriginPlaceholder);
  if (at != std::string::npos) text.replace(at, kOriginPlaceholder.size(), page_origin);
  return text;
}

std::string_view close_commit_script() { return kCloseCommit; }

std::string_view unsaved_close_script() { return kUnsavedClose; }

}  // namespace fw
