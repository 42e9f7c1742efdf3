import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { PDFDocument } from "pdf-lib";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { listSessionFiles, type SessionFilePatch } from "../db/database";
import { api, type DocumentInfo } from "../services/api";
import { flushEvents } from "../services/usageEvents";
import { NOT_RENAMED_CHANGED, ORIGINAL_GONE, type FileOps } from "./fileRuns";
import { CHANGED_SINCE_READ_ERROR } from "./sessionFile";
import { nodeFileOps } from "./nodeFileOps";
import {
  AUTO_EXPORT_DEBOUNCE_MS,
  AUTO_RENAME_DEBOUNCE_MS,
  EXPORT_BUSY_ERROR,
  RunBusyError,
  RENAME_BUSY_ERROR,
  RENAME_NOT_RECORDED,
  type SessionStoreHook,
} from "./sessionStore";
import { captureUsageEvents, freshDatabase, installHost, resetAll, seedRow, tempFolder, type RawDatabase, makeStore } from "./sessionTestKit";

let useSessionStore: SessionStoreHook;
const setAutoRenameFailureHandler: SessionStoreHook["session"]["setAutoRenameFailureHandler"] = (h) =>
  useSessionStore.session.setAutoRenameFailureHandler(h);
const setAutoExportFailureHandler: SessionStoreHook["session"]["setAutoExportFailureHandler"] = (h) =>
  useSessionStore.session.setAutoExportFailureHandler(h);

const store = () => useSessionStore.getState();
const fileOf = (id: string) => store().files.find((f) => f.id === id)!;
const rowOf = async (id: string) => (await listSessionFiles()).find((r) => r.id === id)!;
const PDF = new TextEncoder().encode("%PDF-1.4\n%%EOF\n");

let folder: ReturnType<typeof tempFolder>;
let raw: () => Promise<RawDatabase>;
let events: ReturnType<typeof captureUsageEvents>;
let fsOps: FileOps;
/** What a download of a processed copy answers. */
let copyBytes: Uint8Array<ArrayBuffer>;

