// A scripted document service on loopback for the answers the real service never
// sends (HTML error pages, empty bodies, late answers). Each route is a function the
// test sets; the peer does the CORS part (preflight, granted origin, exposed header)
// the way a browser needs it, so the page's fetch sees exactly the scripted answer.
const http = require('http');

function startPeer(origin) {
  const routes = new Map();
  const requests = [];
  const server = http.createServer((req, res) => {
    const cors = {
      'Access-Control-Allow-Origin': origin,
      'Access-Control-Expose-Headers': 'Content-Disposition',
    };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, Object.assign({
        'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE',
        'Access-Control-Allow-Headers': 'Content-Type',
      }, cors));
      return res.end();
    }
    const chunks = [];
    req.on('data', c => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      const entry = { method: req.method, path: req.url, headers: req.headers, body };
      requests.push(entry);
      const route = routes.get(req.method + ' ' + req.url);
      if (!route) {
        res.writeHead(404, Object.assign({ 'Content-Type': 'application/json' }, cors));
        return res.end(JSON.stringify({ error: 'no scripted answer for ' + req.url }));
      }
      // A route answers { status, headers, body }, or null to drop the connection.
      const answer = await route(entry);
      if (answer === null) { req.socket.destroy(); return; }
      res.writeHead(answer.status || 200, Object.assign({}, cors, answer.headers || {}));
      res.end(answer.body === undefined ? '' : answer.body);
    });
  });
  return new Promise(resolve => {
    server.listen(0, '127.0.0.1', () => {
      const base = 'http://127.0.0.1:' + server.address().port;
      resolve({
        base,
        requests,
        on(method, path, fn) { routes.set(method + ' ' + path, fn); },
        close() { server.closeAllConnections(); return new Promise(r => server.close(r)); },
      });
    });
  });
}

// A gate that holds an answer until the test opens it.
function gate() {
  let open;
  const opened = new Promise(r => { open = r; });
  return { open, opened };
}

module.exports = { startPeer, gate };
