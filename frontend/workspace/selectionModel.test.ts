import { describe, expect, it } from "vitest";
import { statusDisplay } from "../table/cellRules";
import { makeSessionFile } from "../workflow/sessionTestKit";
import { clampAnchor, neighbourIndex, nextFileToReview, pageTargets, prunedChecks, toggledAllChecks, toggledChecks } from "./selectionModel";

const ids = ["a", "b", "c", "d", "e", "f", "g", "h"];

describe("toggledChecks", () => {
  it.each([
    { name: "range from anchor 2 to 7 adds 2..7 and removes nothing", checked: ["a"], id: "h", index: 7, range: true, anchor: 2, want: ["a", "c", "d", "e", "f", "g", "h"] },
    { name: "range upwards from the anchor", checked: [], id: "b", index: 1, range: true, anchor: 4, want: ["b", "c", "d", "e"] },
    { name: "range never unchecks a checked row inside it", checked: ["d"], id: "e", index: 4, range: true, anchor: 3, want: ["d", "e"] },
    { name: "range without an anchor toggles only the row", checked: ["a"], id: "c", index: 2, range: true, anchor: null, want: ["a", "c"] },
    { name: "plain toggle removes a checked row", checked: ["a", "c"], id: "c", index: 2, range: false, anchor: 0, want: ["a"] },
    { name: "a stale anchor past the end is clamped to the last row", checked: [], id: "f", index: 5, range: true, anchor: 40, want: ["f", "g", "h"] },
  ])("$name", ({ checked, id, index, range, anchor, want }) => {
    expect([...toggledChecks(new Set(checked), ids, id, index, range, anchor)].sort()).toEqual(want);
  });
});

describe("toggledAllChecks", () => {
  it("unchecks exactly the given rows when all are checked, keeping other checks", () => {
    expect([...toggledAllChecks(new Set(["a", "b", "z"]), ["a", "b"])]).toEqual(["z"]);
  });
  it("checks all given rows when some are unchecked", () => {
    expect([...toggledAllChecks(new Set(["a", "z"]), ["a", "b"])].sort()).toEqual(["a", "b", "z"]);
  });
});

describe("prunedChecks and clampAnchor", () => {
  it("keeps the same set object when nothing left the list", () => {
    const checked = new Set(["a"]);
    expect(prunedChecks(checked, [{ id: "a" }, { id: "b" }])).toBe(checked);
  });
  it("drops ids of removed files", () => {
    expect([...prunedChecks(new Set(["a", "x"]), [{ id: "a" }])]).toEqual(["a"]);
  });
  it.each([
    [null, 5, null],
    [3, 5, 3],
    [7, 5, 4],
    [2, 0, null],
  ])("anchor %s in %s rows gives %s", (anchor, length, want) => {
    expect(clampAnchor(anchor, length)).toBe(want);
  });
});

describe("pageTargets", () => {
  const files = ["a", "b", "c"].map((id) => makeSessionFile({ id }));
  it("are the checked files in list order when any is checked", () => {
    expect(pageTargets(files, new Set(["c", "a"]), files[1]).map((f) => f.id)).toEqual(["a", "c"]);
  });
  it("are the viewed file without checks, else nothing", () => {
    expect(pageTargets(files, new Set(), files[1]).map((f) => f.id)).toEqual(["b"]);
    expect(pageTargets(files, new Set(), null)).toEqual([]);
  });
});

describe("nextFileToReview", () => {
  const review = (id: string) => makeSessionFile({ id, metadata: { sheet_number: "A1" }, auto_fields: ["sheet_number"] });
  const done = (id: string) => makeSessionFile({ id, metadata: { sheet_number: "A1" } });
  // The service found nothing on it: no values, none automatic; its row says "Review".
  const blank = (id: string) => makeSessionFile({ id, metadata: {}, auto_fields: [] });
  it("takes the first after the accepted one that needs review", () => {
    expect(nextFileToReview([review("a"), done("b"), review("c"), review("d")], "a")?.id).toBe("c");
  });
  it("wraps to the first from the top when none follows", () => {
    expect(nextFileToReview([done("a"), review("b"), done("c"), done("d")], "d")?.id).toBe("b");
  });
  it("visits a sheet the service found nothing on, also the last one", () => {
    expect(nextFileToReview([review("a"), blank("b"), review("c")], "a")?.id).toBe("b");
    expect(nextFileToReview([done("a"), review("b"), blank("c")], "b")?.id).toBe("c");
  });
  it("skips files that are not completed or not read yet, and answers null when none needs review", () => {
    const processing = makeSessionFile({ id: "p", status: "processing", auto_fields: ["sheet_number"] });
    const reading = makeSessionFile({ id: "r", extraction_method: null });
    expect(nextFileToReview([done("a"), processing, reading, done("c")], "a")).toBeNull();
  });
  it("visits exactly the files whose row pill says Review", () => {
    const files = [
      review("auto"),
      blank("blank"),
      makeSessionFile({ id: "spaces", metadata: { sheet_number: "  ", sheet_title: "" } }),
      done("done"),
      makeSessionFile({ id: "failed", status: "failed", metadata: {} }),
      makeSessionFile({ id: "uploading", status: "uploading", metadata: {} }),
      makeSessionFile({ id: "unknown", extraction_method: null, poll_error: "HTTP 500", metadata: {} }),
      makeSessionFile({ id: "verifying", processing_stage: "verifying", auto_fields: ["sheet_title"] }),
    ];
    const pill = files.filter((f) => {
      const shown = statusDisplay(f);
      return shown.layout === "pill" && shown.label === "Review";
    });
    const visited = new Set<string>();
    for (let at = files[3]; ; ) {
      const next = nextFileToReview(files, at.id);
      if (!next || visited.has(next.id)) break;
      visited.add(next.id);
      at = next;
    }
    expect([...visited].sort()).toEqual(pill.map((f) => f.id).sort());
    expect([...visited].sort()).toEqual(["auto", "blank", "spaces"]);
  });
});

describe("neighbourIndex", () => {
  it.each([
    [0, "next", 3, 1],
    [2, "next", 3, null],
    [0, "prev", 3, null],
    [-1, "next", 3, 0],
    [-1, "prev", 3, null],
    [-1, "next", 0, null],
  ] as const)("from %s going %s in %s rows gives %s", (at, dir, len, want) => {
    expect(neighbourIndex(at, dir, len)).toBe(want);
  });
});
