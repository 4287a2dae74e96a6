// Page side of the native file service's write. The bytes travel raw as the
// command body (not as a JSON array of numbers); the path, URI-encoded, and the
// options, as JSON, travel in the headers `path` and `options`.
import { invoke } from './core.js';

function toBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError('writeFile expects a Uint8Array or an ArrayBuffer');
}

// Replaces (or creates) the file at `path` with exactly `data`. options: the
// service's write options ({ append, create, createNew, mode }); none by default.
export async function writeFile(path, data, options) {
  const body = toBytes(data);
  await invoke('plugin:fs|write_file', {}, {
    body,
    headers: {
      path: encodeURIComponent(String(path)),
      options: JSON.stringify(options || {}),
    },
  });
}
