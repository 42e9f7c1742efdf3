import { test } from "node:test";
import assert from "node:assert/strict";
import { extractPdf } from "./extract.mjs";
import { buildPdf, sheetPage } from "./fixtures/make-pdf.mjs";

test("title-block fields from real PDFs", async () => {
  const cases = [
    { label: "plain sheet", page: sheetPage(), number: "A-101", title: "FIRST FLOOR PLAN" },
    { label: "escaped characters and a decimal number", page: sheetPage({ sheetNumber: "C-2.1", sheetTitle: "SITE & UTILITY PLAN (PHASE 1)" }), number: "C-2.1", title: "SITE & UTILITY PLAN (PHASE 1)" },
    { label: "number inside a longer line", page: sheetPage({ sheetNumber: "SHEET E101", sheetTitle: "LIGHTING PLAN" }), number: "E101", title: "LIGHTING PLAN" },
    { label: "no title block", page: sheetPage({ sheetNumber: null, sheetTitle: null, project: "Harbor View Clinic" }), number: null, title: null },
    { label: "rotated 180", page: sheetPage({ sheetNumber: "M-401", sheetTitle: "MECHANICAL DETAILS", rotate: 180 }), number: "M-401", title: "MECHANICAL DETAILS" },
    { label: "text only outside the corner", page: { lines: [{ text: "G-001", x: 60, y: 700 }, { text: "COVER SHEET", x: 60, y: 680 }] }, number: "G-001", title: "COVER SHEET" },
  ];
  for (const c of cases) {
    const x = await extractPdf(buildPdf({ pages: [c.page] }));
    assert.deepEqual([x.sheetNumber, x.sheetTitle], [c.number, c.title], c.label);
    assert.equal(x.pages, 1, c.label);
  }
});

test("lines carry their text and boxes in page units, pages their size and angle", async () => {
  const x = await extractPdf(buildPdf({ pages: [sheetPage({ sheetTitle: "SITE & UTILITY PLAN" }), sheetPage({ rotate: 270 }), { lines: [] }] }));
  assert.deepEqual(x.ocr.pages.map((p) => [p.pageNumber, p.width, p.height, p.angle]), [[1, 1224, 792, 0], [2, 792, 1224, -90], [3, 1224, 792, 0]]);
  assert.deepEqual(x.ocr.pages[2].lines, []);
  const title = x.ocr.pages[0].lines.find((l) => l.content === "SITE & UTILITY PLAN");
  assert.ok(title, JSON.stringify(x.ocr.pages[0].lines.map((l) => l.content)));
  const [x1, y1, x2, , , y2] = title.polygon;
  // Drawn at x=960, baseline y=96 from the bottom, 14 pt.
  assert.ok(Math.abs(x1 - 960) < 1 && x2 > x1 && y1 < 792 - 96 && y2 > 792 - 96 - 2, String(title.polygon));
  for (const p of x.ocr.pages) {
    for (const l of p.lines) {
      assert.equal(l.polygon.length, 8);
      assert.ok(l.polygon.every((n, i) => n >= 0 && n <= (i % 2 ? p.height : p.width)), `${p.pageNumber}: ${l.content} ${l.polygon}`);
    }
  }
});

test("bytes that are no PDF are refused", async () => {
  await assert.rejects(extractPdf(Buffer.from("%PDF-1.4\nnot really\n")), /pdfinfo failed|pdftotext failed/);
});

import { readFileSync } from "node:fs";
import { DRAWINGS, PAPER, drawingPage, drawingPdf, scanPdf } from "./fixtures/drawings.mjs";

const here = new URL("./fixtures/drawings/", import.meta.url);

