import { test } from "node:test";
import assert from "node:assert/strict";
import { extractPdf } from "./extract.mjs";
import { polygonDirection } from "./direction.mjs";
import { readFileSync } from "node:fs";
import { buildPdf, sheetPage } from "./fixtures/make-pdf.mjs";
import { DRAWINGS, PAPER, drawingPage, drawingPdf, scanPdf } from "./fixtures/drawings.mjs";

test("title-block fields from real PDFs, and how sure the reading is", async () => {
  const cases = [
    { label: "plain sheet", page: sheetPage(), number: "A-101", title: "FIRST FLOOR PLAN", confidence: 0.93 },
    { label: "escaped characters and a decimal number", page: sheetPage({ sheetNumber: "C-2.1", sheetTitle: "SITE & UTILITY PLAN (PHASE 1)" }), number: "C-2.1", title: "SITE & UTILITY PLAN (PHASE 1)", confidence: 0.93 },
    { label: "number inside a longer line", page: sheetPage({ sheetNumber: "SHEET E101", sheetTitle: "LIGHTING PLAN" }), number: "E101", title: "LIGHTING PLAN", confidence: 0.93 },
    { label: "no title block", page: sheetPage({ sheetNumber: null, sheetTitle: null, project: "Harbor View Clinic" }), number: null, title: null, confidence: 0.1 },
    { label: "a labelled number, the title guessed from its place", page: sheetPage({ sheetNumber: "A-102", sheetTitle: null }), number: "A-102", title: "Harbor View Clinic", confidence: 0.55 },
    { label: "text only outside the corner, no labels", page: { lines: [{ text: "G-001", x: 60, y: 700, size: 24 }, { text: "COVER SHEET", x: 60, y: 680 }, { text: "General notes apply.", x: 400, y: 400 }] }, number: "G-001", title: "COVER SHEET", confidence: 0.55 },
  ];
  for (const c of cases) {
    const x = await extractPdf(buildPdf({ pages: [c.page] }));
    assert.deepEqual([x.sheetNumber, x.sheetTitle, x.confidence], [c.number, c.title, c.confidence], c.label);
    assert.equal(x.pages, 1, c.label);
  }
});

