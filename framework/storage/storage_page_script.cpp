// The shell-kept `localStorage`; see storage_page_script.h and page_store.h.
//
// The page reads and writes it synchronously, as the engine's own: the items
// come from the shell once, by a synchronous request at document start, and
// live in memory; each change is sent to the shell afterwards, one request at a
// time, so changes land in their order and a key changed again while a request
// runs is sent once, with its last value. What is sent is what changed: the
// span of the value that differs from what the shell last took (a splice), or
// the whole value when the shell has none. A page that knows the spans of its
// change hands over only them (`__SELVARO_STORAGE__.setItemSpans`): they are
// sent in order, all those waiting in one request (so that a stream of saves
// faster than the disk is written in step with it, not one request behind
// another).
//
// A large value (the register) is not kept in the page once the shell holds it
// as the page does: the page keeps its length, and a read of it asks the shell
// (synchronously), then puts the page's changes the answer does not hold yet on
// top of it. Each change carries its version, and the shell answers with the
// version of the last change it wrote, so the page knows which those are. What a
// read brought back stays until the end of the task that read it. The first run
// of a store finds nothing in the shell and takes over what the engine's own
// storage holds for the page, which is then left as it was.
//
// A write the shell could not put on disk stays in memory and is sent again
// (every few seconds, and with the next change); until one succeeds the page
// hears of it through the "selvaro-storage" event and
// `__SELVARO_STORAGE__.failure()`. Only the room check refuses a write
// (QuotaExceededError, as the engine's would).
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
  // A full collection of the page's heap, where the web process offers one.
  var collect = typeof window.__SELVARO_COLLECT__ === 'function' ? window.__SELVARO_COLLECT__ : null;
  var now = Date.now;
  var encode = encodeURIComponent, fromJson = JSON.parse, keysOf = Object.keys;
  var indexOf = String.prototype.indexOf, slice = String.prototype.slice;
  var Failure = window.DOMException, Notice = window.CustomEvent, dispatch = window.dispatchEvent;
  // Characters (UTF-16 code units) of all keys and values together.
  var QUOTA = 64 * 1024 * 1024;
  // Values at least this long are left to the shell once it holds them.
  var LEFT_TO_SHELL = 1024 * 1024;
  var RETRY_MS = [1000, 2000, 5000];
  // How long the page leaves the store and the user's input alone before its
  // heap is collected; and after how many changes of a value left to the shell
  // (each leaves what the page worked out for it behind).
  var QUIET_MS = 1000, CHANGES_PER_COLLECTION = 50;

  var engine = null;
  try { engine = window.localStorage; } catch (_) { engine = null; }

  function address(command) { return base + encode('selvaro:storage|' + command); }
  function asText(failure) {
    if (typeof failure === 'string') return failure;
    if (failure && failure.message) return String(failure.message);
    return String(failure);
  }

  // items: what the page sees, each set with a version of its own (versions); sent:
  // what the shell holds, as far as answered: its length, the version it is, and
  // the value while the page still holds it (else null); sending: the version of
  // the whole value or diff in flight.
  var items = new Map(), versions = new Map(), stamp = 0, sent = new Map(), sending = new Map();
  var used = 0, unreadable = null, notices = [];
  // Per key, the spans handed over with setItemChanged that the shell has not
  // taken, in order, each from one version to the next.
  var chains = new Map();
  var pending = new Set(), clearing = false, busy = false, waiters = [];
  var unsaved = new Set(), clearUnsaved = false, whole = new Set();
  var failure = null, retries = 0, retryTimer = 0;
  // The version each value had when the page read everything: the shell's, as
  // long as it has written no change of it since; and the digests the shell
  // gave of the long ones.
  var seeded = new Map(), digests = new Map();
  // Keys whose values may be left to the shell at the end of this task.
  var toLeave = new Set(), leaveTimer = 0;
  // A collection waits for the page to leave the store alone for a while.
  var collectTimer = 0, lastCall = 0, changesLeft = 0;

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

  function sentAs(k, value, length, version) {
    if (isLeft(items.get(k))) value = null;
    sent.set(k, { value: value, length: length, version: version });
    leaveSoon(k);
    whole.delete(k);
    var chain = chains.get(k);
    while (chain && chain.length && chain[0].from < version) chain.shift();
  }

  function roomFor(k, v) {
    var old = items.get(k);
    var next = used - (old === undefined ? 0 : k.length + old.length) + k.length + v.length;
    if (next > QUOTA) throw new Failure('Vượt quá dung lượng lưu trữ.', 'QuotaExceededError');
  }

  function tell() {
    try { apply(dispatch, window, [new Notice('selvaro-storage', { detail: { failure: failure } })]); } catch (_) {}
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

  function fields(k, version) {
    var f = create(null);
    f['storage-key'] = encode(k);
    if (version !== undefined) f['storage-version'] = String(version);
    return f;
  }

  // A splice of the shell's value of `k`, `length` code units long, making version `version`.
  function splice(k, at, removed, length, text, version) {
    var f = fields(k, version);
    f['storage-at'] = String(at);
    f['storage-removed'] = String(removed);
    f['storage-length'] = String(length);
    return call('splice', f, text);
  }

  // Splices applied one after the other, the first to the shell's value of `k`
  // (`length` code units long): their texts follow each other in the body.
  function splices(k, steps, length) {
    if (steps.length === 1) return splice(k, steps[0].at, steps[0].removed, length, steps[0].text, steps[0].to);
    var f = fields(k), spans = [], texts = [];
    for (var i = 0; i < steps.length; i++) {
      spans.push(steps[i].at + ':' + steps[i].removed + ':' + steps[i].text.length + ':' + steps[i].to);
      texts.push(steps[i].text);
    }
    f['storage-length'] = String(length);
    f['storage-spans'] = spans.join(',');
    return call('splice', f, texts.join(''));
  }
  // At most this much text (UTF-16 code units) of waiting spans goes in one request.
  var SPANS_TEXT_LIMIT = 8 * 1024 * 1024;

  // Common prefix and suffix of two texts, compared a block at a time (the
  // engine compares blocks natively), never cutting a surrogate pair.
  function prefixLength(a, b) {
    var n = a.length < b.length ? a.length : b.length, i = 0, step = 65536;
    while (i < n) {
      var m = n - i < step ? n - i : step;
      if (m <= 32) {
        while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) i++;
        break;
      }
      if (a.substr(i, m) === b.substr(i, m)) i += m;
      else step = m >> 3;
    }
    if (i > 0 && i < a.length && (a.charCodeAt(i - 1) & 0xFC00) === 0xD800) i--;
    return i;
  }
  function suffixLength(a, b, limit) {
    var j = 0, step = 65536, al = a.length, bl = b.length;
    while (j < limit) {
      var m = limit - j < step ? limit - j : step;
      if (m <= 32) {
        while (j < limit && a.charCodeAt(al - 1 - j) === b.charCodeAt(bl - 1 - j)) j++;
        break;
      }
      if (a.substr(al - j - m, m) === b.substr(bl - j - m, m)) j += m;
      else step = m >> 3;
    }
    if (j > 0 && j < al && (a.charCodeAt(al - j) & 0xFC00) === 0xDC00) j--;
    return j;
  }

  // The span of `value` that differs from `old`.
  function spliceOf(old, value) {
    var p = prefixLength(old, value);
    var s = suffixLength(old, value, (old.length < value.length ? old.length : value.length) - p);
    return { old: old, value: value, at: p, removed: old.length - p - s, text: value.substring(p, value.length - s) };
  }

  // Splices worked out when the page set the value, so that the request goes at
  // once: comparing forces the engine to lay a freshly built text out flat, which
  // for a large register costs more than the write itself.
  var prepared = new Map();

  // The request that brings the shell's value of `k` to the page's, or null; its
  // `done` records what the shell then holds.
  function changeOf(k) {
    var value = items.get(k), version = versions.get(k), old = sent.get(k);
    var ready = prepared.get(k);
    prepared.delete(k);
    if (value === undefined) {
      chains.delete(k);
      if (old === undefined) return null;
      return { run: call('remove', fields(k)), done: function () { sent.delete(k); whole.delete(k); } };
    }
    if (old !== undefined && old.version === version && !whole.has(k)) return null;
    var chain = chains.get(k);
    if (old !== undefined && !whole.has(k) && chain && chain.length && chain[0].from === old.version) {
      var steps = [chain[0]], after = old.length - chain[0].removed + chain[0].text.length;
      var size = chain[0].text.length;
      for (var i = 1; i < chain.length && chain[i].from === chain[i - 1].to &&
           size + chain[i].text.length <= SPANS_TEXT_LIMIT; i++) {
        steps.push(chain[i]);
        size += chain[i].text.length;
        after += chain[i].text.length - chain[i].removed;
      }
      var to = steps[steps.length - 1].to;
      return { run: splices(k, steps, old.length), done: function () {
        sentAs(k, to === versions.get(k) ? items.get(k) : null, after, to);
      } };
    }
    // The whole value is sent: one left to the shell is read back first.
    if (isLeft(value)) value = readBack(k);
    chains.delete(k);
    sending.set(k, version);
    var done = function () { sending.delete(k); sentAs(k, value, value.length, version); };
    if (old === undefined || old.value === null || whole.has(k)) {
      return { run: call('set', fields(k, version), value), done: done };
    }
    if (old.value === value) { done(); return null; }
    var change = ready && ready.old === old.value && ready.value === value ? ready : spliceOf(old.value, value);
    return { run: splice(k, change.at, change.removed, old.length, change.text, version), done: done };
  }

  function settled(ok, why) {
    if (ok) {
      retries = 0;
      if (failure !== null) { failure = null; tell(); }
      return;
    }
    if (why !== failure) { failure = why; tell(); }
    console.error('selvaro storage:', why);
    if (!retryTimer) {
      retryTimer = timer(function () { retryTimer = 0; requeue(); start(); }, RETRY_MS[retries < 2 ? retries : 2]);
      retries++;
    }
  }

  function pump() {
    var change = null, k = null, clearSent = false;
    while (!change) {
      if (clearing) {
        clearing = false;
        clearSent = true;
        change = { run: call('clear', create(null)) };
      } else if (pending.size) {
        k = pending.values().next().value;
        pending.delete(k);
        try {
          change = changeOf(k);
        } catch (why) {
          // A value left to the shell that cannot be read back: told, and tried again.
          change = { run: Promise.reject(asText(why)) };
        }
      } else {
        busy = false;
        waiters.splice(0).forEach(function (settle) { settle(); });
        return;
      }
    }
    apply(then, change.run, [function () {
      if (clearSent) { sent.clear(); }
      else {
        change.done();
        var now = sent.get(k);
        if (items.has(k) && (now === undefined || now.version !== versions.get(k))) pending.add(k);
      }
      settled(true);
    }, function (why) {
      why = asText(why);
      if (k !== null) sending.delete(k);
      if (clearSent) clearUnsaved = true;
      if (k !== null) unsaved.add(k);
      // The shell holds another value than the page believes: send it whole.
      if (why.indexOf('storage-out-of-step') === 0) { whole.add(k); requeue(); return; }
      settled(false, why);
    }]).then(pump, pump);
  }

  function start() {
    if (busy) return;
    busy = true;
    timer(pump, 0);
  }

  function requeue() {
    if (clearUnsaved) { clearUnsaved = false; clearing = true; }
    unsaved.forEach(function (u) { pending.add(u); });
    unsaved.clear();
  }

  function queue(k) {
    requeue();
    pending.add(k);
    start();
  }

  // A synchronous read: the answer's text, or throws why there is none.
  function readNow(k) {
    var request = new SyncRequest();
    apply(openSync, request, ['POST', address('read'), false]);
    apply(setSyncHeader, request, ['Content-Type', 'application/json']);
    apply(setSyncHeader, request, ['Selvaro-Invoke-Key', key]);
    if (k !== undefined) apply(setSyncHeader, request, ['storage-key', encode(k)]);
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

  // The page's value of `k`, left to the shell: the shell's, with the page's
  // changes it has not written yet put on top.
  function readBack(k) {
    var text, head;
    try {
      text = readNow(k);
      var line = apply(indexOf, text, ['\n']);
      head = fromJson(apply(slice, text, [0, line]));
      text = apply(slice, text, [line + 1]);
    } catch (why) {
      throw new Failure('Không đọc được kho lưu trữ của ứng dụng: ' + asText(why), 'InvalidStateError');
    }
    var at = head.version || seeded.get(k), want = versions.get(k), chain = chains.get(k) || [];
    for (var i = 0; i < chain.length && at !== want; i++) {
      var step = chain[i];
      if (step.from !== at) continue;
      text = withSpan(text, step);
      at = step.to;
    }
    if (head.length === null || at !== want || text.length !== items.get(k).length) {
      throw new Failure('Không đọc được kho lưu trữ của ứng dụng: giá trị của "' + k +
        '" trong kho khác với giá trị trang đang giữ', 'InvalidStateError');
    }
    items.set(k, text);
    leaveSoon(k);
    return text;
  }

  // At the end of this task, the values of `k` the shell holds as the page does
  // are left to it.
  function leaveSoon(k) {
    var v = items.get(k);
    if (typeof v !== 'string' || v.length < LEFT_TO_SHELL) return;
    toLeave.add(k);
    if (!leaveTimer) leaveTimer = timer(leave, 0);
  }
  function leave() {
    leaveTimer = 0;
    var letGo = false;
    toLeave.forEach(function (k) {
      var v = items.get(k), last = sent.get(k);
      if (typeof v === 'string' && last !== undefined && last.version === versions.get(k) &&
          !whole.has(k) && !pending.has(k) && !sending.has(k) && !unsaved.has(k) && !clearing) {
        items.set(k, new Left(v.length));
        last.value = null;
        letGo = true;
      }
    });
    toLeave.clear();
    if (letGo) collectSoon();
  }
  // A long text the page has let go has mostly lived through the engine's quick
  // collections (the page parsed it meanwhile), and the engine's next full one
  // may be far off on a quiet page; so the heap is collected once the page is
  // quiet, which also takes what the page built from the text and dropped (a
  // start's work with the register ends so). The collection that follows makes
  // the engine's room for new objects as large as the heap, so the garbage of
  // later changes of such a value is collected the same way every so often.
  function collectSoon() {
    if (!collect || collectTimer) return;
    var wait = function () {
      var quiet = now() - lastCall;
      if (quiet < QUIET_MS) collectTimer = timer(wait, QUIET_MS - quiet);
      else { collectTimer = 0; changesLeft = 0; collect(); }
    };
    collectTimer = timer(wait, QUIET_MS);
  }
  if (collect) {
    ['keydown', 'pointerdown', 'wheel'].forEach(function (type) {
      window.addEventListener(type, function () { lastCall = now(); }, { capture: true, passive: true });
    });
  }

  (function seed() {
    var answer;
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
      var stored = answer.items, at = line + 1, values = [];
      for (var i = 0; stored && i < stored.length; i++) {
        var end = at + stored[i][1];
        if (end > text.length) throw new Error('the answer is shorter than its values');
        var value = apply(slice, text, [at, end]);
        // A small value is copied, so that it does not hold the whole answer.
        values.push([String(stored[i][0]), value.length < LEFT_TO_SHELL ? (' ' + value).slice(1) : value]);
        if (typeof stored[i][2] === 'string') digests.set(String(stored[i][0]), stored[i][2]);
        at = end;
      }
    } catch (why) {
      unreadable = asText(why);
      return;
    }
    if (answer.notices) notices = answer.notices.map(String);
    if (stored) {
      values.forEach(function (item) {
        put(item[0], item[1]);
        seeded.set(item[0], versions.get(item[0]));
        sent.set(item[0], { value: item[1], length: item[1].length, version: versions.get(item[0]) });
      });
      // Large values stay until the page's scripts have read them at start.
      var keys = values.map(function (item) { return item[0]; });
      values = null;
      window.addEventListener('load', function () { keys.forEach(leaveSoon); }, { once: true });
      return;
    }
    if (!engine) return;
    var taken = 0;
    for (var i = 0; i < engine.length; i++) {
      var k = engine.key(i), v = k === null ? null : engine.getItem(k);
      if (v !== null) { put(k, v); queue(k); taken++; }
    }
    if (taken) {
      var f = create(null);
      f['storage-count'] = String(taken);
      call('adopted', f).catch(function () {});
      notices.push('Dữ liệu hồ sơ của phiên bản trước đã được chuyển sang kho lưu trữ mới của ứng dụng.');
    }
  })();

  function usable() {
    lastCall = now();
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
      if (isLeft(v)) return readBack(k);
      leaveSoon(k);
      return v;
    },
    setItem: function (k, v) {
      usable();
      k = String(k);
      v = String(v);
      roomFor(k, v);
      put(k, v);
      chains.delete(k);
      var base = sent.get(k);
      if (base !== undefined && base.value !== null && !whole.has(k) && !clearing && base.value !== v) {
        prepared.set(k, spliceOf(base.value, v));
      }
      queue(k);
    },
    removeItem: function (k) {
      usable();
      k = String(k);
      var old = items.get(k);
      if (old === undefined) return;
      used -= k.length + old.length;
      items.delete(k);
      versions.set(k, ++stamp);
      chains.delete(k);
      prepared.delete(k);
      queue(k);
    },
    clear: function () {
      usable();
      items.clear();
      versions.clear();
      chains.clear();
      prepared.clear();
      used = 0;
      pending.clear();
      unsaved.clear();
      clearing = true;
      start();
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
    var old = items.get(k), from = versions.get(k);
    if (old === undefined || base !== from || !Array.isArray(spans) || !spans.length) return false;
    var length = old.length, steps = [];
    for (var i = 0; i < spans.length; i++) {
      var at = spans[i] && spans[i].at, removed = spans[i] && spans[i].removed, text = spans[i] && spans[i].text;
      if (typeof text !== 'string' || at !== (at >>> 0) || removed !== (removed >>> 0) || at + removed > length) {
        return false;
      }
      steps.push({ at: at, removed: removed, text: text });
      length = length - removed + text.length;
    }
    var chain = chains.get(k), last = sent.get(k);
    var after = chain && chain.length ? chain[chain.length - 1].to
      : sending.has(k) ? sending.get(k) : last !== undefined ? last.version : undefined;
    if (after !== from || clearing || whole.has(k)) {
      // The shell is to take the value whole: it is made here.
      var v = isLeft(old) ? readBack(k) : old;
      steps.forEach(function (step) { v = withSpan(v, step); });
      api.setItem(k, v);
      return true;
    }
    roomFor(k, new Left(length));
    used += length - old.length;
    items.set(k, new Left(length));
    if (last !== undefined) last.value = null;
    prepared.delete(k);
    if (!chain) chains.set(k, chain = []);
    steps.forEach(function (step) {
      step.from = from;
      step.to = from = ++stamp;
      chain.push(step);
    });
    versions.set(k, from);
    queue(k);
    if (length >= LEFT_TO_SHELL && ++changesLeft >= CHANGES_PER_COLLECTION) collectSoon();
    return true;
  }

  // What the page tells the user: the read's notices (once) and whether the
  // last write failed; and a value set with the spans of its change.
  define(window, '__SELVARO_STORAGE__', {
    value: Object.freeze({
      failure: function () { return failure; },
      takeNotices: function () { return notices.splice(0); },
      version: function (k) { lastCall = now(); return versions.get(String(k)) || 0; },
      // The shell's digest of a long value as read at start, while the page
      // has not changed it (see utf16_text.h), else null.
      seededDigest: function (k) {
        k = String(k);
        var d = digests.get(k);
        return d !== undefined && versions.get(k) === seeded.get(k) ? d : null;
      },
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
      requeue();
      return new Promise(function (settle) {
        waiters.push(function () {
          settle(failure === null && !pending.size && !unsaved.size && !clearing && !clearUnsaved);
        });
        if (!busy) { busy = true; pump(); }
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