test("drawing sheets: the number and title of each title-block layout, paper size and rotation", async () => {
  for (const d of DRAWINGS) {
    const committed = readFileSync(new URL(d.file, here));
    assert.deepEqual(committed, drawingPdf(d), `${d.file} is what drawings.mjs writes (run node tools/standin/fixtures/drawings.mjs)`);
    const x = await extractPdf(committed);
    assert.deepEqual([x.sheetNumber, x.sheetTitle], [d.number, d.expectedTitle], d.file);
    const page = x.ocr.pages[0];
    const { width, height } = PAPER[d.paper];
    assert.deepEqual([page.width, page.height, page.angle], d.rotate ? [height, width, d.rotate] : [width, height, 0], d.file);
    assert.equal(x.scanned, false);
  }
});

test("image-only scans are read with Tesseract: fields and line boxes like a text layer", async () => {
  for (const d of DRAWINGS.filter((d) => d.paper === "tabloid" || d.paper === "a3")) {
    const x = await extractPdf(await scanPdf(drawingPdf(d), { dpi: 150 }));
    assert.equal(x.scanned, true, d.file);
    assert.deepEqual([x.sheetNumber, x.sheetTitle], [d.number, d.expectedTitle], `scan of ${d.file}`);
    const page = x.ocr.pages[0];
    assert.deepEqual([page.width, page.height], [PAPER[d.paper].width, PAPER[d.paper].height]);
    const number = page.lines.find((l) => l.content.includes(d.number));
    assert.ok(number, JSON.stringify(page.lines.map((l) => l.content)));
    // The number is drawn in the lower-right corner of the sheet.
    const [x1, y1, x2, , , y2] = number.polygon;
    assert.ok(x1 > page.width * 0.7 && x2 <= page.width && y1 > page.height * 0.85 && y2 <= page.height, String(number.polygon));
  }
  // The committed scan reads the same.
  const committed = await extractPdf(readFileSync(new URL("scan-label-left-tabloid.pdf", here)));
  assert.deepEqual([committed.sheetNumber, committed.sheetTitle, committed.scanned], ["A-101", "FIRST FLOOR PLAN", true]);
});

test("a scan with nothing readable completes without fields and says why", async () => {
  const blank = await scanPdf(buildPdf({ pages: [{ lines: [], rules: [[24, 24, 1200, 24, 2], [24, 24, 24, 768, 2]] }] }), { dpi: 100 });
  const x = await extractPdf(blank);
  assert.deepEqual([x.sheetNumber, x.sheetTitle, x.scanned], [null, null, true]);
  assert.match(x.note, /No text could be read on the scanned page/);
  const plain = await extractPdf(buildPdf({ pages: [{ lines: [{ text: "General notes only", x: 60, y: 700 }] }] }));
  assert.match(plain.note, /No sheet number or title was found/);
});

test("a set: its page count, the first sheet's fields, every line with its page number", async () => {
  const set = buildPdf({ pages: [sheetPage({ sheetNumber: "A-100", sheetTitle: "COVER SHEET" }), sheetPage({ sheetNumber: "A-102" }), { lines: [] }] });
  const x = await extractPdf(set);
  assert.equal(x.pages, 3);
  assert.deepEqual([x.sheetNumber, x.sheetTitle], ["A-100", "COVER SHEET"]);
  for (const p of x.ocr.pages) for (const l of p.lines) assert.equal(l.pageNumber, p.pageNumber);
  assert.ok(x.ocr.pages[1].lines.some((l) => l.content === "A-102"));
  // A scanned set: every page is read.
  const scanned = await scanPdf(buildPdf({ pages: [drawingPage(DRAWINGS[3]), drawingPage({ ...DRAWINGS[3], number: "S-302" })] }), { dpi: 150 });
  const y = await extractPdf(scanned);
  assert.deepEqual([y.pages, y.sheetNumber], [2, "S-301"]);
  assert.ok(y.ocr.pages[1].lines.some((l) => /S ?- ?302/.test(l.content) && l.pageNumber === 2), JSON.stringify(y.ocr.pages[1].lines.map((l) => l.content)));
});
