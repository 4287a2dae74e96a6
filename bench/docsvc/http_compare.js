// One export over keep-alive HTTP: selvaro-docsvc against docxtemplater
// serving the same template with the same values, side by side in one run.
//   node http_compare.js DOCSVC_BINARY TEMPLATE.docx VALUES.json CASE.json ROUNDS
// The docxtemplater server is handed the placeholder values ready made (it
// only parses the posted case), so its figure is, if anything, too kind.
// Requests alternate between the two servers, one at a time on one
// keep-alive connection each; prints JSON with medians and ranges in ms.
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { spawn } = require("child_process");

function freePort() {
  return new Promise((resolve) => {
    const s = http.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function serveDocxtemplater(templatePath, valuesPath, port) {
  const PizZip = require("pizzip");
  const Docxtemplater = require("docxtemplater");
  const template = fs.readFileSync(templatePath);
  const data = {};
  for (const [ph, v] of Object.entries(JSON.parse(fs.readFileSync(valuesPath, "utf8")))) data[ph.slice(1, -1)] = v;
  http
    .createServer((req, res) => {
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      req.on("end", () => {
        JSON.parse(Buffer.concat(chunks).toString("utf8"));
        const doc = new Docxtemplater(new PizZip(template), {
          delimiters: { start: "<", end: ">" },
          paragraphLoop: true,
          linebreaks: true,
          nullGetter: (part) => "<" + part.value + ">",
        });
        doc.render(data);
        const body = doc.getZip().generate({ type: "nodebuffer", compression: "DEFLATE" });
        res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": body.length });
        res.end(body);
      });
    })
    .listen(port, "127.0.0.1", () => process.stdout.write("ready\n"));
}

function post(agent, port, body) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const req = http.request(
      { host: "127.0.0.1", port, path: "/api/export", method: "POST", agent,
        headers: { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) } },
      (res) => {
        let bytes = 0;
        res.on("data", (c) => (bytes += c.length));
        res.on("end", () => {
          if (res.statusCode !== 200) reject(new Error("status " + res.statusCode));
          else resolve({ ms: Number(process.hrtime.bigint() - start) / 1e6, bytes });
        });
      });
    req.on("error", reject);
    req.end(body);
  });
}

function waitFor(child, word) {
  return new Promise((resolve, reject) => {
    let seen = "";
    child.stdout.on("data", (d) => {
      seen += d;
      if (seen.includes(word)) resolve();
    });
    child.on("exit", (code) => reject(new Error("server exited " + code)));
  });
}

async function waitForService(port) {
  for (let i = 0; i < 200; i++) {
    try {
      await new Promise((resolve, reject) =>
        http.get({ host: "127.0.0.1", port, path: "/api/templates" }, (r) => { r.resume(); r.on("end", resolve); })
          .on("error", reject));
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  throw new Error("the document service did not start");
}

function summary(times) {
  const t = [...times].sort((a, b) => a - b);
  const at = (q) => t[Math.min(t.length - 1, Math.floor(q * t.length))];
  return { median_ms: at(0.5), p10_ms: at(0.1), p90_ms: at(0.9), min_ms: t[0], max_ms: t[t.length - 1], n: t.length };
}

async function main() {
  if (process.argv[2] === "serve") return serveDocxtemplater(process.argv[3], process.argv[4], Number(process.argv[5]));
  const [binary, templatePath, valuesPath, casePath, roundsText] = process.argv.slice(2);
  const rounds = Number(roundsText || 400);
  const body = JSON.stringify({ template_key: "qd_kiem_tra", ho_so: JSON.parse(fs.readFileSync(casePath, "utf8")) });
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "docsvc-http-"));
  const ourPort = await freePort();
  const ours = spawn(binary, ["--listen", "127.0.0.1:" + ourPort, "--data", data], { stdio: "ignore" });
  const theirPort = await freePort();
  const theirs = spawn(process.execPath, [__filename, "serve", templatePath, valuesPath, String(theirPort)],
                       { stdio: ["ignore", "pipe", "inherit"] });
  try {
    await Promise.all([waitForService(ourPort), waitFor(theirs, "ready")]);
    const agentOurs = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const agentTheirs = new http.Agent({ keepAlive: true, maxSockets: 1 });
    for (let i = 0; i < 50; i++) {
      await post(agentOurs, ourPort, body);
      await post(agentTheirs, theirPort, body);
    }
    const a = [], b = [];
    for (let i = 0; i < rounds; i++) {
      a.push((await post(agentOurs, ourPort, body)).ms);
      b.push((await post(agentTheirs, theirPort, body)).ms);
    }
    const s = { selvaro_docsvc: summary(a), docxtemplater: summary(b) };
    s.docxtemplater_over_selvaro_median = s.docxtemplater.median_ms / s.selvaro_docsvc.median_ms;
    console.log(JSON.stringify(s, null, 1));
    agentOurs.destroy();
    agentTheirs.destroy();
  } finally {
    ours.kill();
    theirs.kill();
    fs.rmSync(data, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
