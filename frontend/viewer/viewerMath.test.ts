import { describe, expect, it } from "vitest";
import { renderSize, renderingRotation } from "./renderScale";
import { isTooLargeToPreview } from "./previewGuard";
import {
  centringOffset,
  clampZoom,
  fitPageZoom,
  fitWidthZoom,
  focusOffset,
  marqueeFactor,
  sliderToZoom,
  wheelZoom,
  zoomChanged,
  zoomLabel,
  zoomToSlider,
} from "./zoomMath";
import { captureAxis, captureScrollSnapshot, restoreAxis } from "./scrollSnapshot";
import { cleanPageText, committedPage } from "./pageInput";

const latin1 = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0));

describe("render size", () => {
  it("caps the longer side at 4,096 device pixels and keeps the aspect", () => {
    // 24 × 36 in sheet at zoom 2, dpr 1.5: scale 3 would be 7,776 px long.
    const s = renderSize({ width: 1728, height: 2592 }, 2, 1.5);
    expect([s.width, s.height]).toEqual([2731, 4096]);
    expect(s.scale).toBeCloseTo(4096 / 2592, 10);
  });
  it.each([
    [{ width: 612, height: 792 }, 1, 1, [612, 792]],
    [{ width: 612, height: 792 }, 2, 2, [2448, 3168]],
    [{ width: 612, height: 792 }, 1, 0, [612, 792]],
    [{ width: 612, height: 792 }, 1, undefined, [612, 792]],
    [{ width: 3370, height: 2384 }, 4, 1, [4096, 2898]],
  ] as const)("%o at zoom %d, dpr %s", (base, zoom, dpr, size) => {
    const s = renderSize(base, zoom, dpr);
    expect([s.width, s.height]).toEqual(size);
  });
  it.each([
    [90, 270, 0],
    [0, 90, 90],
    [270, 180, 90],
    [180, 180, 0],
  ])("page /Rotate %d with user rotation %d renders at %d", (page, user, r) => {
    expect(renderingRotation(page, user)).toBe(r);
  });
});

describe("large-image guard", () => {
  it.each([
    ["<< /Width 20000 /Height 15000 >>", true],
    ["<< /Width 25000 /Height 10000 >>", false],
    ["<< /Width\n25001\r/Height  10000 >>", true],
    // The maxima come from different objects.
    ["<< /Width 25000 /Height 10 >> << /Width 10 /Height 10001 >>", true],
    ["<< /Width 99999 >>", false],
    ["<< /Width/Height 99999 >>", false],
    ["", false],
  ])("%j → %s", (text, large) => {
    expect(isTooLargeToPreview(latin1(text))).toBe(large);
  });
  it("reads only the first 8,000,000 bytes", () => {
    const tail = latin1("/Width 20000 /Height 15000");
    const late = new Uint8Array(8_000_000 + tail.length);
    late.set(tail, 8_000_000);
    expect(isTooLargeToPreview(late)).toBe(false);
    const early = new Uint8Array(8_000_000 + 10);
    early.set(tail, 8_000_000 - tail.length);
    expect(isTooLargeToPreview(early)).toBe(true);
  });
});

describe("zoom, slider and label", () => {
  it("maps the slider logarithmically", () => {
    expect(zoomToSlider(1)).toBe(43);
    expect(sliderToZoom(43)).toBeCloseTo(0.976, 3);
    expect(sliderToZoom(0)).toBeCloseTo(0.1, 10);
    expect(sliderToZoom(100)).toBeCloseTo(20, 10);
    expect(sliderToZoom(50.25) / sliderToZoom(50)).toBeCloseTo(1.0133, 4);
    expect(zoomToSlider(500)).toBe(100);
    expect(zoomToSlider(0.01)).toBe(0);
  });
  it("labels the zoom, or the slider preview while there is one", () => {
    expect(zoomLabel(1, null)).toBe("100%");
    expect(zoomLabel(20, null)).toBe("2000%");
    expect(zoomLabel(1, 100)).toBe("2000%");
  });
  it("clamps to 0.1 … 20", () => {
    expect([clampZoom(0.01), clampZoom(3), clampZoom(25 * 1.25)]).toEqual([0.1, 3, 20]);
  });
  it.each([
    [100, Math.exp(-0.06)],
    [-100, Math.exp(0.06)],
    [10, Math.exp(-0.015)],
    [-40, Math.exp(0.06)],
  ])("a wheel delta of %d multiplies the zoom by %f", (delta, factor) => {
    expect(wheelZoom(1, delta)).toBeCloseTo(factor, 10);
  });
  it("commits only changes of 0.5 % or more", () => {
    expect(zoomChanged(20, 20)).toBe(false);
    expect(zoomChanged(1, 1.004)).toBe(false);
    expect(zoomChanged(1, 1.006)).toBe(true);
    expect(zoomChanged(1, 0.99)).toBe(true);
  });
  it("fits width and page less 24 px", () => {
    expect(fitWidthZoom(1248, 1224)).toBeCloseTo(1, 10);
    expect(fitPageZoom(1248, 420, { width: 1224, height: 792 })).toBeCloseTo(0.5, 10);
  });
});

