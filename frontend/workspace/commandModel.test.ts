import { describe, expect, it } from "vitest";
import { DEFAULT_RULE_SET } from "../workflow/dataRules";
import type { ExportResult, RenameResult } from "../workflow/fileRuns";
import { makeSessionFile } from "../workflow/sessionTestKit";
import * as cmd from "./commandModel";

const exp = (outcome: ExportResult["outcome"], error?: string): ExportResult => ({ fileId: "x", filename: "x", exportedPath: null, outcome, exportedRotation: null, error });
const ren = (outcome: RenameResult["outcome"], error?: string): RenameResult => ({ fileId: "x", filename: "x", newPath: null, outcome, error });

describe("toolbar labels", () => {
  it.each([
    [0, 10, "Export File", "Rename File"],
    [1, 10, "Export 1 File", "Rename 1 File"],
    [4, 10, "Export 4 Files", "Rename 4 Files"],
    [10, 10, "Export All", "Rename All"],
  ])("%i of %i checked reads %s / %s", (checked, total, exportText, renameText) => {
    expect(cmd.exportLabel(checked, total)).toBe(exportText);
    expect(cmd.renameLabel(checked, total)).toBe(renameText);
  });

  it.each([
    [1, 1, "1 file"],
    [5, 5, "5 files"],
    [0, 1, "0 of 1 files"],
    [2, 5, "2 of 5 files"],
  ])("count %i shown of %i reads %s", (shown, total, text) => {
    expect(cmd.fileCountLabel(shown, total)).toBe(text);
  });

  it.each([
    [true, true, "Auto: Rename · Export"],
    [true, false, "Auto: Rename"],
    [false, true, "Auto: Export"],
    [false, false, null],
  ])("auto mode rename=%s export=%s reads %s", (r, e, text) => {
    expect(cmd.autoModeLabel(r, e)).toBe(text);
  });

  it("remove counts checked rows, and the menu button names unseen notes", () => {
    expect(cmd.removeLabel(0)).toBe("Remove");
    expect(cmd.removeLabel(3)).toBe("Remove (3)");
    expect(cmd.menuButtonLabel(true)).toBe("Menu — new release notes");
    expect(cmd.menuButtonLabel(false)).toBe("Menu");
  });
});

describe("rename and export conditions", () => {
  const named = (name: string) => () => name;
  it.each([
    { name: "original carries its output name", patch: { local_path: "/d/A-101.pdf" }, want: false },
    { name: "a collision suffix still matches", patch: { local_path: "C:\\d\\A-101 (2).pdf" }, want: false },
    { name: "another name on disk", patch: { local_path: "/d/scan01.pdf" }, want: true },
    { name: "no original on disk", patch: { local_path: null }, want: false },
  ])("renameNeeded: $name", ({ patch, want }) => {
    expect(cmd.renameNeeded([makeSessionFile(patch)], named("A-101.pdf"))).toBe(want);
  });

  it.each([
    { name: "never exported", patch: {}, want: true },
    { name: "copy under its output name", patch: { exported_path: "/o/A-101.pdf" }, want: false },
    { name: "copy under an old name", patch: { exported_path: "/o/old.pdf" }, want: true },
    { name: "copy at another rotation", patch: { exported_path: "/o/A-101.pdf", rotation: 90, exported_rotation: 0 }, want: true },
    { name: "null rotations count as 0", patch: { exported_path: "/o/A-101.pdf", rotation: 0, exported_rotation: null }, want: false },
    { name: "not exportable", patch: { status: "processing" as const }, want: false },
  ])("exportNeeded: $name", ({ patch, want }) => {
    expect(cmd.exportNeeded([makeSessionFile(patch)], named("A-101.pdf"))).toBe(want);
  });

  it.each([
    { name: "a run is going on", p: { isRenaming: true }, want: true },
    { name: "Auto Rename is on", p: { autoRename: true }, want: true },
    { name: "nothing checked or viewed", p: { hasViewed: false }, want: true },
    { name: "the viewed original is missing", p: { originalMissing: true }, want: true },
    { name: "checked rows while the viewed original is missing", p: { originalMissing: true, checkedCount: 2 }, want: false },
    { name: "a viewed file", p: {}, want: false },
  ])("Rename is disabled when $name: $want", ({ p, want }) => {
    expect(cmd.renameDisabled({ isRenaming: false, autoRename: false, checkedCount: 0, hasViewed: true, originalMissing: false, ...p })).toBe(want);
  });

  it("the Off badge shows only for switched-off rules that would change something", () => {
    expect(cmd.rulesOff({ ...DEFAULT_RULE_SET, enabled: false })).toBe(false);
    const upper = { ...DEFAULT_RULE_SET, sheetTitle: { case: "upper" as const } };
    expect(cmd.rulesOff({ ...upper, enabled: false })).toBe(true);
    expect(cmd.rulesOff({ ...upper, enabled: true })).toBe(false);
    expect(cmd.rulesOff({ ...DEFAULT_RULE_SET, enabled: false, replacements: [{ id: "r", find: "x", replace: "", field: "both", regex: false }] })).toBe(true);
  });
});

