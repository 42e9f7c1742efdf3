// Regression cases for the faults found when the workflow was tried hard:
// races between actions, a service that fails or hangs, an app killed
// mid-step, odd local files.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { checkSessionWrites, listSessionFiles, setAppState, updateSessionFile } from "../db/database";
import { databaseHealth } from "../db/databaseHealth";
import { ApiClient, ApiException, NO_DOCUMENT_ID_ERROR, NO_UPLOAD_URL_ERROR, type DocumentInfo } from "../services/api";
import { EMPTY_FILE_ERROR, FOLDER_NOT_FILE_ERROR, NOT_REGULAR_FILE_ERROR } from "../services/fileAccess";
import { DOWNLOAD_ABORTED, DOWNLOAD_TIMED_OUT, DOWNLOAD_TIMEOUT_MS, exportCopies, type FileOps } from "./fileRuns";
import { nodeFileOps } from "./nodeFileOps";
import { EXPORT_NOT_RECORDED, RENAME_NOT_RECORDED, RESAVE_INTERVAL_MS, type SessionStoreHook } from "./sessionStore";
import { POLL_DEADLINE_MS, POLL_INTERVAL_MS } from "./statusPoller";
import {
  documentStatus,
  fileSizeCommand,
  freshDatabase,
  installHost,
  makeSessionFile,
  makeStore,
  resetAll,
  seedRow,
  statCommand,
  tempFolder,
  type RawDatabase,
  type StoreOptions,
} from "./sessionTestKit";

const PDF = new TextEncoder().encode("%PDF-1.4\n%%EOF\n");

/** A processed copy that pdf-lib can turn. */
async function pagePdf(): Promise<Uint8Array<ArrayBuffer>> {
  const { PDFDocument } = await import("pdf-lib");
  const doc = await PDFDocument.create();
  doc.addPage([600, 400]);
  return new Uint8Array(await doc.save());
}

let session: SessionStoreHook;
let raw: () => Promise<RawDatabase>;
let folder: ReturnType<typeof tempFolder>;
const store = () => session.getState();
const fileOf = (id: string) => store().files.find((f) => f.id === id)!;
const rowOf = async (id: string) => (await listSessionFiles()).find((r) => r.id === id)!;

const submitMetadata = vi.fn(async () => undefined);
const confirmUpload = vi.fn(async () => null);
const requestUploadUrl = vi.fn(async () => ({ documentId: "doc-1", uploadUrl: "https://bucket.example.test/up/1", expiresAt: "" }));

/** A store on the desktop path over real files in the temp folder. */
function desktopStore(options: StoreOptions = {}): SessionStoreHook {
  return makeStore({
    ...options,
    api: { submitMetadata, confirmUpload, requestUploadUrl, ...options.api },
    files: { fs: nodeFileOps, fetch: async () => new Response(PDF), isDesktop: () => true, ...options.files },
  });
}

beforeEach(() => {
  raw = freshDatabase();
  folder = tempFolder();
  installHost({ file_size: fileSizeCommand, "plugin:fs|stat": statCommand, upload_file: () => null });
  submitMetadata.mockClear();
  confirmUpload.mockClear();
  requestUploadUrl.mockClear();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  session = desktopStore();
});

