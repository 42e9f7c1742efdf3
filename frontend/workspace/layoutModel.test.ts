import { describe, expect, it } from "vitest";
import { draggedTopHeight, grownTopHeight, railOpenedTopHeight, topRowLimit } from "./layoutModel";

describe("split-area heights", () => {
  it.each([
    { name: "follows the pointer", start: 260, dy: 40, limit: 600, want: 300 },
    { name: "stops at 140 at the top", start: 260, dy: -500, limit: 600, want: 140 },
    { name: "stops at the limit at the bottom", start: 260, dy: 900, limit: 600, want: 600 },
    { name: "allows 160 even when the area is shorter", start: 150, dy: 100, limit: 90, want: 160 },
  ])("divider drag $name", ({ start, dy, limit, want }) => {
    expect(draggedTopHeight(start, 100, 100 + dy, limit)).toBe(want);
  });

  it("uses the split area's height − 200, or the window's − 320 without it", () => {
    expect(topRowLimit(700, 1000)).toBe(500);
    expect(topRowLimit(null, 1000)).toBe(680);
  });

  it.each([
    { top: 300, delta: 50, limit: 500, want: 350 },
    { top: 480, delta: 50, limit: 500, want: 500 },
    { top: 600, delta: 50, limit: 500, want: 600 },
  ])("growing $top by $delta under limit $limit gives $want", ({ top, delta, limit, want }) => {
    expect(grownTopHeight(top, delta, limit)).toBe(want);
  });

  it("opens the rail at 360 at least", () => {
    expect(railOpenedTopHeight(200)).toBe(360);
    expect(railOpenedTopHeight(420)).toBe(420);
  });
});