beforeEach(() => {
  raw = freshDatabase();
  folder = tempFolder();
  installHost({});
  events = captureUsageEvents();
  fsOps = { ...nodeFileOps };
  copyBytes = PDF;
  useSessionStore = makeStore({
    files: {
      fs: {
        exists: (p) => fsOps.exists(p),
        kind: (p) => fsOps.kind(p),
        stamp: (p) => fsOps.stamp(p),
        contentMark: (p, size) => fsOps.contentMark(p, size),
        sameEntry: (a, b) => fsOps.sameEntry(a, b),
        rename: (a, b) => fsOps.rename(a, b),
        mkdir: (p) => fsOps.mkdir(p),
        writeFile: (p, b) => fsOps.writeFile(p, b),
        writeNew: (p, b) => fsOps.writeNew(p, b),
      },
      fetch: async () => new Response(copyBytes),
      isDesktop: () => true,
    },
    api: { getDocument: async (id) => ({ downloadUrl: `http://copies.test/${id}.pdf` }) as DocumentInfo },
  });
  vi.spyOn(api, "submitMetadata").mockResolvedValue(undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  resetAll();
  folder.cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A reviewed, finished file whose original lies in the temp folder. */
async function reviewed(name: string, sheetNumber: string, patch: SessionFilePatch = {}) {
  return seedRow(name, folder.file(name), {
    status: "completed",
    document_id: `doc-${name}`,
    extraction_method: "ocr",
    metadata: { sheet_number: sheetNumber, sheet_title: "PLAN" },
    ...patch,
  });
}

async function sentEvents() {
  await flushEvents();
  return events.map((e) => [e.type, e.payload]);
}

describe("renameFiles", () => {
  it("names collisions in list order, notes the original names and counts the renamed files", async () => {
    const ids = [await reviewed("s1.pdf", "A101"), await reviewed("s2.pdf", "A101"), await reviewed("s3.pdf", "A101")];
    await store().initialize();
    store().setFilenameTemplate("{sheet_number}");
    const results = await store().renameFiles([ids[2], ids[0], ids[1]]);
    expect(results.map((r) => [r.fileId, r.outcome, r.filename])).toEqual([
      [ids[0], "renamed", "A101.pdf"],
      [ids[1], "renamed", "A101 (2).pdf"],
      [ids[2], "renamed", "A101 (3).pdf"],
    ]);
    expect(readdirSync(folder.dir).sort()).toEqual(["A101 (2).pdf", "A101 (3).pdf", "A101.pdf"]);
    const rows = await listSessionFiles();
    expect(rows.map((r) => [r.filename, r.original_filename, r.local_path])).toEqual([
      ["A101.pdf", "s1.pdf", join(folder.dir, "A101.pdf")],
      ["A101 (2).pdf", "s2.pdf", join(folder.dir, "A101 (2).pdf")],
      ["A101 (3).pdf", "s3.pdf", join(folder.dir, "A101 (3).pdf")],
    ]);
    expect(new Set(rows.map((r) => r.renamed_at)).size).toBe(1);
    expect(store()).toMatchObject({ isRenaming: false, workflowRename: true });
    expect(await sentEvents()).toEqual([["files_renamed", { count: 3 }]]);
  });

  it("a file already named as wanted is unchanged: stamped, no original name, no event", async () => {
    const id = await reviewed("A101.pdf", "A101");
    await store().initialize();
    store().setFilenameTemplate("{sheet_number}");
    const [result] = await store().renameFiles([id]);
    expect(result.outcome).toBe("unchanged");
    expect(await rowOf(id)).toMatchObject({ original_filename: null, renamed_at: expect.any(String) });
    expect(await sentEvents()).toEqual([]);
  });

  it("refuses a second run while one runs instead of interleaving", async () => {
    const a = await reviewed("s1.pdf", "A101");
    const b = await reviewed("s2.pdf", "B202");
    await store().initialize();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    fsOps.rename = async (from, to) => {
      await gate;
      return nodeFileOps.rename(from, to);
    };
    const first = store().renameFiles([a, b]);
    await vi.waitFor(() => expect(store().isRenaming).toBe(true), { timeout: 5000 });
    // one answer for the whole request, not one failed result per file
    await expect(store().renameFiles([a, b])).rejects.toEqual(new RunBusyError(RENAME_BUSY_ERROR));
    release();
    const results = await first;
    expect(results.map((r) => r.outcome)).toEqual(["renamed", "renamed"]);
    expect(store().isRenaming).toBe(false);
  });

  it("when the row cannot be saved, the file is not renamed and the result says so", async () => {
    const id = await reviewed("s1.pdf", "A101");
    await store().initialize();
    store().setFilenameTemplate("{sheet_number}");
    (await raw()).raw.run("DROP TABLE session_files");
    const [result] = await store().renameFiles([id]);
    expect(readdirSync(folder.dir)).toEqual(["s1.pdf"]);
    expect(result).toMatchObject({ outcome: "failed", newPath: null, filename: "A101.pdf" });
    expect(result.error).toMatch(new RegExp(`^${RENAME_NOT_RECORDED}: `));
    expect(fileOf(id)).toMatchObject({ local_path: join(folder.dir, "s1.pdf"), filename: "s1.pdf", original_filename: null });
  });

  it("an original moved away fails with its own text and the run goes on", async () => {
    const gone = await seedRow("x.pdf", join(folder.dir, "x.pdf"), { status: "completed", metadata: { sheet_number: "X1" } });
    const ok = await reviewed("s2.pdf", "B202");
    await store().initialize();
    const results = await store().renameFiles([gone, ok]);
    expect(results.map((r) => [r.outcome, r.error])).toEqual([
      ["failed", ORIGINAL_GONE],
      ["renamed", undefined],
    ]);
  });
});

describe("an original that changed since it was read", () => {
  const FIRST = "%PDF-1.4\n% FIRST DRAWING, sheet P-1\n%%EOF\n";
  const SAME_LENGTH = "%PDF-1.4\n% NEXT DRAWING!, sheet P-9\n%%EOF\n";
  const later = new Date(Date.now() + 60_000);
  /** Replacements of the original behind the app's back: how the new plot lands on disk. */
  const REPLACEMENTS: Array<[string, (path: string, read: Date) => void]> = [
    ["another drawing of another length", (path) => writeFileSync(path, FIRST + "% a longer plot\n")],
    ["another drawing of the same length, saved later", (path) => {
      writeFileSync(path, SAME_LENGTH);
      utimesSync(path, later, later);
    }],
    ["another drawing of the same length, its modification time set back", (path, read) => {
      writeFileSync(path, SAME_LENGTH);
      utimesSync(path, read, read);
    }],
    ["a new plot saved beside it and moved over it, its time set back", (path, read) => {
      writeFileSync(`${path}.new`, SAME_LENGTH);
      utimesSync(`${path}.new`, read, read);
      renameSync(`${path}.new`, path);
    }],
  ];

  /** A read file, marked as its upload marks it. */
  async function readFile(name: string): Promise<{ id: string; path: string; read: Date }> {
    const path = folder.file(name, FIRST);
    const stamp = await nodeFileOps.stamp(path);
    const id = await seedRow(name, path, {
      status: "completed",
      document_id: `doc-${name}`,
      extraction_method: "ocr",
      metadata: { sheet_number: "P-1", sheet_title: "FIRST DRAWING" },
      file_size: stamp.size,
      file_mtime: stamp.mtimeMs,
      file_mark: await nodeFileOps.contentMark(path, stamp.size),
    });
    return { id, path, read: new Date(stamp.mtimeMs) };
  }

  it.each(REPLACEMENTS)("keeps its name with a reason, and its row can be read again: %s", async (_name, replace) => {
    const unchanged = await readFile("kept.pdf");
    const { id, path, read } = await readFile("plot.pdf");
    replace(path, read);
    await store().initialize();
    const results = await store().renameFiles([unchanged.id, id]);
    expect(results.map((r) => [r.outcome, r.error])).toEqual([
      ["renamed", undefined],
      ["failed", NOT_RENAMED_CHANGED],
    ]);
    expect(readdirSync(folder.dir).sort()).toEqual(["001 P-1 - FIRST DRAWING.pdf", "plot.pdf"]);
    expect(fileOf(id)).toMatchObject({ status: "failed", error: CHANGED_SINCE_READ_ERROR, rename_error: NOT_RENAMED_CHANGED });
    expect(await rowOf(id)).toMatchObject({ status: "failed", error: CHANGED_SINCE_READ_ERROR, local_path: path });
    // A second run says the same.
    expect((await store().renameFiles([id]))[0].error).toBe(NOT_RENAMED_CHANGED);
  });

  it("a file of an older version, with only its size recorded, is compared by its size", async () => {
    const path = folder.file("old.pdf", FIRST);
    const id = await seedRow("old.pdf", path, {
      status: "completed",
      document_id: "doc-old",
      extraction_method: "ocr",
      metadata: { sheet_number: "P-1", sheet_title: "FIRST DRAWING" },
      file_size: FIRST.length + 1,
    });
    await store().initialize();
    expect((await store().renameFiles([id]))[0]).toMatchObject({ outcome: "failed", error: NOT_RENAMED_CHANGED });
    expect(readdirSync(folder.dir)).toEqual(["old.pdf"]);
  });
});

describe("restoreOriginalName", () => {
  it("takes a numbered name when the original name is taken by another file", async () => {
    const id = await reviewed("A101.pdf", "A101", { original_filename: "scan01.pdf", renamed_at: "2026-01-01T00:00:00Z" });
    folder.file("scan01.pdf");
    await store().initialize();
    expect(await store().restoreOriginalName(id)).toBe(true);
    const target = join(folder.dir, "scan01 (1).pdf");
    expect(existsSync(target)).toBe(true);
    expect(await rowOf(id)).toMatchObject({ local_path: target, filename: "scan01 (1).pdf", renamed_at: null, original_filename: "scan01.pdf" });
  });

  it.each([
    ["no original name", {}],
    ["already at its original name", { original_filename: "A101.pdf" }],
  ])("returns false with %s", async (_name, patch) => {
    const id = await reviewed("A101.pdf", "A101", patch);
    await store().initialize();
    expect(await store().restoreOriginalName(id)).toBe(false);
  });
});

describe("exportFiles", () => {
  it("writes copies, records them and counts the new ones; a second run renames only", async () => {
    const id = await reviewed("s1.pdf", "A101", { rotation: 0 });
    await store().initialize();
    const out = join(folder.dir, "out");
    await store().setOutputDirectory(out);
    const [first] = await store().exportFiles([id]);
    expect(first).toMatchObject({ outcome: "exported", exportedPath: join(out, "001 A101 - PLAN.pdf"), exportedRotation: 0 });
    expect(await rowOf(id)).toMatchObject({ exported_path: first.exportedPath, exported_rotation: 0, exported_at: expect.any(String) });
    await store().setFileMetadataField(id, "sheet_title", "ROOF");
    const [second] = await store().exportFiles([id]);
    expect(second).toMatchObject({ outcome: "renamed", exportedPath: join(out, "001 A101 - ROOF.pdf") });
    expect(readdirSync(out)).toEqual(["001 A101 - ROOF.pdf"]);
    expect(await sentEvents()).toEqual([["files_exported", { count: 1, mode: "manual" }]]);
    expect(store()).toMatchObject({ isExporting: false, workflowExport: true });
  });

  it("a copy moved before writing its turned pages fails stays the row's copy, and the next run turns it in place", async () => {
    const pdf = await PDFDocument.create();
    pdf.addPage([600, 400]);
    copyBytes = new Uint8Array(await pdf.save());
    const out = join(folder.dir, "out");
    mkdirSync(out);
    const recorded = join(out, "001 A101 - PLAN.pdf");
    writeFileSync(recorded, copyBytes);
    const id = await reviewed("s1.pdf", "A101", {
      metadata: { sheet_number: "A101", sheet_title: "ROOF" },
      exported_path: recorded,
      exported_rotation: 0,
      rotation: 90,
    });
    await store().initialize();
    await store().setOutputDirectory(out);
    const diskFull = "write_file failed: No space left on device (os error 28)";
    fsOps = { ...nodeFileOps, writeFile: () => Promise.reject(diskFull) };
    const [failed] = await store().exportFiles([id]);
    const moved = join(out, "001 A101 - ROOF.pdf");
    const reason = "Exporting 001 A101 - ROOF.pdf failed: the disk is full (No space left on device, os error 28)";
    expect(failed).toMatchObject({ outcome: "failed", error: reason });
    expect(readdirSync(out)).toEqual(["001 A101 - ROOF.pdf"]);
    expect(await rowOf(id)).toMatchObject({ exported_path: moved, exported_rotation: 0, export_target: null });
    expect(fileOf(id)).toMatchObject({ exported_path: moved, export_error: reason });

    fsOps = { ...nodeFileOps };
    const [again] = await store().exportFiles([id]);
    expect(again).toMatchObject({ outcome: "updated", exportedPath: moved, exportedRotation: 90 });
    expect(readdirSync(out)).toEqual(["001 A101 - ROOF.pdf"]);
    expect((await PDFDocument.load(readFileSync(moved))).getPage(0).getRotation().angle).toBe(90);
    expect(await rowOf(id)).toMatchObject({ exported_path: moved, exported_rotation: 90 });
  });

  it("while another export runs it says so instead of returning nothing", async () => {
    const id = await reviewed("s1.pdf", "A101");
    await store().initialize();
    await store().setOutputDirectory(folder.dir);
    useSessionStore.setState({ isExporting: true });
    const busy = store().exportFiles([id]);
    await expect(busy).rejects.toBeInstanceOf(RunBusyError);
    await expect(busy).rejects.toThrow(EXPORT_BUSY_ERROR);
  });

  it("returns nothing without an output folder", async () => {
    const id = await reviewed("s1.pdf", "A101");
    await store().initialize();
    expect(await store().exportFiles([id])).toEqual([]);
  });
});

describe("automation", () => {
  it("Auto Rename runs 800 ms after the last trigger, skips auto-accepted files and reports failures", { timeout: 20_000 }, async () => {
    const typed = await reviewed("s1.pdf", "A101");
    const auto = await reviewed("s2.pdf", "B202", { auto_accepted: true });
    const gone = await seedRow("x.pdf", join(folder.dir, "x.pdf"), {
      status: "completed",
      document_id: "doc-x",
      extraction_method: "ocr",
      metadata: { sheet_number: "X1" },
    });
    await store().initialize();
    const failures: Array<[number, string]> = [];
    setAutoRenameFailureHandler((n, e) => failures.push([n, e]));
    vi.useFakeTimers();
    store().setAutoRename(true);
    await vi.advanceTimersByTimeAsync(AUTO_RENAME_DEBOUNCE_MS - 100);
    store().syncAutoRename(); // a new trigger restarts the wait
    await vi.advanceTimersByTimeAsync(AUTO_RENAME_DEBOUNCE_MS - 1);
    expect(existsSync(join(folder.dir, "s1.pdf"))).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    vi.useRealTimers();
    await vi.waitFor(() => expect(failures).toHaveLength(1), { timeout: 10_000 });
    expect(readdirSync(folder.dir).sort()).toEqual(["001 A101 - PLAN.pdf", "s2.pdf"]);
    expect(fileOf(typed).filename).toBe("001 A101 - PLAN.pdf");
    expect(fileOf(auto).filename).toBe("s2.pdf");
    expect(fileOf(gone).error).toBe(ORIGINAL_GONE);
    expect(failures).toEqual([[1, ORIGINAL_GONE]]);
  });

  it("Auto Rename leaves a file carrying a collision suffix of its output name alone, and skips while a rename runs", { timeout: 20_000 }, async () => {
    const inPlace = await reviewed("001 A101 - PLAN (2).pdf", "A101");
    const other = await reviewed("s2.pdf", "B202");
    await store().initialize();
    const failures: Array<[number, string]> = [];
    setAutoRenameFailureHandler((n, e) => failures.push([n, e]));
    vi.useFakeTimers();
    useSessionStore.setState({ isRenaming: true });
    store().setAutoRename(true);
    await vi.advanceTimersByTimeAsync(AUTO_RENAME_DEBOUNCE_MS);
    expect(readdirSync(folder.dir).sort()).toEqual(["001 A101 - PLAN (2).pdf", "s2.pdf"]);
    expect(failures).toEqual([]);
    expect(fileOf(other).error).toBeUndefined();
    useSessionStore.setState({ isRenaming: false });
    store().syncAutoRename();
    await vi.advanceTimersByTimeAsync(AUTO_RENAME_DEBOUNCE_MS);
    vi.useRealTimers();
    await vi.waitFor(() => expect(fileOf(other).filename).toBe("002 B202 - PLAN.pdf"), { timeout: 10_000 });
    expect(fileOf(inPlace).filename).toBe("001 A101 - PLAN (2).pdf");
    expect(readdirSync(folder.dir).sort()).toEqual(["001 A101 - PLAN (2).pdf", "002 B202 - PLAN.pdf"]);
  });

  it("Auto Export runs 1000 ms after being switched on, exports files without review left and reports failures", { timeout: 20_000 }, async () => {
    const ready = await reviewed("s1.pdf", "A101");
    await reviewed("s2.pdf", "B202", { auto_fields: ["sheet_title"] });
    const broken = await reviewed("s3.pdf", "C303", { rotation: 90 });
    await store().initialize();
    await store().setOutputDirectory(join(folder.dir, "out"));
    const failures: Array<[number, string]> = [];
    setAutoExportFailureHandler((n, e) => failures.push([n, e]));
    vi.useFakeTimers();
    store().setAutoExport(true);
    await vi.advanceTimersByTimeAsync(AUTO_EXPORT_DEBOUNCE_MS - 1);
    expect(existsSync(join(folder.dir, "out"))).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    vi.useRealTimers();
    await vi.waitFor(() => expect(failures).toHaveLength(1), { timeout: 10_000 });
    expect(readdirSync(join(folder.dir, "out"))).toEqual(["001 A101 - PLAN.pdf"]);
    expect((await rowOf(ready)).exported_path).toBe(join(folder.dir, "out", "001 A101 - PLAN.pdf"));
    expect((await rowOf(broken)).exported_path).toBeNull();
    const sent = await sentEvents();
    expect(sent[0]).toEqual(["files_exported", { count: 1, mode: "auto" }]);
    expect(sent[1]).toEqual(["client_error", { where: "auto_export", count: 1, message: failures[0][1] }]);
    expect(store().isExporting).toBe(false);
  });
});