afterEach(() => {
  resetAll();
  folder.cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function extracted(patch = {}) {
  const id = await seedRow("a.pdf", folder.file("a.pdf"), {
    status: "completed",
    document_id: "doc-a",
    extraction_method: "ocr",
    metadata: { sheet_number: "A-101", sheet_title: "PLAN" },
    auto_fields: ["sheet_number", "sheet_title"],
    ...patch,
  });
  await store().initialize();
  return id;
}

describe("every change of a file ends as a serial order would", () => {
  it.each([
    {
      name: "an accept followed at once by an edit",
      act: (id: string) => [store().confirmFile(id), store().setFileMetadataField(id, "sheet_title", "ROOF")],
      expected: { auto_fields: [], auto_accepted: false, metadata: { sheet_number: "A-101", sheet_title: "ROOF" } },
    },
    {
      name: "two pin toggles at once",
      act: (id: string) => [store().toggleFieldPin(id, "sheet_number"), store().toggleFieldPin(id, "sheet_title")],
      expected: { pinned_fields: ["sheet_number", "sheet_title"] },
    },
    {
      name: "an edit followed by the review panel's clear",
      act: (id: string) => [
        store().setFileMetadataField(id, "sheet_title", "ROOF"),
        store().updateFile(id, { metadata: {}, auto_fields: [] }),
      ],
      expected: { metadata: {}, auto_fields: [] },
    },
    {
      name: "an edit followed at once by an accept",
      act: (id: string) => [store().setFileMetadataField(id, "sheet_title", "ROOF"), store().confirmFile(id)],
      expected: { auto_fields: [], auto_accepted: false, metadata: { sheet_number: "A-101", sheet_title: "ROOF" } },
    },
  ])("$name", async ({ act, expected }) => {
    const id = await extracted();
    await Promise.all(act(id));
    expect(fileOf(id)).toMatchObject(expected);
    expect(await rowOf(id)).toMatchObject(expected);
  });

  it("an accept right after an edit sends the edited values", async () => {
    const id = await extracted();
    await Promise.all([store().setFileMetadataField(id, "sheet_number", "B-2"), store().confirmFile(id)]);
    expect(submitMetadata).toHaveBeenLastCalledWith("doc-a", { sheet_number: "B-2", sheet_title: "PLAN" }, "confirmed");
  });

  it.each([
    ["while initialize reads the rows", async () => Promise.all([store().initialize(), store().addFileEntries([{ name: "n.pdf", localPath: "/d/n.pdf" }])])],
    ["before initialize", async () => {
      await store().addFileEntries([{ name: "n.pdf", localPath: "/d/n.pdf" }]);
      await store().initialize();
    }],
  ])("a file added %s stays pending, once, and is not called interrupted", async (_when, run) => {
    const older = await seedRow("old.pdf", "/d/old.pdf", { status: "uploading" });
    await run();
    await vi.waitFor(async () => expect((await rowOf(older)).status).toBe("failed"));
    const added = store().files.filter((f) => f.filename === "n.pdf");
    expect(added).toHaveLength(1);
    expect(added[0].status).toBe("pending");
    expect(added[0].error).toBeUndefined();
    expect((await rowOf(added[0].id)).status).toBe("pending");
  });
});

describe("runs and files always end, with a reason", () => {
  /** A desktop store whose processed-copy downloads never answer; resolves once one starts. */
  function startHungDownloadStore(): Promise<void> {
    let downloading!: () => void;
    const started = new Promise<void>((r) => (downloading = r));
    session = desktopStore({
      files: {
        fetch: () => {
          downloading();
          return new Promise<Response>(() => undefined);
        },
      },
      api: { getDocument: async () => ({ downloadUrl: "http://copies.test/a.pdf" }) as DocumentInfo },
    });
    return started;
  }

  it("a hung download fails its file and the export run ends", async () => {
    const started = startHungDownloadStore();
    const id = await extracted({ auto_fields: [] });
    await store().setOutputDirectory(join(folder.dir, "out"));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const run = store().exportFiles([id]);
    await started;
    expect(store().isExporting).toBe(true);
    await vi.advanceTimersByTimeAsync(DOWNLOAD_TIMEOUT_MS);
    expect(await run).toEqual([expect.objectContaining({ fileId: id, outcome: "failed", error: DOWNLOAD_TIMED_OUT })]);
    expect(store().isExporting).toBe(false);
  });

  it("throwing the store away stops a running download and the run ends", async () => {
    const started = startHungDownloadStore();
    const id = await extracted({ auto_fields: [] });
    await store().setOutputDirectory(join(folder.dir, "out"));
    const run = store().exportFiles([id]);
    await started;
    session.session.dispose();
    expect(await run).toEqual([expect.objectContaining({ fileId: id, outcome: "failed", error: DOWNLOAD_ABORTED })]);
    expect(store().isExporting).toBe(false);
  });

  it("a 500 on one document's status does not stall the others", async () => {
    const statuses = vi.fn(async (ids: string[]) => {
      if (ids.includes("doc-b")) throw new ApiException("Internal", 500, "internal_error");
      return ids.map((d) => documentStatus(d, "completed", { extractionMethod: "ocr", sheetNumber: "X-1" }));
    });
    session = desktopStore({ api: { getDocumentStatuses: statuses, getDocument: async () => ({}) as DocumentInfo } });
    const ids: string[] = [];
    for (const d of ["a", "b", "c"]) ids.push(await seedRow(`${d}.pdf`, `/d/${d}.pdf`, { status: "processing", document_id: `doc-${d}` }));
    await store().initialize();
    await vi.waitFor(() => expect(session.session.poller.deadlines.size).toBe(3));
    await session.session.poller.tick();
    // the ids of the failed batch are asked about alone, beside the tick
    await vi.waitFor(() => expect(ids.map((id) => fileOf(id).status)).toEqual(["completed", "processing", "completed"]));
    expect(session.session.poller.isolated.has(ids[1])).toBe(true);
  });

  it("an edit while a poll answer waits for the service shows at once, and the answer lands in one change", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let askedForOcr!: () => void;
    const asked = new Promise<void>((r) => (askedForOcr = r));
    session = desktopStore({
      api: {
        getDocumentStatuses: async (ids) => ids.map((d) => documentStatus(d, "completed", { extractionMethod: "ocr", sheetNumber: "X-1" })),
        getDocument: async () => {
          askedForOcr();
          await gate;
          return {} as DocumentInfo;
        },
      },
    });
    const polled = await seedRow("p.pdf", "/d/p.pdf", { status: "processing", document_id: "doc-p" });
    const edited = await seedRow("e.pdf", "/d/e.pdf", { status: "completed", document_id: "doc-e", extraction_method: "ocr" });
    await store().initialize();
    await vi.waitFor(() => expect(session.session.poller.deadlines.size).toBe(1));
    let changes = 0;
    const stop = session.subscribe((s, prev) => {
      if (s.files !== prev.files) changes += 1;
    });
    const tick = session.session.poller.tick();
    await asked;
    await store().setFileMetadataField(edited, "sheet_number", "E-5");
    expect(fileOf(edited).metadata).toEqual({ sheet_number: "E-5" });
    release();
    await tick;
    stop();
    expect(fileOf(polled)).toMatchObject({ status: "completed", metadata: { sheet_number: "X-1" } });
    // the edit's change (which also carried the answer's first steps), then the rest of the answer
    expect(changes).toBeLessThanOrEqual(3);
  });

  it("a file past its deadline says so and for how long, and can be asked about again", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const statuses = vi.fn(async (ids: string[]) => ids.map((d) => documentStatus(d, "processing")));
    session = desktopStore({ api: { getDocumentStatuses: statuses } });
    const id = await seedRow("a.pdf", "/d/a.pdf", { status: "processing", document_id: "doc-a" });
    const started = Date.now();
    await store().initialize();
    expect(fileOf(id)).toMatchObject({ processing_since: started });
    await vi.advanceTimersByTimeAsync(POLL_DEADLINE_MS + 2 * POLL_INTERVAL_MS);
    expect(fileOf(id).past_deadline).toBe(true);
    expect(Date.now() - (fileOf(id).processing_since ?? 0)).toBeGreaterThan(POLL_DEADLINE_MS);
    await store().retryProcessing(id);
    expect(fileOf(id).past_deadline).toBe(false);
    const asked = statuses.mock.calls.length;
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(statuses.mock.calls.length).toBe(asked + 1);
  });

  it("a row's failure text is still shown after a restart", async () => {
    const [added] = await store().addFileEntries([{ name: "gone.pdf", localPath: join(folder.dir, "gone.pdf") }]);
    await expect(store().startUpload(added.id, join(folder.dir, "gone.pdf"), "gone.pdf")).rejects.toBeTruthy();
    const error = fileOf(added.id).error;
    expect(error).toMatch(/ENOENT/);
    const restarted = desktopStore();
    await restarted.getState().initialize();
    expect(restarted.getState().files.find((f) => f.id === added.id)).toMatchObject({ status: "failed", error });
  });

  it("a rename records where it moves the file before it moves it", async () => {
    const id = await extracted({ auto_fields: [] });
    store().setFilenameTemplate("{sheet_number}");
    const targets: Array<string | null | undefined> = [];
    session = desktopStore({
      files: {
        fs: {
          ...nodeFileOps,
          rename: async (from, to) => {
            targets.push((await rowOf(id)).rename_target);
            await nodeFileOps.rename(from, to);
          },
        },
      },
    });
    await store().initialize();
    store().setFilenameTemplate("{sheet_number}");
    await store().renameFiles([id]);
    expect(targets).toEqual([join(folder.dir, "A-101.pdf")]);
    expect(await rowOf(id)).toMatchObject({ local_path: join(folder.dir, "A-101.pdf"), rename_target: null });
  });

  it.each([
    { name: "killed after the rename on disk: the row follows the file", moved: true },
    { name: "killed before it: the row stays and the target is dropped", moved: false },
  ])("a rename $name", async ({ moved }) => {
    const from = folder.file("s1.pdf");
    const to = join(folder.dir, "A-101.pdf");
    const id = await seedRow("s1.pdf", from, { status: "completed", rename_target: to });
    if (moved) execFileSync("mv", [from, to]);
    await store().initialize();
    const expected = moved
      ? { local_path: to, filename: "A-101.pdf", original_filename: "s1.pdf", rename_target: null }
      : { local_path: from, filename: "s1.pdf", original_filename: null, rename_target: null };
    await vi.waitFor(async () => expect(await rowOf(id)).toMatchObject(expected));
    expect(fileOf(id)).toMatchObject(expected);
  });

  it("an export records where it writes the copy, and with which rotation, before it writes it", async () => {
    const out = join(folder.dir, "out");
    const targets: unknown[] = [];
    const copy = await pagePdf();
    session = desktopStore({
      api: { getDocument: async () => ({ downloadUrl: "http://copies.test/a.pdf" }) as DocumentInfo },
      files: {
        fetch: async () => new Response(copy),
        fs: {
          ...nodeFileOps,
          writeNew: async (path, bytes) => {
            const row = await rowOf(id);
            targets.push([row.export_target, row.export_target_rotation]);
            await nodeFileOps.writeNew(path, bytes);
          },
        },
      },
    });
    const id = await extracted({ auto_fields: [], rotation: 90 });
    store().setFilenameTemplate("{sheet_number}");
    await store().setOutputDirectory(out);
    const [result] = await store().exportFiles([id]);
    expect(result.outcome).toBe("exported");
    expect(targets).toEqual([[join(out, "A-101.pdf"), 90]]);
    expect(await rowOf(id)).toMatchObject({ exported_path: join(out, "A-101.pdf"), export_target: null, export_target_rotation: null });
  });

  describe("a database that takes no writes (a full disk)", () => {
    const FULL = "database or disk is full";
    /** A store whose database refuses the writes `refuses` picks while `full` is on. */
    function fullDiskStore(refuses: (patch: Record<string, unknown>, durable: boolean) => boolean, options: StoreOptions = {}) {
      const state = { full: true };
      session = desktopStore({
        ...options,
        db: {
          updateSessionFile: async (id, patch, opts) => {
            if (state.full && refuses(patch, !!opts?.durable)) throw new Error(FULL);
            return updateSessionFile(id, patch, opts);
          },
        },
      });
      return state;
    }

    it("renames no file whose new name cannot be recorded first, and says why", async () => {
      fullDiskStore(() => true);
      const ids = [await extracted({ auto_fields: [] })];
      store().setFilenameTemplate("{sheet_number}");
      const results = await store().renameFiles(ids);
      expect(results).toMatchObject([{ outcome: "failed", error: `${RENAME_NOT_RECORDED}: the disk is full (${FULL})` }]);
      expect(readdirSync(folder.dir)).toEqual(["a.pdf"]);
      expect(fileOf(ids[0])).toMatchObject({ local_path: join(folder.dir, "a.pdf"), rename_error: `${RENAME_NOT_RECORDED}: the disk is full (${FULL})` });
    });

    it("writes no copy whose place cannot be recorded first, and says why", async () => {
      const out = join(folder.dir, "out");
      fullDiskStore((patch) => "export_target" in patch, {
        api: { getDocument: async () => ({ downloadUrl: "http://copies.test/a.pdf" }) as DocumentInfo },
      });
      const id = await extracted({ auto_fields: [] });
      await store().setOutputDirectory(out);
      const [result] = await store().exportFiles([id]);
      expect(result).toMatchObject({ outcome: "failed", error: `${EXPORT_NOT_RECORDED}: the disk is full (${FULL})` });
      expect(existsSync(out) ? readdirSync(out) : []).toEqual([]);
    });

    it("a renamed file whose new name could not be saved is saved once the database takes writes again", async () => {
      // The target (a durable write) goes in; the outcome does not.
      const disk = fullDiskStore((patch, durable) => !durable && "local_path" in patch);
      const id = await extracted({ auto_fields: [] });
      store().setFilenameTemplate("{sheet_number}");
      const to = join(folder.dir, "A-101.pdf");
      const [result] = await store().renameFiles([id]);
      expect(result.outcome).toBe("failed");
      expect(result.error).toMatch(/^Renamed to A-101\.pdf, but that could not be saved yet \(database or disk is full\)/);
      expect(readdirSync(folder.dir)).toEqual(["A-101.pdf"]);
      expect(fileOf(id)).toMatchObject({ local_path: to, filename: "A-101.pdf" });
      // Meanwhile the next start would find it by its recorded target.
      expect(await rowOf(id)).toMatchObject({ local_path: join(folder.dir, "a.pdf"), rename_target: to });
      disk.full = false;
      await vi.waitFor(async () => expect(await rowOf(id)).toMatchObject({ local_path: to, filename: "A-101.pdf", rename_target: null, original_filename: "a.pdf" }), { timeout: 4 * RESAVE_INTERVAL_MS });
      expect(fileOf(id).rename_error).toBeUndefined();
    });
  });

  it("the record a rename or an export depends on is on disk before the file moves or the copy is written", async () => {
    const out = join(folder.dir, "out");
    const log: string[] = [];
    session = desktopStore({
      api: { getDocument: async () => ({ downloadUrl: "http://copies.test/a.pdf" }) as DocumentInfo },
      db: {
        updateSessionFile: async (id, patch, opts) => {
          const written = Object.keys(patch).filter((k) => k.endsWith("_target")).join(",");
          await updateSessionFile(id, patch, opts);
          if (written) log.push(`${opts?.durable ? "durable" : "plain"} ${written}`);
        },
      },
      files: {
        fs: {
          ...nodeFileOps,
          rename: async (from, to) => {
            log.push("rename");
            await nodeFileOps.rename(from, to);
          },
          writeNew: async (path, bytes) => {
            log.push("write copy");
            await nodeFileOps.writeNew(path, bytes);
          },
        },
      },
    });
    const id = await extracted({ auto_fields: [] });
    store().setFilenameTemplate("{sheet_number}");
    await store().renameFiles([id]);
    await store().setOutputDirectory(out);
    await store().exportFiles([id]);
    expect(log).toEqual(["durable rename_target", "rename", "plain rename_target", "durable export_target", "write copy", "plain export_target"]);
  });

  it.each([
    { name: "a new copy, killed after writing it: the row takes the copy", before: [], written: true, rotation: 90, prior: null, expected: "A-101.pdf" },
    { name: "a new copy, killed before writing it: the target is dropped", before: [], written: false, rotation: 90, prior: null, expected: null },
    { name: "a moved copy, killed after the move: the row follows it", before: ["old.pdf"], written: true, rotation: null, prior: "old.pdf", expected: "A-101.pdf" },
    { name: "a moved copy, killed before the move: the row keeps it", before: ["old.pdf"], written: false, rotation: null, prior: "old.pdf", expected: "old.pdf" },
  ])("an export of $name, and the next export writes no second copy", async ({ written, rotation, prior, expected }) => {
    const out = join(folder.dir, "out");
    mkdirSync(out);
    const target = join(out, "A-101.pdf");
    if (prior) writeFileSync(join(out, prior), PDF);
    if (written && prior) execFileSync("mv", [join(out, prior), target]);
    else if (written) writeFileSync(target, PDF);
    const copy = await pagePdf();
    session = desktopStore({
      api: { getDocument: async () => ({ downloadUrl: "http://copies.test/a.pdf" }) as DocumentInfo },
      files: { fetch: async () => new Response(copy) },
    });
    const id = await seedRow("a.pdf", folder.file("a.pdf"), {
      status: "completed",
      document_id: "doc-a",
      extraction_method: "ocr",
      metadata: { sheet_number: "A-101" },
      rotation: 90,
      exported_path: prior ? join(out, prior) : null,
      exported_rotation: prior ? 90 : null,
      export_target: target,
      export_target_rotation: rotation,
    });
    await store().initialize();
    await vi.waitFor(async () => expect((await rowOf(id)).export_target).toBeNull());
    expect(await rowOf(id)).toMatchObject({
      exported_path: expected ? join(out, expected) : null,
      exported_rotation: expected ? 90 : null,
      export_target_rotation: null,
    });
    store().setFilenameTemplate("{sheet_number}");
    await store().setOutputDirectory(out);
    const [next] = await store().exportFiles([id]);
    expect(next).toMatchObject({ outcome: expected === "A-101.pdf" ? "unchanged" : expected ? "renamed" : "exported", exportedPath: target });
    expect(readdirSync(out)).toEqual(["A-101.pdf"]);
  });

  it("Auto Export at start-up waits for the reconciliation and takes the copy found, writing no second one", async () => {
    const out = join(folder.dir, "out");
    mkdirSync(out);
    const target = join(out, "001 A-101 - PLAN.pdf");
    writeFileSync(target, PDF);
    await setAppState("output_directory", out);
    await setAppState("auto_export", "1");
    let written = 0;
    // The reconciliation's look at the target waits until the automatic export has begun.
    let exportBegan!: () => void;
    const began = new Promise<void>((r) => (exportBegan = r));
    session = desktopStore({
      api: { getDocument: async () => ({ downloadUrl: "http://copies.test/a.pdf" }) as DocumentInfo },
      files: {
        fs: {
          ...nodeFileOps,
          exists: async (p) => {
            if (p === target) await began;
            return nodeFileOps.exists(p);
          },
          writeNew: (p, b) => ((written += 1), nodeFileOps.writeNew(p, b)),
        },
      },
    });
    const id = await seedRow("a.pdf", folder.file("a.pdf"), {
      status: "completed",
      document_id: "doc-a",
      extraction_method: "ocr",
      metadata: { sheet_number: "A-101", sheet_title: "PLAN" },
      export_target: target,
      export_target_rotation: 0,
    });
    let exported = 0;
    session.subscribe((s, prev) => {
      if (!prev.isExporting && s.isExporting) exportBegan();
      if (prev.isExporting && !s.isExporting) exported += 1;
    });
    await store().initialize();
    await vi.waitFor(() => expect(exported).toBe(1), { timeout: 10_000 });
    expect(written).toBe(0);
    expect(readdirSync(out)).toEqual(["001 A-101 - PLAN.pdf"]);
    expect(await rowOf(id)).toMatchObject({ exported_path: target, exported_rotation: 0, export_target: null });
  });

  it("a failed export leaves no target behind to be taken for a copy later", async () => {
    const out = join(folder.dir, "out");
    session = desktopStore({
      api: { getDocument: async () => ({ downloadUrl: "http://copies.test/a.pdf" }) as DocumentInfo },
      files: { fs: { ...nodeFileOps, writeNew: () => Promise.reject("write failed: No space left on device") } },
    });
    const id = await extracted({ auto_fields: [] });
    await store().setOutputDirectory(out);
    const [result] = await store().exportFiles([id]);
    const reason = "Exporting 001 A-101 - PLAN.pdf failed: the disk is full (write failed: No space left on device)";
    expect(result).toMatchObject({ outcome: "failed", error: reason });
    expect(await rowOf(id)).toMatchObject({ export_target: null, exported_path: null });
    expect(fileOf(id).export_error).toBe(reason);
  });

  it("a run's failure reason stays on the file until a later run of that kind covers it without failing", async () => {
    const out = join(folder.dir, "out");
    let full = true;
    session = desktopStore({
      api: { getDocument: async () => ({ downloadUrl: "http://copies.test/a.pdf" }) as DocumentInfo },
      files: {
        fs: {
          ...nodeFileOps,
          writeNew: (path, bytes) => (full ? Promise.reject("write failed: No space left on device") : nodeFileOps.writeNew(path, bytes)),
          rename: (from, to) => (full ? Promise.reject("rename failed: Permission denied") : nodeFileOps.rename(from, to)),
        },
      },
    });
    const id = await extracted({ auto_fields: [] });
    await store().setOutputDirectory(out);
    await store().renameFiles([id]);
    await store().exportFiles([id]);
    const renameReason = "Renaming a.pdf to 001 A-101 - PLAN.pdf failed: permission was denied (rename failed: Permission denied)";
    expect(fileOf(id)).toMatchObject({
      rename_error: renameReason,
      export_error: "Exporting 001 A-101 - PLAN.pdf failed: the disk is full (write failed: No space left on device)",
    });
    full = false;
    await store().exportFiles([id]);
    expect(fileOf(id).export_error).toBeUndefined();
    expect(fileOf(id).rename_error).toBe(renameReason);
    await store().renameFiles([id]);
    expect(fileOf(id).rename_error).toBeUndefined();
  });

  it("a restore whose target cannot be recorded does not happen", async () => {
    const path = folder.file("A-101.pdf");
    const id = await seedRow("A-101.pdf", path, { status: "completed", original_filename: "s1.pdf" });
    await store().initialize();
    (await raw()).raw.run("DROP TABLE session_files");
    await expect(store().restoreOriginalName(id)).rejects.toThrow(new RegExp(`^${RENAME_NOT_RECORDED}: `));
    expect(readdirSync(folder.dir)).toEqual(["A-101.pdf"]);
    expect(fileOf(id)).toMatchObject({ local_path: path, filename: "A-101.pdf" });
  });

  it("removing a file while it uploads sends no confirmation for it", async () => {
    let release!: () => void;
    const sent = new Promise<void>((r) => (release = r));
    installHost({ "plugin:fs|stat": statCommand, upload_file: () => sent });
    await store().initialize();
    const path = folder.file("a.pdf");
    const [added] = await store().addFileEntries([{ name: "a.pdf", localPath: path }]);
    const upload = store().startUpload(added.id, path, "a.pdf");
    await vi.waitFor(() => expect(fileOf(added.id)?.document_id).toBe("doc-1"));
    await store().removeFiles([added.id]);
    release();
    await upload;
    expect(confirmUpload).not.toHaveBeenCalled();
    expect(store().files).toEqual([]);
  });
});

