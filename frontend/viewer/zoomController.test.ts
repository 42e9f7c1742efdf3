import { describe, expect, it, vi } from "vitest";
import { ZoomController } from "./zoomController";
import { focusOffset } from "./zoomMath";

/** A viewport of 1000 × 800 px at client (0, 100) over a page of 1000 × 700 units. */
function setup(zoom = 1) {
  const viewport = {
    scrollLeft: 0,
    scrollTop: 0,
    clientWidth: 1000,
    clientHeight: 800,
    dataset: {} as Record<string, string>,
    getBoundingClientRect: () => ({ left: 0, top: 100, width: 1000, height: 800 }),
  };
  const pageBox = { style: { transform: "" } };
  let current = zoom;
  let now = 0;
  const commits: number[] = [];
  const zoomer = new ZoomController({
    viewport: () => viewport as unknown as HTMLElement,
    pageBox: () => pageBox as unknown as HTMLElement,
    pageSize: () => ({ width: 1000, height: 700 }),
    zoom: () => current,
    commitZoomState: (z) => {
      current = z;
      commits.push(z);
    },
    clearSliderPreview: vi.fn(),
    devicePixelRatio: () => 1,
    now: () => now,
  });
  return { viewport, pageBox, zoomer, commits, zoom: () => current, advance: (ms: number) => (now += ms) };
}

describe("zoom gestures", () => {
  it("keeps the content point under the focus while previewing and after the commit", () => {
    const t = setup(2);
    t.viewport.scrollLeft = 500;
    t.viewport.scrollTop = 300;
    // Content point under client (600, 500): x 1100 of 2000, y 700 of 1400.
    expect(t.zoomer.begin(600, 500)).toBe(true);
    expect(t.viewport.dataset.scrollbars).toBe("hidden");
    expect([t.viewport.scrollLeft, t.viewport.scrollTop]).toEqual([0, 0]);
    expect(t.pageBox.style.transform).toBe("translate(-500px, -300px) scale(1)");
    vi.useFakeTimers();
    t.zoomer.preview(4, 160);
    // At zoom 4 the point (0.55, 0.5) of the content lies under (600, 400) of the viewport.
    const x = focusOffset(4000, 1000, 0.55, 600);
    const y = focusOffset(2800, 800, 0.5, 400);
    expect(t.pageBox.style.transform).toBe(`translate(${x}px, ${y}px) scale(2)`);
    expect(t.commits).toEqual([]);
    vi.advanceTimersByTime(160);
    expect(t.commits).toEqual([4]);
    expect(t.pageBox.style.transform).toBe("");
    expect([t.viewport.scrollLeft, t.viewport.scrollTop]).toEqual([0.55 * 4000 - 600, 0.5 * 2800 - 400]);
    vi.advanceTimersByTime(250);
    expect(t.viewport.dataset.scrollbars).toBeUndefined();
    vi.useRealTimers();
  });

  it("does not re-render for a change under 0.5 %, but puts the scroll back", () => {
    const t = setup(20);
    t.viewport.scrollLeft = 7000;
    t.zoomer.zoomAroundCentre((z) => z * 1.25);
    expect(t.commits).toEqual([]);
    expect(t.zoom()).toBe(20);
    expect(t.viewport.scrollLeft).toBe(7000);
  });

  it("zooms a marquee half the viewport's size (less padding) by two and centres it", () => {
    const t = setup(1);
    expect(t.zoomer.marqueeZoom(100, 200, 100 + 488, 200 + 388)).toBe(true);
    expect(t.commits[0]).toBeCloseTo(2, 10);
    // The box's centre (viewport 344, 294; content 344, 244 below the 50 px centring) ends in the middle.
    expect(t.viewport.scrollLeft).toBeCloseTo(344 * 2 - 500, 6);
    expect(t.viewport.scrollTop).toBeCloseTo(244 * 2 - 400, 6);
  });

  it("ignores a marquee under 8 px", () => {
    const t = setup(1);
    expect(t.zoomer.marqueeZoom(100, 200, 107, 500)).toBe(false);
    expect(t.commits).toEqual([]);
  });

  it("freezes position capture, only ever later", () => {
    const t = setup();
    t.zoomer.freeze(1500);
    t.zoomer.freeze(300);
    t.advance(1000);
    expect(t.zoomer.frozen()).toBe(true);
    t.advance(600);
    expect(t.zoomer.frozen()).toBe(false);
  });
});
