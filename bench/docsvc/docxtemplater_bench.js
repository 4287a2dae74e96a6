// docxtemplater filling the same template with the same data: "<" and ">"
// delimiters, a fresh options object for every document, DEFLATE output.
//   node docxtemplater_bench.js TEMPLATE.docx VALUES.json ITERATIONS
// VALUES.json maps each placeholder (brackets included) to its text.
// Prints the median milliseconds per document.
const fs = require("fs");
const PizZip = require("pizzip");
const Docxtemplater = require("docxtemplater");

const [templatePath, valuesPath, iterationsText] = process.argv.slice(2);
const template = fs.readFileSync(templatePath);
const placeholders = JSON.parse(fs.readFileSync(valuesPath, "utf8"));
const data = {};
for (const [placeholder, value] of Object.entries(placeholders)) data[placeholder.slice(1, -1)] = value;
const iterations = Number(iterationsText || 300);

function fillOnce() {
  const options = {
    delimiters: { start: "<", end: ">" },
    paragraphLoop: true,
    linebreaks: true,
    nullGetter: (part) => "<" + part.value + ">",
  };
  const doc = new Docxtemplater(new PizZip(template), options);
  doc.render(data);
  return doc.getZip().generate({ type: "nodebuffer", compression: "DEFLATE" });
}

for (let i = 0; i < 30; i++) fillOnce();
const times = [];
let size = 0;
for (let i = 0; i < iterations; i++) {
  const start = process.hrtime.bigint();
  size = fillOnce().length;
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
console.log(JSON.stringify({ median_ms: times[Math.floor(times.length / 2)], iterations, bytes: size }));
