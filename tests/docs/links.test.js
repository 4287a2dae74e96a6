'use strict';
// Every file that the README and the notes it links to link to exists, and every
// repository path the README and docs/ name in code spans exists too.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const TOP_FOLDERS = ['bench', 'common', 'config', 'dist', 'docs', 'docsvc', 'framework', 'icons', 'packaging',
  'scripts', 'src', 'tests', 'tools'];

// Link targets of a Markdown text, code blocks and spans left out; web addresses
// and in-page anchors are not files.
function linkTargets(text) {
  const prose = text.replace(/```[\s\S]*?```/g, '').replace(/`[^`\n]*`/g, '');
  return [...prose.matchAll(/\]\(([^)\s]+)\)/g)].map(m => m[1])
    .filter(target => !/^[a-z][a-z0-9+.-]*:/i.test(target) && !target.startsWith('#'))
    .map(target => decodeURIComponent(target.split('#')[0]));
}

// Code spans that read as a path in the repository ("framework/gtk/", "dist/app.js").
function namedPaths(text) {
  const prose = text.replace(/```[\s\S]*?```/g, '');
  return [...prose.matchAll(/`([^`\s]+)`/g)].map(m => m[1])
    .filter(span => TOP_FOLDERS.includes(span.split('/')[0]) && span.includes('/') && !/[<>*]/.test(span));
}

// The README and every Markdown file reached from it by links, each once.
function linkedNotes() {
  const seen = new Set();
  const queue = ['README.md'];
  while (queue.length) {
    const file = queue.shift();
    if (seen.has(file) || !fs.existsSync(path.join(ROOT, file))) continue;
    seen.add(file);
    for (const target of linkTargets(fs.readFileSync(path.join(ROOT, file), 'utf8'))) {
      const resolved = path.relative(ROOT, path.resolve(ROOT, path.dirname(file), target));
      if (resolved.endsWith('.md')) queue.push(resolved);
    }
  }
  return [...seen];
}

test('every link of the README and of the notes it links to leads to a file of the repository', () => {
  const notes = linkedNotes();
  for (const required of ['README.md', 'docs/releasing.md', 'docs/security.md', 'docsvc/README.md',
    'framework/storage/README.md']) {
    assert.ok(notes.includes(required), `${required} is not reached from the README`);
  }
  const missing = [];
  for (const file of notes) {
    for (const target of linkTargets(fs.readFileSync(path.join(ROOT, file), 'utf8'))) {
      const resolved = path.resolve(ROOT, path.dirname(file), target);
      if (!resolved.startsWith(ROOT + path.sep) || !fs.existsSync(resolved)) missing.push(`${file}: ${target}`);
    }
  }
  assert.deepEqual(missing, []);
});

test('every repository path the README and docs/ name exists', () => {
  const files = ['README.md', ...fs.readdirSync(path.join(ROOT, 'docs')).filter(f => f.endsWith('.md'))
    .map(f => path.join('docs', f))];
  const missing = [];
  for (const file of files) {
    for (const named of namedPaths(fs.readFileSync(path.join(ROOT, file), 'utf8'))) {
      if (!fs.existsSync(path.join(ROOT, named))) missing.push(`${file}: ${named}`);
    }
  }
  assert.deepEqual(missing, []);
});

test('the link reader finds links and leaves code and web addresses alone', () => {
  assert.deepEqual(linkTargets('[a](docs/x.md) [b](https://x.vn) [c](#top) `[d](no.md)` [e](../y%20z.md#part)'),
    ['docs/x.md', '../y z.md']);
  assert.deepEqual(namedPaths('`dist/app.js` `saveDB` `~/.local/share/x` `build-release/selvaro_*_amd64.deb`'),
    ['dist/app.js']);
});
