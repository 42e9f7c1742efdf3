// The stand-in reads uploads in the background: status answers at once with each
// document's own state, and scans get a searchable processed copy.
import { test, describe, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { startStandin } from "./server.mjs";
import { apiCall, pollUntilFinal, storageRequest, uploadPdf } from "./client.mjs";
import { DRAWINGS, drawingPdf, scanPdf } from "./fixtures/drawings.mjs";

const pdftotext = (bytes) => {
  const file = join(mkdtempSync(join(tmpdir(), "standin-copy-")), "copy.pdf");
  writeFileSync(file, bytes);
  return execFileSync("pdftotext", ["-enc", "UTF-8", file, "-"]).toString("utf8");
};

describe("reading in the background", () => {
  let s;
  before(async () => { s = await startStandin({ storageScheme: "http", storageHost: "127.0.0.1" }); });
  after(() => s.close());
  beforeEach(() => s.reset());

  test("a vector sheet completes while scans are still read, and every status answer comes at once", async () => {
    const sheet = DRAWINGS[0];
    const scan = await scanPdf(drawingPdf({ ...sheet, paper: "a1" }), { dpi: 200 });
    // Scans first, more of them than OCR runs at once, then the vector sheet.
    const scans = [];
    for (let i = 0; i < 5; i++) scans.push(await uploadPdf(s, `scan-${i}.pdf`, scan, { read: false }));
    const vector = await uploadPdf(s, "vector.pdf", drawingPdf(sheet), { read: false });
    const ids = [...scans, vector];
    let done = null;
    const slowest = [];
    while (!done) {
      const t0 = performance.now();
      const r = await apiCall(s.apiBase, "POST", "/documents/status", { ids });
      slowest.push(performance.now() - t0);
      assert.equal(r.status, 200);
      const byId = new Map(r.json.data.map((d) => [d.document_id, d]));
      assert.deepEqual([...byId.keys()], ids, "every document answers");
      const v = byId.get(vector);
      if (v.status === "completed" && v.extraction_method) done = { v, scans: scans.map((id) => byId.get(id)) };
      else await new Promise((r) => setTimeout(r, 20));
    }
    assert.deepEqual([done.v.sheet_number, done.v.sheet_title], [sheet.number, sheet.expectedTitle]);
    // The answer that completed the vector sheet still showed the scans being read.
    assert.ok(done.scans.some((d) => d.status === "processing"), JSON.stringify(done.scans));
    assert.ok(scans.some((id) => s.documents.get(id).extracting), "a scan is still being read");
    // An answer never waits for a reading; the bound is loose for a loaded machine.
    assert.ok(Math.max(...slowest) < 2000, `slowest status answer ${Math.max(...slowest).toFixed(0)} ms`);
    // GET of a document being read answers at once too, without OCR data yet.
    const reading = scans.find((id) => s.documents.get(id).extracting);
    if (reading) {
      const info = await apiCall(s.apiBase, "GET", `/documents/${reading}`);
      assert.deepEqual([info.status, info.json.status, info.json.ocr_data], [200, "processing", null]);
    }
    // The scans finish by themselves and read the same sheet.
    const last = (await pollUntilFinal(s.apiBase, scans[0])).at(-1);
    assert.deepEqual([last.status, last.sheet_number], ["completed", sheet.number]);
  });

  test("the processed copy of a scan carries the OCR text invisibly; a vector sheet's copy is its own bytes", async () => {
    const sheet = DRAWINGS[0];
    const vectorBytes = drawingPdf(sheet);
    const scanBytes = await scanPdf(vectorBytes, { dpi: 150 });
    assert.doesNotMatch(pdftotext(scanBytes), /A-101/, "the scan itself has no text");
    const copies = {};
    for (const [name, bytes] of [["vector", vectorBytes], ["scan", scanBytes]]) {
      const id = await uploadPdf(s, `${name}.pdf`, bytes);
      await pollUntilFinal(s.apiBase, id);
      const info = await apiCall(s.apiBase, "GET", `/documents/${id}`);
      const got = await storageRequest(info.json.download_url);
      assert.equal(got.status, 200, name);
      const original = await storageRequest(info.json.original_download_url);
      assert.deepEqual(original.body, bytes, `${name}: the original is served as uploaded`);
      copies[name] = got.body;
    }
    assert.deepEqual(copies.vector, vectorBytes);
    const text = pdftotext(copies.scan);
    assert.match(text, /A-101/);
    assert.match(text, /FIRST FLOOR PLAN/);
    // Invisible: the copy renders as the scan does.
    const render = (bytes) => {
      const dir = mkdtempSync(join(tmpdir(), "standin-render-"));
      writeFileSync(join(dir, "in.pdf"), bytes);
      execFileSync("pdftoppm", ["-r", "30", "-gray", "-singlefile", join(dir, "in.pdf"), join(dir, "out")]);
      return readFileSync(join(dir, "out.pgm"));
    };
    assert.deepEqual(render(copies.scan), render(scanBytes));
  });
});
