// docxtemplater 3.x serving one template over HTTP, for the side-by-side
// export figure of run_fill_bench.sh. It is handed the placeholder values
// ready made (it only parses the posted case), so its figure is, if
// anything, too kind.
//   node docxtemplater_server.js TEMPLATE.docx VALUES.json PORT   prints "ready"
const fs = require("fs");
const http = require("http");
const PizZip = require("pizzip");
const Docxtemplater = require("docxtemplater");

const [templatePath, valuesPath, port] = process.argv.slice(2);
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
  .listen(Number(port), "127.0.0.1", () => process.stdout.write("ready\n"));