describe("clear errors before the service is asked", () => {
  it.each([
    { name: "an empty file", make: (p: string) => writeFileSync(p, ""), error: EMPTY_FILE_ERROR },
    { name: "a folder named x.pdf", make: (p: string) => mkdirSync(p), error: FOLDER_NOT_FILE_ERROR },
    { name: "a FIFO", make: (p: string) => execFileSync("mkfifo", [p]), error: NOT_REGULAR_FILE_ERROR },
  ])("$name fails at once with a plain message", async ({ make, error }) => {
    await store().initialize();
    const path = join(folder.dir, "x.pdf");
    make(path);
    const [added] = await store().addFileEntries([{ name: "x.pdf", localPath: path }]);
    await expect(store().startUpload(added.id, path, "x.pdf")).rejects.toThrow(error);
    expect(fileOf(added.id)).toMatchObject({ status: "failed", error });
    expect(requestUploadUrl).not.toHaveBeenCalled();
  });

  it.each([
    [{ document_id: "d1" }, NO_UPLOAD_URL_ERROR],
    [{ upload_url: "https://bucket.example.test/up" }, NO_DOCUMENT_ID_ERROR],
  ])("an upload ticket %j fails with a plain message", async (body, error) => {
    const client = new ApiClient({ defaultBase: "http://api.test", fetch: async () => Response.json(body) });
    await expect(client.requestUploadUrl("a.pdf", 10, "application/pdf")).rejects.toThrow(error);
  });

  it("a new export copy never replaces a file that appeared after the existence check", async () => {
    const out = join(folder.dir, "out");
    mkdirSync(out);
    let racedOnce = false;
    const fs: FileOps = {
      ...nodeFileOps,
      async exists(p) {
        if (!racedOnce && p === join(out, "A-101.pdf")) {
          racedOnce = true;
          writeFileSync(p, "someone else's file");
          return false;
        }
        return nodeFileOps.exists(p);
      },
    };
    const file = makeSessionFile({ metadata: { sheet_number: "A-101", sheet_title: "PLAN" }, effective: { sheet_number: "A-101", sheet_title: "PLAN" } });
    const [result] = await exportCopies([file], out, "{sheet_number}", 3, 1, () => undefined, null, {
      fs,
      getDocument: async () => ({ downloadUrl: "http://copies.test/a.pdf" }),
      fetch: async () => new Response(PDF),
      isDesktop: () => true,
    });
    expect(result).toMatchObject({ outcome: "exported", filename: "A-101 (2).pdf" });
    expect(readFileSync(join(out, "A-101.pdf"), "utf8")).toBe("someone else's file");
    expect(readdirSync(out).sort()).toEqual(["A-101 (2).pdf", "A-101.pdf"]);
  });
});

describe("a database that refuses writes at start", () => {
  it("shows an interrupted upload as such at once and saves it once the database takes writes again", async () => {
    const id = await seedRow("cut.pdf", folder.file("cut.pdf"), { status: "uploading" });
    // The real database refuses every row update, as a full disk does.
    const db = (await raw()).raw;
    db.run("CREATE TRIGGER refuse BEFORE UPDATE ON session_files BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    await store().initialize();
    await vi.waitFor(() => expect(fileOf(id)).toMatchObject({ status: "failed", error: "Upload was interrupted" }), { timeout: 10_000 });
    expect(databaseHealth.getState().fault?.reason).toBe(
      "The session database (ambrel.db) could not be written: the disk is full (database or disk is full)",
    );
    expect((await rowOf(id)).status).toBe("uploading");
    db.run("DROP TRIGGER refuse");
    await checkSessionWrites();
    await vi.waitFor(async () => expect(await rowOf(id)).toMatchObject({ status: "failed", error: "Upload was interrupted" }), { timeout: 10_000 });
  });
});
