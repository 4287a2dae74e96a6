// The page-side core module of the native interface: `invoke` sends a named
// command to the shell through the page-global object that the shell injects
// before any page script runs. Outside the shell there is no such object and
// every call rejects.
export function invoke(name, args = {}, options = {}) {
  const native = window.__SELVARO__;
  if (!native || typeof native.invoke !== 'function') {
    return Promise.reject('the native interface is not available');
  }
  return native.invoke(name, args, options);
}

// True inside the shell.
export function isNative() {
  return !!window.__SELVARO__;
}
