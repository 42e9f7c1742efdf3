import { describe, expect, it } from "vitest";
import { lineLook, polygonPoints, rotateOcrPoint } from "./ocrGeometry";
import { checkOcrResult, ocrPageFor } from "./ocrData";

const page = { width: 100, height: 200 };

describe("OCR geometry", () => {
  it.each([
    [0, [10, 20]],
    [90, [180, 10]],
    [180, [90, 180]],
    [270, [20, 90]],
    [-90, [20, 90]],
    [450, [180, 10]],
  ])("turns (10, 20) on a 100 × 200 page by %d° to %o", (r, p) => {
    expect(rotateOcrPoint(10, 20, 100, 200, r)).toEqual(p);
  });

  it("scales the turned point onto the page box (rotation 90 on a 400 × 200 box)", () => {
    const points = polygonPoints({ content: "x", polygon: [10, 20, 10, 20, 10, 20, 10, 20] }, page, 400, 200, 90);
    expect(points).toBe("360,20 360,20 360,20 360,20");
  });

  it.each([0, 90, 180, 270])("keeps every corner of the page on the box's corners at %d°", (r) => {
    const corners = { content: "page", polygon: [0, 0, 100, 0, 100, 200, 0, 200] };
    const quarter = r % 180 !== 0;
    const [bw, bh] = quarter ? [400, 200] : [200, 400];
    const pts = polygonPoints(corners, page, bw, bh, r)!.split(" ").map((p) => p.split(",").map(Number));
    for (const [x, y] of pts) {
      expect([0, bw]).toContain(x);
      expect([0, bh]).toContain(y);
    }
    expect(new Set(pts.map((p) => p.join(","))).size).toBe(4);
  });

  it("skips a polygon of fewer than 8 numbers", () => {
    expect(polygonPoints({ content: "x", polygon: [1, 2, 3, 4, 5, 6] }, page, 100, 200, 0)).toBeNull();
  });

  it("draws marked over hovered over neither", () => {
    expect(lineLook(true, true)).toEqual({ fillOpacity: 0.18, strokeWidth: 2.5, strokeOpacity: 1 });
    expect(lineLook(false, true)).toEqual({ fillOpacity: 0.1, strokeWidth: 2, strokeOpacity: 0.9 });
    expect(lineLook(false, false)).toEqual({ fillOpacity: 0, strokeWidth: 1.5, strokeOpacity: 0.4 });
  });
});

describe("OCR data at the boundary", () => {
  it("drops bad pages, keeps bad lines' places with nothing to draw", () => {
    const checked = checkOcrResult({
      pages: [
        { pageNumber: 1, width: 100, height: 200, angle: 0, lines: [{ content: "A", polygon: [0, 0, 1, 0, 1, 1, 0, 1] }, null, { content: "B", polygon: "x" }, { content: 5 }] },
        { pageNumber: "2", width: 100, height: 200, lines: [] },
        { pageNumber: 3, width: 0, height: 200, lines: [] },
        null,
        { pageNumber: 4, width: 10, height: 20 },
      ],
    });
    expect(checked!.pages.map((p) => p.pageNumber)).toEqual([1, 4]);
    expect(checked!.pages[0].lines).toEqual([
      { content: "A", polygon: [0, 0, 1, 0, 1, 1, 0, 1] },
      { content: "", polygon: [] },
      { content: "B", polygon: [] },
      { content: "", polygon: [] },
    ]);
    expect(checked!.pages[1]).toEqual({ pageNumber: 4, width: 10, height: 20, angle: 0, lines: [] });
  });
  it.each([null, undefined, "text", 3, {}, { pages: "x" }])("has no result for %j", (raw) => {
    expect(checkOcrResult(raw)).toBeNull();
  });
  it("finds the page by its number", () => {
    const r = checkOcrResult({ pages: [{ pageNumber: 2, width: 1, height: 1, lines: [] }] });
    expect(ocrPageFor(r, 2)?.pageNumber).toBe(2);
    expect(ocrPageFor(r, 1)).toBeNull();
    expect(ocrPageFor(null, 1)).toBeNull();
  });
});