describe("result toasts", () => {
  it.each([
    { outcomes: ["exported", "updated", "unchanged"], title: "Exported 2 files", intent: "success" },
    { outcomes: ["renamed"], title: "Exported 1 file", intent: "success" },
    { outcomes: ["unchanged", "unchanged"], title: "Copies already up to date", intent: "success" },
    { outcomes: [], title: "Copies already up to date", intent: "success" },
  ] as const)("export $outcomes gives $title", ({ outcomes, title, intent }) => {
    const t = cmd.exportResultToast(outcomes.map((o) => exp(o)), "/out");
    expect(t).toEqual({ intent, title, body: "/out", folder: "/out" });
  });

  it.each([
    { results: [exp("failed", "write failed: Read-only file system")], title: "Exported 0, 1 failed", body: "write failed: Read-only file system" },
    {
      results: [exp("exported"), exp("failed", "write failed: No space left on device"), exp("failed", "File name too long")],
      title: "Exported 1, 2 failed",
      body: "write failed: No space left on device",
    },
    { results: [exp("failed")], title: "Exported 0, 1 failed", body: "Export failed" },
  ])("export with failures gives $title with the first failure's reason", ({ results, title, body }) => {
    expect(cmd.exportResultToast(results, "/out")).toEqual({ intent: "error", title, body, folder: "/out" });
  });

  it.each([
    { results: [ren("unchanged"), ren("unchanged"), ren("unchanged")], want: { intent: "success", title: "0 renamed, 3 unchanged" } },
    { results: [ren("renamed"), ren("renamed"), ren("failed", "locked")], want: { intent: "error", title: "2 renamed, 1 failed", body: "locked" } },
    { results: [ren("renamed"), ren("unchanged"), ren("failed", "a"), ren("failed", "b")], want: { intent: "error", title: "1 renamed, 1 unchanged, 2 failed", body: "a" } },
  ])("rename gives $want.title", ({ results, want }) => {
    expect(cmd.renameResultToast(results)).toEqual(want);
  });

  it("counts automatic-run failures", () => {
    expect(cmd.autoFailureToast("rename", 1, "x").title).toBe("Auto-rename: 1 file failed");
    expect(cmd.autoFailureToast("export", 2, "x")).toEqual({ intent: "error", title: "Auto-export: 2 files failed", body: "x" });
  });
});

describe("release notes in the page", () => {
  const r = (version: string, feature = false) => ({ version, feature });
  it("the dialog shows the first unseen release, else the newest; the banner the first unseen feature", () => {
    const releases = [r("3", false), r("2", true), r("1", true)];
    expect(cmd.dialogRelease(releases, releases.slice(0, 2))?.version).toBe("3");
    expect(cmd.dialogRelease(releases, [])?.version).toBe("3");
    expect(cmd.dialogRelease([], [])).toBeNull();
    expect(cmd.featuredRelease(releases.slice(0, 2))?.version).toBe("2");
    expect(cmd.featuredRelease([r("3")])).toBeNull();
  });
});

