import { PDFDocument } from "pdf-lib";
import { describe, expect, it } from "vitest";
import { warmUpPdf } from "./pdfjsWarmUp";

describe("the warm-up sheet", () => {
  it("is a one-page PDF whose cross-reference table points at each object", async () => {
    const bytes = warmUpPdf();
    const text = new TextDecoder().decode(bytes);
    const table = /xref\n0 (\d+)\n0000000000 65535 f \n((?:\d{10} 00000 n \n)+)/.exec(text);
    expect(table).not.toBeNull();
    const offsets = table![2].trim().split("\n").map((line) => Number(line.slice(0, 10)));
    expect(offsets).toHaveLength(Number(table![1]) - 1);
    offsets.forEach((offset, i) => expect(text.startsWith(`${i + 1} 0 obj`, offset)).toBe(true));
    expect(Number(/startxref\n(\d+)/.exec(text)![1])).toBe(text.indexOf("xref\n"));
    const doc = await PDFDocument.load(bytes);
    expect(doc.getPageCount()).toBe(1);
  });
});
