// Static server for dist/ on loopback, as the browser tests see the page.
// mammoth comes from node_modules, as the build copies it into the table.
const http = require('http');
const fs = require('fs');
const path = require('path');

const port = Number(process.argv[2] || 47890);
// A second argument serves another copy of the page (the register bench compares builds).
const root = path.resolve(process.argv[3] || path.resolve(__dirname, '../../dist'));
const mammoth = path.resolve(__dirname, '../../node_modules/mammoth/mammoth.browser.min.js');
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml', '.ico': 'image/x-icon' };

http.createServer((req, res) => {
  let p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  if (p === '/') p = '/index.html';
  const file = p === '/mammoth.browser.min.js' ? mammoth : path.join(root, path.normalize(p));
  if (file !== mammoth && !file.startsWith(root + path.sep)) { res.writeHead(403); return res.end(); }
  fs.readFile(file, (err, data) => {
    if (err) { res.writeHead(404); return res.end('not found'); }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    res.end(data);
  });
}).listen(port, '127.0.0.1');
