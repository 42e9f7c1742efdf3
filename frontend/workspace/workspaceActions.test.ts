import { describe, expect, it, vi } from "vitest";
import type { ExportResult } from "../workflow/fileRuns";
import { copyPathToast, runExport, runOpenFolder, runRename, runShowAction, runUpdateCheck, type ExportDeps } from "./workspaceActions";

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

  it("ends silently when the folder choice is cancelled", async () => {
    const cancelled = exportDeps({ pickFolder: async () => null });
    expect(await runExport(cancelled.deps)).toBeNull();
    expect(cancelled.deps.exportFiles).not.toHaveBeenCalled();
  });

  it("says why when the folder cannot be chosen or kept, and exports nothing", async () => {
    const cases: Array<[string, Partial<ExportDeps>, string]> = [
      ["no dialog", { pickFolder: async () => Promise.reject("dialog unavailable") }, "The folder dialog could not be opened: dialog unavailable"],
      [
        "a full disk",
        { setOutputDirectory: async () => Promise.reject("database or disk is full") },
        "The output folder /out could not be saved: the disk is full (database or disk is full)",
      ],
      [
        "a read-only database",
        { setOutputDirectory: async () => Promise.reject("attempt to write a readonly database") },
        "The output folder /out could not be saved: the database file is read-only (attempt to write a readonly database)",
      ],
    ];
    for (const [what, patch, body] of cases) {
      const { deps } = exportDeps(patch);
      expect(await runExport(deps), what).toEqual({ intent: "error", title: "Export failed", body });
      expect(deps.exportFiles, what).not.toHaveBeenCalled();
    }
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

describe("showing a folder or a file in it", () => {
  it("says why nothing showed and offers the path to copy", async () => {
    const noApp = async () => Promise.reject("No application is registered as handling this file");
    expect(await runOpenFolder("/home/u/Export/", noApp)).toEqual({
      intent: "error",
      title: "Couldn’t open folder",
      body: "The folder Export could not be opened: no application here opens it (No application is registered as handling this file)",
      copyPath: "/home/u/Export/",
    });
    expect(await runOpenFolder("/home/u/Export", async () => undefined)).toBeNull();
    expect(await runShowAction(noApp, "Couldn’t reveal file", "a.pdf could not be shown in its folder", "/x/a.pdf")).toMatchObject({
      title: "Couldn’t reveal file",
      body: "a.pdf could not be shown in its folder: no application here opens it (No application is registered as handling this file)",
      copyPath: "/x/a.pdf",
    });
  });

  it("copies the path, or shows it when the clipboard refuses", async () => {
    expect(await copyPathToast("/x/a.pdf", async () => true)).toEqual({ intent: "success", title: "Copied path" });
    expect(await copyPathToast("/x/a.pdf", async () => false)).toEqual({ intent: "error", title: "Couldn’t copy the path", body: "/x/a.pdf" });
  });
});
