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
