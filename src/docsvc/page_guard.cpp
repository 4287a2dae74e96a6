// The page's guard in front of the document service; see page_guard.h.
#include "src/docsvc/page_guard.h"

namespace selvaro {
namespace {

// Must appear in kGuard exactly as written; docsvc_page_guard replaces its first occurrence with
// the service's origin.
constexpr std::string_view kOriginPlaceholder = "@SELVARO_DOCSVC_ORIGIN@";

// Runs after the core script. Page code may wrap fetch again (it then calls
// this one); the origin is compared as the URL parser gives it.
constexpr std::string_view kGuard = R"JS((function () {
  'use strict';
  var native = window.__SELVARO__;
  if (!native || window.top !== window) return;
  var invoke = native.invoke;
  var send = window.fetch.bind(window);
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var then = uncurry(Promise.prototype.then);
  var requestUrl = uncurry(Object.getOwnPropertyDescriptor(Request.prototype, 'url').get);
  var Address = URL, RequestType = Request, Answer = Response, asString = String;
  var toJson = JSON.stringify;
  var service = new Address('@SELVARO_DOCSVC_ORIGIN@').origin;
  function originOf(input) {
    try {
      return new Address(input instanceof RequestType ? requestUrl(input) : asString(input), location.href).origin;
    } catch (_) {
      return '';
    }
  }
  // The page loaded its catalogue while the service was away: once it is
  // back, the catalogue is loaded again, and a template page on screen shows it.
  var watching = false;
  function reloadWhenBack() {
    if (watching) return;
    watching = true;
    then(invoke('docsvc_back'), function () {
      watching = false;
      if (typeof window.loadServerCatalog !== 'function') return;
      then(window.loadServerCatalog(), function () {
        var page = document.getElementById('page-tpl');
        if (page && page.classList.contains('active') && typeof window.renderTplPage === 'function') {
          window.renderTplPage();
        }
      });
    }, function () { watching = false; });
  }
  function refusal(text) {
    reloadWhenBack();
    return new Answer(toJson({ error: asString(text) }),
                      { status: 503, headers: { 'Content-Type': 'application/json; charset=utf-8' } });
  }
  window.fetch = function fetch(input, init) {
    if (originOf(input) !== service) return send(input, init);
    return then(invoke('docsvc_ready'), function () { return send(input, init); }, refusal);
  };
})();
)JS";

}  // namespace

// The script acts only in the top window and keeps the fetch, Promise then and Request url getter
// it finds at load, so later changes to those prototypes do not alter it. A fetch whose resolved
// origin equals the service's first waits on the native "docsvc_ready" call: on success it is
// sent; on refusal the page gets a 503 JSON answer with the reason as `error`, and a single
// "docsvc_back" wait is started to reload the catalogue. Unparsable URLs resolve to '' and pass
// straight through.
fw::PageScript docsvc_page_guard(const DocsvcAddress& address) {
  std::string source(kGuard);
  const std::string origin = address.base_url();
  // The script reduces this text to its origin with URL, so any path in the base URL does not
  // affect the comparison.
  source.replace(source.find(kOriginPlaceholder), kOriginPlaceholder.size(), origin);
  return {"docsvc-guard", source};
}

}  // namespace selvaro
