// Stand-ins for what lies outside the page, installed with page.addInitScript before the
// page's own scripts: the shell's native interface (the page side of the native save
// path) and the browser's save picker. Both only record what the page asks and answer as
// the test sets them; the page's code under test runs unchanged.

// The shell's page-global interface. window.__FAKE_NATIVE__ holds the answers:
// savePath (null = the user cancels the dialog), writeFailure (a text or
// {message} to reject the file write with), answer (the OK/Cancel question's answer).
function installFakeNative() {
  const fake = window.__FAKE_NATIVE__ = { savePath: '/picked/file', writeFailure: null, answer: 'Ok', calls: [] };
  const bytesOf = body => {
    if (body === undefined || body === null) return null;
    const view = body instanceof ArrayBuffer ? new Uint8Array(body)
      : new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
    return Array.from(view);
  };
  window.__SELVARO__ = {
    invoke(name, args, options) {
      const call = { name, args: JSON.parse(JSON.stringify(args === undefined ? null : args)) };
      if (options && options.headers) call.headers = Object.assign({}, options.headers);
      if (options && 'body' in options) call.body = bytesOf(options.body);
      fake.calls.push(call);
      switch (name) {
        case 'get_app_version': return Promise.resolve('0.0.0');
        case 'plugin:dialog|save': return Promise.resolve(fake.savePath);
        case 'plugin:dialog|message': return Promise.resolve(fake.answer);
        case 'plugin:fs|write_file':
          if (fake.writeFailure === null) return Promise.resolve(null);
          return Promise.reject(typeof fake.writeFailure === 'string'
            ? fake.writeFailure : new Error(fake.writeFailure.message));
        default: return Promise.reject('Command ' + name + ' not found');
      }
    },
  };
}

// The File System Access save picker. window.__FAKE_PICKER__.mode: 'ok' writes into
// the record, 'abort' is the user cancelling, 'refuse' any other failure.
function installFakePicker() {
  const fake = window.__FAKE_PICKER__ = { mode: 'ok', picks: [] };
  window.showSaveFilePicker = async opts => {
    const pick = { opts: JSON.parse(JSON.stringify(opts)), bytes: null, closed: false };
    fake.picks.push(pick);
    if (fake.mode === 'abort') throw new DOMException('The user aborted a request.', 'AbortError');
    if (fake.mode === 'refuse') throw new DOMException('Must be handling a user gesture.', 'SecurityError');
    return {
      createWritable: async () => ({
        write: async data => { pick.bytes = Array.from(new Uint8Array(await new Blob([data]).arrayBuffer())); },
        close: async () => { pick.closed = true; },
      }),
    };
  };
}

// A plain browser without a save picker: dl must use the download link.
function removePicker() {
  delete window.showSaveFilePicker;
  delete Window.prototype.showSaveFilePicker;
}

// Keeps every text the notification line is given, in order, in window.__TOASTS__:
// a later message (the save picker's "Đã lưu: ") may cover an earlier one at once.
function recordToasts() {
  window.__TOASTS__ = [];
  document.addEventListener('DOMContentLoaded', () => {
    const line = document.getElementById('toast');
    new MutationObserver(() => window.__TOASTS__.push(line.textContent))
      .observe(line, { childList: true, characterData: true, subtree: true });
  });
}

const toastsShown = page => page.evaluate(() => window.__TOASTS__);
const clearToasts = page => page.evaluate(() => { window.__TOASTS__ = []; });

// The last text the notification line was given since the last clearToasts, '' when
// none: read from the record, so that a slow test still sees a message after it hid.
async function shownToast(page) {
  return page.evaluate(() => window.__TOASTS__.at(-1) || '');
}

module.exports = { installFakeNative, installFakePicker, removePicker, recordToasts, toastsShown, clearToasts, shownToast };
