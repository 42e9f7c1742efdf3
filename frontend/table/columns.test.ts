import { describe, expect, it } from "vitest";
import { makeSessionFile } from "../workflow/sessionTestKit";
import {
  FILE_TABLE_COLUMNS,
  computeColumnSizing,
  needsResize,
  nextSortDirection,
  sortTooltip,
  sortableColumn,
  sortedIds,
  type RememberedSort,
} from "./columns";
import { isFiltering, matchesFilter } from "./matchesFilter";

describe("column sizing", () => {
  it.each([
    // W, sheet title, output name
    [1344, 319, 407],
    [1088, 209, 262],
    [2225, 700, 900],
    [5000, 700, 900],
    // r = 1125
    [1743, 495, 630],
  ])("W = %i gives sheet title %i and output name %i", (w, title, output) => {
    const s = computeColumnSizing(w);
    expect([s.sheet_title.defaultWidth, s.output.defaultWidth]).toEqual([title, output]);
    expect(s.sheet_title.idealWidth).toBe(title);
    expect([s.sheet_title.minWidth, s.output.minWidth]).toEqual([170, 230]);
  });

  it.each([
    // Below 1088 px the formula's widths and the cells' padding (the 116 px slack) would be wider
    // than the table: the columns give way towards their minimums, the status keeps its width.
    [1038, { num: 42, file: 132, sheet_number: 134, sheet_title: 195, output: 249 }],
    // A 900 px window: every column at its minimum is still too wide; the title and the output
    // name give the rest, their minimums following.
    [880, { num: 40, file: 120, sheet_number: 106, sheet_title: 139, output: 191 }],
    // Nothing like room: the title and the output name stop at 80 px.
    [0, { num: 40, file: 120, sheet_number: 106, sheet_title: 80, output: 80 }],
  ])("W = %i: the columns give way so that the table fits", (w, want) => {
    const s = computeColumnSizing(w);
    const total = Object.values(s).reduce((sum, c) => sum + c.defaultWidth, 0);
    expect(total).toBeLessThanOrEqual(Math.max(w - 116, 594));
    expect(Object.fromEntries(Object.keys(want).map((id) => [id, s[id as keyof typeof s].defaultWidth]))).toEqual(want);
    expect([s.select, s.drag, s.status].map((c) => c.defaultWidth)).toEqual([36, 20, 112]);
    for (const c of Object.values(s)) expect([c.defaultWidth >= c.minWidth, c.idealWidth]).toEqual([true, c.defaultWidth]);
  });

  it("keeps the six fixed columns and the column order", () => {
    const s = computeColumnSizing(1344);
    const fixed = (["select", "drag", "num", "file", "sheet_number", "status"] as const).map((c) => s[c].defaultWidth);
    expect(fixed.reduce((a, b) => a + b, 0)).toBe(502);
    expect(FILE_TABLE_COLUMNS.map((c) => c.columnId)).toEqual(["select", "drag", "num", "file", "sheet_number", "sheet_title", "output", "status"]);
    expect(FILE_TABLE_COLUMNS.map((c) => c.header)).toEqual(["", "", "#", "Source File", "Sheet Number", "Sheet Title", "Output Name", "Status"]);
  });

  it.each([
    [0, 900, true],
    [900, 893, false],
    [900, 892, true],
    [900, 907, false],
    [900, 908, true],
  ])("last applied %i, new width %i: re-size %s", (last, width, expected) => {
    expect(needsResize(last, width)).toBe(expected);
  });
});

describe("header sort", () => {
  const values = ["A10", "", "a1", "A2", "  "];
  const files = values.map((v, i) => makeSessionFile({ id: `f${i}`, metadata: { sheet_number: v }, effective: { sheet_number: v } }));
  const column = sortableColumn("sheet_number")!;

  it("sorts naturally, ignores case, and keeps blank values last in list order both ways", () => {
    expect(sortedIds(files, column, "asc")).toEqual(["f2", "f3", "f0", "f1", "f4"]);
    expect(sortedIds(files, column, "desc")).toEqual(["f0", "f3", "f2", "f1", "f4"]);
  });

  it("sorts by the effective value and keeps ties in list order", () => {
    const ruled = [
      makeSessionFile({ id: "x", metadata: { sheet_number: "z" }, effective: { sheet_number: "B" } }),
      makeSessionFile({ id: "y", metadata: { sheet_number: "b" }, effective: { sheet_number: "b" } }),
      makeSessionFile({ id: "w", metadata: { sheet_number: "a" }, effective: { sheet_number: "A" } }),
    ];
    expect(sortedIds(ruled, column, "asc")).toEqual(["w", "x", "y"]);
    expect(sortedIds(ruled, column, "desc")).toEqual(["x", "y", "w"]);
  });

  it.each<[RememberedSort | null, string, string]>([
    [null, "asc", "Sort by sheet number (descending)"],
    [{ columnId: "sheet_number", dir: "asc" }, "desc", "Sort by sheet number"],
    [{ columnId: "sheet_number", dir: "desc" }, "asc", "Sort by sheet number (descending)"],
    [{ columnId: "file", dir: "asc" }, "asc", "Sort by sheet number (descending)"],
  ])("after %j the next sort is %s", (remembered, next, tooltipAfter) => {
    const dir = nextSortDirection(remembered, "sheet_number");
    expect(dir).toBe(next);
    expect(sortTooltip({ columnId: "sheet_number", dir }, column)).toBe(tooltipAfter);
  });

  it("names the columns in the tooltips", () => {
    expect(sortTooltip(null, sortableColumn("file")!)).toBe("Sort by file name");
    expect(sortTooltip(null, sortableColumn("sheet_title")!)).toBe("Sort by sheet title");
    expect(sortableColumn("output")).toBeUndefined();
  });
});

describe("matchesFilter", () => {
  const file = makeSessionFile({
    filename: "Scan_0042.PDF",
    metadata: { sheet_number: "a-101", sheet_title: "floor plan" },
    effective: { sheet_number: "A101", sheet_title: "Floor Plan" },
  });
  it.each([
    ["", true],
    ["   ", true],
    ["scan_00", true],
    [" 0042.pdf ", true],
    ["a101", true],
    ["a-101", false],
    ["FLOOR", true],
    ["plan x", false],
    ["scan*", false],
  ])("%j matches: %s", (q, expected) => {
    expect(matchesFilter(file, q)).toBe(expected);
  });

  it("only a non-blank query filters", () => {
    expect([isFiltering(""), isFiltering("  "), isFiltering(" a")]).toEqual([false, false, true]);
  });
});
