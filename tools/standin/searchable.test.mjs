import { test } from "node:test";
import assert from "node:assert/strict";
import { extractPdf } from "./extract.mjs";
import { searchableCopy } from "./searchable.mjs";
import { polygonDirection } from "./direction.mjs";
import { buildPdf } from "./fixtures/make-pdf.mjs";
import { DRAWINGS, drawingPage } from "./fixtures/drawings.mjs";

const box = (p) => [Math.min(p[0], p[4]), Math.min(p[1], p[5]), Math.max(p[0], p[4]), Math.max(p[1], p[5])];

test("the invisible text lands where the OCR saw it, on every /Rotate and reading direction", async () => {
  const d = DRAWINGS.find((x) => x.file === "title-strip-archd.pdf"); // upright text and a strip read bottom to top
  for (const rotate of [0, 90, 180, 270]) {
    const page = { ...drawingPage(d), rotate, upright: true };
    // The lines a reader saw on the drawing, laid over an empty page of the same shape.
    const seen = (await extractPdf(buildPdf({ pages: [page] }))).ocr.pages[0];
    const copy = await searchableCopy(buildPdf({ pages: [{ ...page, lines: [], rules: [] }] }), [seen]);
    const read = (await extractPdf(copy)).ocr.pages[0];
    for (const text of [d.number, d.expectedTitle, "GENERAL NOTES", "MARLOW ARCHITECTS"]) {
      const want = seen.lines.find((l) => l.content === text);
      const got = read.lines.find((l) => l.content === text);
      assert.ok(want && got, `/Rotate ${rotate}: ${text} in ${JSON.stringify(read.lines.map((l) => l.content))}`);
      const [a, b] = [box(want.polygon), box(got.polygon)];
      const size = Math.min(a[2] - a[0], a[3] - a[1]);
      assert.ok(a.every((v, i) => Math.abs(v - b[i]) < Math.max(4, size)), `/Rotate ${rotate}: ${text} at ${b}, seen at ${a}`);
      assert.equal(polygonDirection(got.polygon), polygonDirection(want.polygon), `/Rotate ${rotate}: ${text} reads the same way`);
    }
    assert.deepEqual([read.angle, read.width, read.height], [seen.angle, seen.width, seen.height], `/Rotate ${rotate}`);
  }
});
