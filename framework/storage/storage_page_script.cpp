// The shell-kept `localStorage`; see storage_page_script.h and page_store.h.
//
// The page reads and writes it synchronously, as the engine's own: the items
// come from the shell once, by a synchronous request at document start, and
// live in memory; each change is sent to the shell afterwards, one request at a
// time, so changes land in their order and a key changed again while a request
// runs is sent once, with its last value. The first run finds nothing in the
// shell and takes over what the engine's own storage holds for the page, which
// is then left as it was. A refused write throws QuotaExceededError, as the
// engine's would; so does the next write after the shell reported that it
// could not write to disk, so that the page tells the user.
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
  var send = window.fetch.bind(window);
  var SyncRequest = window.XMLHttpRequest;
  var encode = encodeURIComponent, fromJson = JSON.parse, keysOf = Object.keys;
  var Failure = window.DOMException;
  // Characters (UTF-16 code units) of all keys and values together.
  var QUOTA = 64 * 1024 * 1024;

  var engine = null;
  try { engine = window.localStorage; } catch (_) { engine = null; }

  function address(command) { return base + encode('selvaro:storage|' + command); }
  function asText(failure) {
    if (typeof failure === 'string') return failure;
    if (failure && failure.message) return String(failure.message);
    return String(failure);
  }

  var items = new Map(), used = 0, unreadable = null;
  var pending = new Set(), clearing = false, busy = false, waiters = [];
  var unsaved = new Set(), clearUnsaved = false, diskFailure = null;

  function put(k, v) {
    var old = items.get(k);
    if (old !== undefined) used -= k.length + old.length;
    items.set(k, v);
    used += k.length + v.length;
  }

  function call(command, headers, body) {
    headers['Selvaro-Invoke-Key'] = key;
    headers['Content-Type'] = body === undefined ? 'application/json' : 'text/plain;charset=UTF-8';
    return send(address(command), {
      method: 'POST', headers: headers, body: body === undefined ? '{}' : body, cache: 'no-store'
    }).then(function (response) {
      return response.text().then(function (text) { if (!response.ok) throw text; });
    });
  }

  function pump() {
    var request, sent = null, clearSent = false;
    if (clearing) {
      clearing = false;
      clearSent = true;
      request = call('clear', {});
    } else if (pending.size) {
      sent = pending.values().next().value;
      pending.delete(sent);
      var value = items.get(sent);
      var headers = { 'storage-key': encode(sent) };
      request = value === undefined ? call('remove', headers) : call('set', headers, value);
    } else {
      busy = false;
      waiters.splice(0).forEach(function (settle) { settle(); });
      return;
    }
    request.then(function () {
      diskFailure = null;
    }, function (failure) {
      diskFailure = asText(failure);
      if (clearSent) clearUnsaved = true;
      if (sent !== null) unsaved.add(sent);
      console.error('selvaro storage:', diskFailure);
    }).then(pump);
  }

  function start() {
    if (busy) return;
    busy = true;
    setTimeout(pump, 0);
  }

  function queue(k) {
    if (clearUnsaved) { clearUnsaved = false; clearing = true; }
    unsaved.forEach(function (u) { pending.add(u); });
    unsaved.clear();
    pending.add(k);
    start();
  }

  (function seed() {
    var answer;
    try {
      var request = new SyncRequest();
      request.open('POST', address('read'), false);
      request.setRequestHeader('Content-Type', 'application/json');
      request.setRequestHeader('Selvaro-Invoke-Key', key);
      request.send('{}');
      if (request.status !== 200) {
        unreadable = request.responseText || 'status ' + request.status;
        return;
      }
      answer = fromJson(request.responseText);
    } catch (failure) {
      unreadable = asText(failure);
      return;
    }
    var stored = answer && answer.items;
    if (stored) {
      keysOf(stored).forEach(function (k) { put(k, String(stored[k])); });
      return;
    }
    if (!engine) return;
    for (var i = 0; i < engine.length; i++) {
      var k = engine.key(i), v = k === null ? null : engine.getItem(k);
      if (v !== null) { put(k, v); queue(k); }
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
      var v = items.get(String(k));
      return v === undefined ? null : v;
    },
    setItem: function (k, v) {
      usable();
      k = String(k);
      v = String(v);
      if (diskFailure !== null) {
        var reason = diskFailure;
        diskFailure = null;
        throw new Failure('Không ghi được xuống đĩa: ' + reason, 'QuotaExceededError');
      }
      var old = items.get(k);
      var next = used - (old === undefined ? 0 : k.length + old.length) + k.length + v.length;
      if (next > QUOTA) throw new Failure('Vượt quá dung lượng lưu trữ.', 'QuotaExceededError');
      put(k, v);
      queue(k);
    },
    removeItem: function (k) {
      usable();
      k = String(k);
      var old = items.get(k);
      if (old === undefined) return;
      used -= k.length + old.length;
      items.delete(k);
      queue(k);
    },
    clear: function () {
      usable();
      items.clear();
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
    Object.defineProperty(own, name, { value: api[name], writable: true, configurable: true });
  });
  Object.defineProperty(own, 'length', {
    get: function () { usable(); return items.size; }, configurable: true
  });
  function isItem(target, p) { return typeof p === 'string' && !(p in target) && items.has(p); }
  var storage = new Proxy(own, {
    get: function (target, p) { return isItem(target, p) ? items.get(p) : Reflect.get(target, p); },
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
      if (isItem(target, p)) return { value: items.get(p), writable: true, enumerable: true, configurable: true };
      return Reflect.getOwnPropertyDescriptor(target, p);
    }
  });
  Object.defineProperty(window, 'localStorage', {
    get: function () { return storage; }, enumerable: true, configurable: true
  });

  // Run by the shell when the window is closed: the field being edited is
  // committed (its change handlers save), then every change is handed over.
  Object.defineProperty(window, '__SELVARO_COMMIT__', {
    value: function () {
      var active = document.activeElement;
      if (active && active !== document.body && typeof active.blur === 'function') active.blur();
      return new Promise(function (settle) {
        waiters.push(settle);
        if (!busy) { busy = true; pump(); }
      });
    }
  });
})();
)JS";

constexpr std::string_view kCloseCommit = R"JS(
var commit = window.__SELVARO_COMMIT__;
if (commit) { await commit(); return true; }
var active = document.activeElement;
if (active && active !== document.body && typeof active.blur === 'function') active.blur();
return false;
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

}  // namespace fw
