// How long the stand-in takes from a PDF's upload to the completed answer with its
// fields: a one-page vector sheet (goal 1 s) and a scanned A1 sheet (goal 10 s).
// Each run: ticket, PUT, confirm, then status polls until the item is final.
import { performance } from "node:perf_hooks";
import { startStandin } from "../tools/standin/server.mjs";
import { uploadPdf, pollUntilFinal } from "../tools/standin/client.mjs";
import { DRAWINGS, drawingPdf, scanPdf } from "../tools/standin/fixtures/drawings.mjs";

const runs = Number(process.argv[2] ?? 5);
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
      const id = await uploadPdf(s, `bench-${i}.pdf`, c.bytes);
      const last = (await pollUntilFinal(s.apiBase, id)).at(-1);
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
} finally {
  await s.close();
}
process.exitCode = missed ? 1 : 0;
