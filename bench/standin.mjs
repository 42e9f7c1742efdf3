// The stand-in service on its own fixtures: how many sheet numbers and titles it reads
// right, with the confidence of every wrong answer; and how long it takes from a PDF's
// upload to the completed answer with its fields, for a one-page vector sheet (goal 1 s)
// and a scanned A1 sheet (goal 10 s), each run ticket, PUT, confirm, then status polls every
// 50 ms until the item is final; and how fast status answers while scans are read (goal 100 ms).
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { performance } from "node:perf_hooks";
import { startStandin } from "../tools/standin/server.mjs";
import { apiCall, uploadPdf } from "../tools/standin/client.mjs";
import { DRAWINGS, drawingPage, drawingPdf, scanPdf } from "../tools/standin/fixtures/drawings.mjs";
import { buildPdf } from "../tools/standin/fixtures/make-pdf.mjs";
import { extractPdf } from "../tools/standin/extract.mjs";

const runs = Number(process.argv[2] ?? 5);
const drawings = new URL("../tools/standin/fixtures/drawings/", import.meta.url);

async function untilFinal(s, id) {
  for (;;) {
    const item = (await apiCall(s.apiBase, "POST", "/documents/status", { ids: [id] })).json.data[0];
    if (item.status === "failed" || (item.status === "completed" && item.extraction_method)) return item;
    await new Promise((r) => setTimeout(r, 50));
  }
}

// ---- what it reads ----
const fixtures = [
  ...DRAWINGS.map((d) => ({ name: d.file, bytes: readFileSync(new URL(d.file, drawings)), number: d.number, title: d.expectedTitle })),
  { name: "scan-label-left-tabloid.pdf", bytes: readFileSync(new URL("scan-label-left-tabloid.pdf", drawings)), number: DRAWINGS[0].number, title: DRAWINGS[0].expectedTitle },
];
// Scans, some beyond what it reads well: a strip read bottom to top, a page lying turned.
for (const d of DRAWINGS.filter((x) => ["revisions-a3.pdf", "engineering-a3.pdf", "title-strip-archd.pdf", "no-title-block-a3.pdf"].includes(x.file))) {
  fixtures.push({ name: `scan of ${d.file} (150 dpi)`, bytes: await scanPdf(drawingPdf(d), { dpi: 150 }), number: d.number, title: d.expectedTitle });
}
const turned = buildPdf({ pages: [{ ...drawingPage(DRAWINGS[0]), rotate: 90 }] });
fixtures.push({ name: "label-left-tabloid lying turned (/Rotate 90)", bytes: turned, number: DRAWINGS[0].number, title: DRAWINGS[0].expectedTitle });
fixtures.push({ name: "scan of it, lying turned (150 dpi)", bytes: await scanPdf(turned, { dpi: 150 }), number: DRAWINGS[0].number, title: DRAWINGS[0].expectedTitle });
let numbers = 0;
let titles = 0;
const wrong = [];
console.log("fixture | number | title | confidence | angle");
for (const f of fixtures) {
  const x = await extractPdf(f.bytes);
  const okNumber = x.sheetNumber === f.number;
  const okTitle = x.sheetTitle === f.title;
  numbers += okNumber;
  titles += okTitle;
  if (!okNumber || !okTitle) wrong.push(`${f.name}: ${JSON.stringify([x.sheetNumber, x.sheetTitle])} at ${x.confidence.toFixed(2)}`);
  console.log(`${f.name} | ${okNumber ? "right" : `WRONG ${x.sheetNumber}`} | ${okTitle ? "right" : `WRONG ${x.sheetTitle}`} | ${x.confidence.toFixed(2)} | ${x.ocr.pages[0].angle}`);
}
console.log(`numbers right ${numbers}/${fixtures.length}, titles right ${titles}/${fixtures.length}`);
console.log(wrong.length ? `wrong answers: ${wrong.join("; ")}` : "no wrong answers");

// ---- how fast ----
const s = await startStandin({ apiPort: 0, storagePort: 0, storageScheme: "http", storageHost: "127.0.0.1" });
const sheet = DRAWINGS[0];
const cases = [
  { name: "vector sheet, tabloid, one page", bytes: drawingPdf(sheet), goalMs: 1000 },
  { name: "scanned sheet, A1 at 200 dpi", bytes: await scanPdf(drawingPdf({ ...sheet, paper: "a1" }), { dpi: 200 }), goalMs: 10_000 },
];
let missed = 0;
try {
  for (const c of cases) {
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      const id = await uploadPdf(s, `bench-${i}.pdf`, c.bytes, { read: false });
      const last = await untilFinal(s, id);
      times.push(performance.now() - t0);
      if (last.sheet_number !== sheet.number || last.sheet_title !== sheet.expectedTitle) {
        throw new Error(`${c.name}: read ${last.sheet_number} / ${last.sheet_title}`);
      }
      s.reset();
    }
    times.sort((a, b) => a - b);
    const median = times[Math.floor(times.length / 2)];
    const ok = times.at(-1) <= c.goalMs;
    if (!ok) missed++;
    console.log(
      `${c.name} (${(c.bytes.length / 1024).toFixed(0)} KiB): median ${median.toFixed(0)} ms, ` +
        `min ${times[0].toFixed(0)} ms, max ${times.at(-1).toFixed(0)} ms over ${runs} runs; ` +
        `goal ${c.goalMs} ms: ${ok ? "met" : "MISSED"} (max/goal ${(times.at(-1) / c.goalMs).toFixed(2)})`,
    );
  }
  // Status answers while scans are being read (the app polls every 1500 ms; goal 100 ms).
  const scanBytes = cases[1].bytes;
  const ids = [];
  for (let i = 0; i < 6; i++) ids.push(await uploadPdf(s, `busy-${i}.pdf`, scanBytes, { read: false }));
  const answers = [];
  for (let i = 0; i < 20; i++) {
    const t0 = performance.now();
    await apiCall(s.apiBase, "POST", "/documents/status", { ids });
    answers.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 100));
  }
  answers.sort((a, b) => a - b);
  const stillReading = ids.filter((id) => s.documents.get(id).extracting).length;
  console.log(
    `status answers while 6 scans are read: median ${answers[10].toFixed(1)} ms, max ${answers.at(-1).toFixed(1)} ms over 20 answers ` +
      `(${stillReading} scans still being read at the end); goal 100 ms: ${answers.at(-1) <= 100 ? "met" : "MISSED"}`,
  );
  if (answers.at(-1) > 100) missed++;
  console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
} finally {
  await s.close();
}
process.exitCode = missed ? 1 : 0;
