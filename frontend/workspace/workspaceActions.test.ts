import { describe, expect, it, vi } from "vitest";
import type { ExportResult } from "../workflow/fileRuns";
import { runExport, runFileAction, runRename, runUpdateCheck, type ExportDeps } from "./workspaceActions";

const result = (outcome: ExportResult["outcome"]): ExportResult => ({ fileId: "a", filename: "a", exportedPath: null, outcome, exportedRotation: null });

function exportDeps(patch: Partial<ExportDeps> = {}) {
  const calls: string[] = [];
  const deps: ExportDeps = {
    isDesktop: true,
    outputDirectory: null,
    targetIds: () => ["a"],
    pickFolder: vi.fn(async () => "/out"),
    setOutputDirectory: vi.fn(async (f: string) => void calls.push(`set ${f}`)),
    exportFiles: vi.fn(async () => {
      calls.push("export");
      return [result("exported")];
    }),
    ...patch,
  };
  return { deps, calls };
}

describe("runExport", () => {
  it("asks for a folder first and stores it before exporting", async () => {
    const { deps, calls } = exportDeps();
    expect(await runExport(deps)).toEqual({ intent: "success", title: "Exported 1 file", body: "/out", folder: "/out" });
    expect(calls).toEqual(["set /out", "export"]);
  });

  it("ends silently when the folder choice is cancelled or fails", async () => {
    const cancelled = exportDeps({ pickFolder: async () => null });
    expect(await runExport(cancelled.deps)).toBeNull();
    const failing = exportDeps({ pickFolder: async () => Promise.reject("no dialog") });
    expect(await runExport(failing.deps)).toBeNull();
    expect(cancelled.deps.exportFiles).not.toHaveBeenCalled();
  });

  it("keeps the chosen folder when the export then throws, and reports the error", async () => {
    const { deps, calls } = exportDeps({ exportFiles: async () => Promise.reject("disk full") });
    expect(await runExport(deps)).toEqual({ intent: "error", title: "Export failed", body: "disk full" });
    expect(calls).toEqual(["set /out"]);
  });

  it("says that export is not available in a plain browser", async () => {
    const { deps } = exportDeps({ isDesktop: false });
    expect(await runExport(deps)).toEqual({ intent: "error", title: "Export failed", body: "Not available in this environment" });
    expect(deps.pickFolder).not.toHaveBeenCalled();
  });

  it("uses the stored folder without asking", async () => {
    const { deps } = exportDeps({ outputDirectory: "/kept" });
    expect((await runExport(deps))?.folder).toBe("/kept");
    expect(deps.pickFolder).not.toHaveBeenCalled();
  });
});

describe("runRename", () => {
  it("does nothing without targets and reports a thrown run", async () => {
    const rename = vi.fn();
    expect(await runRename([], rename)).toBeNull();
    expect(rename).not.toHaveBeenCalled();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(await runRename(["a"], async () => Promise.reject(new Error("busy")))).toEqual({ intent: "error", title: "Rename failed", body: "busy" });
  });
});

describe("runUpdateCheck", () => {
  const check = (before: { updateReady: string | null; checkState: string }, after: typeof before) => {
    let state = before;
    const checkForUpdatesManually = vi.fn(async () => {
      state = after;
    });
    return { deps: { read: () => state, checkForUpdatesManually }, checkForUpdatesManually };
  };

  it.each([
    { name: "found", after: { updateReady: "0.7.0", checkState: "idle" }, want: { intent: "success", title: "Version 0.7.0 downloaded" } },
    { name: "failed", after: { updateReady: null, checkState: "error" }, want: { intent: "error", title: "Couldn't check for updates" } },
    { name: "nothing new", after: { updateReady: null, checkState: "uptodate" }, want: { intent: "success", title: "Ambrel is up to date" } },
  ])("reports an update check that $name", async ({ after, want }) => {
    const { deps } = check({ updateReady: null, checkState: "idle" }, after);
    expect(await runUpdateCheck(deps)).toMatchObject(want);
  });

  it("does not check while an update is already staged", async () => {
    const { deps, checkForUpdatesManually } = check({ updateReady: "0.7.0", checkState: "idle" }, { updateReady: "0.7.0", checkState: "idle" });
    expect(await runUpdateCheck(deps)).toEqual({ intent: "info", title: "Update already downloaded", body: "Use Install update in the toolbar to apply it." });
    expect(checkForUpdatesManually).not.toHaveBeenCalled();
  });
});

describe("runFileAction", () => {
  it("turns a rejected host command's text into the error toast's body", async () => {
    expect(await runFileAction(async () => Promise.reject("No such file"), "Couldn’t open file")).toEqual({
      intent: "error",
      title: "Couldn’t open file",
      body: "No such file",
    });
    expect(await runFileAction(async () => undefined, "x")).toBeNull();
  });
});