describe("placement offsets", () => {
  it("centres a page smaller than the viewport", () => {
    expect(centringOffset(400, 1000)).toBe(300);
    expect(focusOffset(400, 1000, 0.9, 10)).toBe(300);
  });
  it("keeps the focus fraction under the focus point, within the content's edges", () => {
    // Content point 0.5 of 2000 px under viewport point 300: the content starts 700 px left.
    expect(focusOffset(2000, 1000, 0.5, 300)).toBe(-700);
    // Near the start the content cannot start right of the viewport's edge.
    expect(focusOffset(2000, 1000, 0.05, 300)).toBe(-0);
    // Near the end it cannot leave a gap after its end.
    expect(focusOffset(2000, 1000, 1, 100)).toBe(-1000);
  });
});

describe("marquee", () => {
  it.each([
    [7, 300, 1000, 800, null],
    [300, 7, 1000, 800, null],
    [488, 388, 1000, 800, 2],
    [100, 388, 1000, 800, 2],
  ])("a %d × %d box in a %d × %d viewport zooms by %s", (w, h, vw, vh, factor) => {
    const f = marqueeFactor(w, h, vw, vh);
    if (factor === null) expect(f).toBeNull();
    else expect(f).toBeCloseTo(factor, 10);
  });
});

describe("scroll snapshot", () => {
  it.each([
    // content, client, scroll → mode, frac
    [1000, 1000, 0, "center", 0.5],
    [1000.4, 1000, 0, "center", 0.5],
    [2000, 1000, 40, "start", 0],
    [2000, 1000, 960, "end", 1],
    [2000, 1000, 500, "center", 0.5],
    [2000, 1000, 200, "center", 0.35],
  ] as const)("content %d in %d scrolled to %d is %s %f", (c, v, p, mode, frac) => {
    const a = captureAxis(c, v, p);
    expect(a.mode).toBe(mode);
    expect(a.frac).toBeCloseTo(frac, 10);
  });
  it("restores each mode on a content of another size", () => {
    expect(restoreAxis({ mode: "start", frac: 0 }, 3000, 1000)).toBe(0);
    expect(restoreAxis({ mode: "end", frac: 1 }, 3000, 1000)).toBe(2000);
    expect(restoreAxis({ mode: "center", frac: 0.5 }, 3000, 1000)).toBe(1000);
    expect(restoreAxis({ mode: "center", frac: 0.99 }, 3000, 1000)).toBe(2000);
    expect(restoreAxis({ mode: "end", frac: 1 }, 500, 1000)).toBe(0);
  });
  it("captures both axes at the zoom", () => {
    const snap = captureScrollSnapshot({ scrollLeft: 0, scrollTop: 960, clientWidth: 1500, clientHeight: 1000 }, 2, { width: 600, height: 1000 });
    expect(snap).toEqual({ scale: 2, x: { mode: "center", frac: 0.5 }, y: { mode: "end", frac: 1 } });
  });
});

describe("page box", () => {
  it.each([
    ["12a", "12"],
    ["123456", "1234"],
    ["-3", "3"],
    ["", ""],
  ])("typing %j keeps %j", (typed, kept) => {
    expect(cleanPageText(typed)).toBe(kept);
  });
  it.each([
    ["0", 5, 1],
    ["3", 5, 3],
    ["1234", 5, 5],
    ["", 5, null],
  ])("committing %j of %d pages goes to %s", (text, count, page) => {
    expect(committedPage(text, count)).toBe(page);
  });
});