test("the angle is the text's orientation as displayed, whatever the page's /Rotate", async () => {
  const d = DRAWINGS[0];
  const cases = [
    // Plotted sets turn the drawing against /Rotate: they read upright in any viewer.
    ...[0, 90, 180, 270].map((rotate) => ({ label: `upright, /Rotate ${rotate}`, page: { ...drawingPage(d), rotate, upright: true }, angle: 0 })),
    // Drawn upright in the page's own box and turned by /Rotate: the text lies turned on screen.
    { label: "turned by /Rotate 90", page: { ...drawingPage(d), rotate: 90 }, angle: 90 },
    { label: "turned by /Rotate 180", page: { ...drawingPage(d), rotate: 180 }, angle: 180 },
    { label: "turned by /Rotate 270", page: { ...drawingPage(d), rotate: 270 }, angle: -90 },
    // No /Rotate, every line drawn reading top to bottom.
    { label: "text drawn at 90 degrees", page: { ...drawingPage(d), lines: drawingPage(d).lines.map((l) => ({ ...l, rotate: -90, x: l.y + 40, y: 800 - l.x * 0.6 })) }, angle: 90, fields: false },
  ];
  for (const c of cases) {
    const x = await extractPdf(buildPdf({ pages: [c.page] }));
    const page = x.ocr.pages[0];
    assert.equal(page.angle, c.angle, c.label);
    const turned = c.angle === 90 || c.angle === -90;
    assert.deepEqual([page.width, page.height], (c.page.rotate ?? 0) % 180 && !c.page.upright ? [792, 1224] : [1224, 792], c.label);
    if (c.fields !== false) assert.deepEqual([x.sheetNumber, x.sheetTitle, x.confidence], [d.number, d.expectedTitle, 0.93], c.label);
    // The number's polygon starts at its text's top-left corner: on screen, a corner of its box.
    const number = page.lines.find((l) => l.content === d.number);
    const [x0, y0, x1, y1] = number.polygon;
    const run = c.angle === 0 ? x1 > x0 : c.angle === 180 ? x1 < x0 : c.angle === 90 ? y1 > y0 : y1 < y0;
    assert.ok(run && (turned ? x0 === x1 : y0 === y1), `${c.label}: ${number.polygon}`);
  }
  const committed = await extractPdf(readFileSync(new URL("./fixtures/sheets-rotated.pdf", import.meta.url)));
  assert.deepEqual(committed.ocr.pages.map((p) => p.angle), [90, 0], "sheets-rotated.pdf: the first page lies turned");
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


const here = new URL("./fixtures/drawings/", import.meta.url);

test("drawing sheets: the number, title and confidence of each title-block layout, paper size and language", async () => {
  for (const d of DRAWINGS) {
    const committed = readFileSync(new URL(d.file, here));
    assert.deepEqual(committed, drawingPdf(d), `${d.file} is what drawings.mjs writes (run node tools/standin/fixtures/drawings.mjs)`);
    const x = await extractPdf(committed);
    assert.deepEqual([x.sheetNumber, x.sheetTitle], [d.number, d.expectedTitle], d.file);
    assert.ok(d.guessed ? x.confidence < 0.8 : x.confidence >= 0.8, `${d.file}: confidence ${x.confidence}`);
    const page = x.ocr.pages[0];
    const { width, height } = PAPER[d.paper];
    // Displayed size: a sheet plotted with /Rotate shows as laid out.
    assert.deepEqual([page.width, page.height, page.angle], [width, height, 0], d.file);
    assert.equal(x.scanned, Boolean(d.scanned), d.file);
  }
});

test("image-only scans are read with Tesseract: fields and line boxes like a text layer", async () => {
  for (const d of DRAWINGS.filter((d) => d.file === "label-left-tabloid.pdf" || d.file === "revisions-a3.pdf")) {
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

test("a scan or a stroke plot lying turned reports the angle its text layer would", async () => {
  // Drawn upright in the page's box and shown turned by /Rotate: a scan of it is a picture
  // that lies turned; the stroke plot has no text layer of its own and is read as it shows.
  const sheets = [
    { label: "scan", d: DRAWINGS.find((d) => d.file === "label-left-tabloid.pdf"), scan: true },
    { label: "stroke plot", d: DRAWINGS.find((d) => d.file === "strokes-engineering-a3.pdf"), scan: false },
  ];
  // Where the sheet's top-left corner ("GENERAL NOTES") lies on screen for each turn.
  const turns = [
    { rotate: 90, angle: 90, corner: "top-right" },
    { rotate: 180, angle: 180, corner: "bottom-right" },
    { rotate: 270, angle: -90, corner: "bottom-left" },
  ];
  const cases = sheets.flatMap((s) => turns.map((t) => ({ ...s, ...t, label: `${s.label} turned ${t.rotate}` })));
  await Promise.all(cases.map(async (c) => {
    const turned = buildPdf({ pages: [{ ...drawingPage(c.d), rotate: c.rotate }] });
    const textLayer = c.scan ? (await extractPdf(turned)).ocr.pages[0].angle : c.angle;
    const x = await extractPdf(c.scan ? await scanPdf(turned, { dpi: 150 }) : turned);
    assert.equal(x.scanned, true, c.label);
    const page = x.ocr.pages[0];
    assert.deepEqual([page.angle, textLayer], [c.angle, c.angle], c.label);
    const notes = page.lines.find((l) => /GENERAL NOTES/i.test(l.content));
    assert.ok(notes, `${c.label}: ${JSON.stringify(page.lines.map((l) => l.content))}`);
    assert.equal(polygonDirection(notes.polygon), c.angle, `${c.label}: the line runs the way its text reads`);
    const [cx, cy] = [0, 1].map((k) => notes.polygon.filter((_, i) => i % 2 === k).reduce((a, b) => a + b) / 4);
    const corner = `${cy < page.height / 2 ? "top" : "bottom"}-${cx < page.width / 2 ? "left" : "right"}`;
    assert.equal(corner, c.corner, `${c.label}: the line lies where the picture shows it`);
  }));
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