describe("row menu", () => {
  const native = (p: string | null | undefined) => !!p && p.startsWith("/");
  const base = {
    files: [] as ReturnType<typeof makeSessionFile>[],
    autoRename: false,
    autoExport: false,
    isRenaming: false,
    isExporting: false,
    hasViewed: true,
    originalMissing: false,
    exportable: true,
    isNativePath: native,
  };

  it("on one of three checked rows acts on all three, without the single-file items", () => {
    const files = ["a", "b", "c"].map((id) => makeSessionFile({ id, auto_fields: ["sheet_number"], local_path: `/d/${id}.pdf` }));
    const m = cmd.rowMenuModel({ ...base, files, file: files[1], checked: new Set(["a", "b", "c"]), hasViewed: false });
    expect(m.targetIds.sort()).toEqual(["a", "b", "c"]);
    expect(m.showAccept).toBe(false);
    expect(m.single).toBe(false);
    expect(cmd.rowMenuLabel("Rename", 3)).toBe("Rename 3 files");
    expect(cmd.removeFromListLabel(3)).toBe("Remove 3 files from list");
    expect(m.renameEnabled).toBe(true);
  });

  it("on a single file offers Accept, retry of failed targets, reveal and open by its paths", () => {
    const file = makeSessionFile({ id: "a", auto_fields: ["sheet_title"], local_path: "/d/a.pdf" });
    const m = cmd.rowMenuModel({ ...base, files: [file], file, checked: new Set() });
    expect(m).toMatchObject({ targetIds: ["a"], showAccept: true, failedIds: [], single: true, canReveal: true, canOpen: true });
    const failed = makeSessionFile({ id: "b", status: "failed", local_path: "browser-file://1/b.pdf" });
    const mf = cmd.rowMenuModel({ ...base, files: [failed], file: failed, checked: new Set() });
    expect(mf).toMatchObject({ showAccept: false, failedIds: ["b"], canReveal: false, canOpen: false });
    expect(cmd.retryLabel(1)).toBe("Retry");
    expect(cmd.retryLabel(2)).toBe("Retry 2 files");
  });

  it("leaves out Rename and Export in their automatic modes and disables them while running", () => {
    const file = makeSessionFile({ id: "a" });
    const auto = cmd.rowMenuModel({ ...base, files: [file], file, checked: new Set(), autoRename: true, autoExport: true });
    expect([auto.showRename, auto.showExport]).toEqual([false, false]);
    const busy = cmd.rowMenuModel({ ...base, files: [file], file, checked: new Set(), isRenaming: true, isExporting: true });
    expect([busy.renameEnabled, busy.exportEnabled]).toEqual([false, false]);
  });

  it("reveals the exported copy when there is one, else the original", () => {
    expect(cmd.revealPath({ exported_path: "/o/A.pdf", local_path: "/d/a.pdf" }, native)).toBe("/o/A.pdf");
    expect(cmd.revealPath({ exported_path: null, local_path: "/d/a.pdf" }, native)).toBe("/d/a.pdf");
  });
});

describe("copy values", () => {
  it("trims the effective fields and copies the current file name", () => {
    const file = makeSessionFile({ filename: "001 A-101 - PLAN.pdf", original_filename: "scan01.pdf" });
    expect(cmd.copyValues(file, { sheet_number: "  A-101 ", sheet_title: " " }, "001 A-101 - PLAN.pdf")).toEqual({
      number: "A-101",
      title: "",
      outputName: "001 A-101 - PLAN.pdf",
      originalName: "001 A-101 - PLAN.pdf",
    });
    expect(cmd.copyValues(file, {}, null).outputName).toBe("001 A-101 - PLAN.pdf");
  });
});

describe("rename targets", () => {
  const files = [makeSessionFile({ id: "a", local_path: "/d/a.pdf" }), makeSessionFile({ id: "b" }), makeSessionFile({ id: "c", local_path: "/d/c.pdf" })];
  it.each([
    { mode: "all", checked: [], viewed: null, want: ["a", "c"] },
    { mode: "selection", checked: ["c", "a"], viewed: "b", want: ["a", "c"] },
    { mode: "selection", checked: [], viewed: "b", want: ["b"] },
    { mode: "selection", checked: [], viewed: "gone", want: [] },
  ] as const)("$mode with checks $checked and view $viewed", ({ mode, checked, viewed, want }) => {
    expect(cmd.renameTargetIds(mode, files, new Set(checked), viewed)).toEqual(want);
  });
});

describe("output names kept by record", () => {
  it("builds a name once per record and position, again for a new record or a move", () => {
    const built: string[] = [];
    const positions = new Map<string, number>();
    const names = cmd.outputNameCache(
      (f, index) => {
        built.push(`${f.id}@${index}`);
        return `${index}-${f.filename}`;
      },
      (f) => positions.get(f.id) ?? 0,
    );
    const a = makeSessionFile({ id: "a", filename: "a.pdf" });
    const b = makeSessionFile({ id: "b", filename: "b.pdf" });
    positions.set("a", 0).set("b", 1);
    expect([names(a), names(b), names(a), names(b)]).toEqual(["0-a.pdf", "1-b.pdf", "0-a.pdf", "1-b.pdf"]);
    const a2 = { ...a, filename: "a2.pdf" };
    expect(names(a2)).toBe("0-a2.pdf");
    positions.set("b", 0).set("a", 1);
    expect(names(b)).toBe("0-b.pdf");
    expect(built).toEqual(["a@0", "b@1", "a@0", "b@0"]);
  });
});
