import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { listSessionFiles } from "../db/database";
import { api, ApiException } from "../services/api";
import { startStandin } from "../services/testStandin";
import { addAndUploadFiles, retryFiles, retryFileUpload, UPLOAD_WORKERS } from "./intake";
import { nodeFileOps } from "./nodeFileOps";
import { CHANGED_SINCE_READ_ERROR, isBeingRead } from "./sessionFile";
import { INTERRUPTED_UPLOAD_ERROR, type SessionStoreHook } from "./sessionStore";
import { statCommand, fileSizeCommand, freshDatabase, installHost, resetAll, tempFolder, makeStore } from "./sessionTestKit";

let useSessionStore: SessionStoreHook;
const sessionPoller = () => useSessionStore.session.poller;

const store = () => useSessionStore.getState();
const fileOf = (id: string) => store().files.find((f) => f.id === id);
const rowOf = async (id: string) => (await listSessionFiles()).find((r) => r.id === id);

let folder: ReturnType<typeof tempFolder>;
let tickets: number;
let uploadFile: (args: Record<string, unknown>) => unknown;
let host: ReturnType<typeof installHost>;

beforeEach(async () => {
  freshDatabase();
  useSessionStore = makeStore();
  folder = tempFolder();
  tickets = 0;
  uploadFile = () => null;
  host = installHost({ file_size: fileSizeCommand, "plugin:fs|stat": statCommand, upload_file: (args) => uploadFile(args) });
  vi.spyOn(api, "requestUploadUrl").mockImplementation(async () => {
    tickets += 1;
    return { documentId: `doc-${tickets}`, uploadUrl: `https://bucket.example.test/up/${tickets}`, expiresAt: "" };
  });
  vi.spyOn(api, "confirmUpload").mockResolvedValue(null);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  await store().initialize();
});

afterEach(() => {
  resetAll();
  folder.cleanup();
  vi.restoreAllMocks();
});

const uploadsSent = () => host.calls.filter(([cmd]) => cmd === "upload_file").length;

describe("startUpload", () => {
  it("measures, gets a ticket, sends the file, confirms and hands the file to the poller", async () => {
    const path = folder.file("A101.pdf", "%PDF-1.4 twelve");
    const [added] = await store().addFileEntries([{ name: "A101.pdf", localPath: path }]);
    expect(added).toMatchObject({ status: "pending", file_size: 0, sort_order: 0, metadata: {} });
    await store().startUpload(added.id, path, "A101.pdf");
    expect(fileOf(added.id)).toMatchObject({
      status: "processing",
      document_id: "doc-1",
      file_size: 15,
      processing_stage: "inspecting",
      upload_progress: null,
    });
    expect(await rowOf(added.id)).toMatchObject({ status: "processing", document_id: "doc-1", file_size: 15 });
    expect(api.requestUploadUrl).toHaveBeenCalledWith("A101.pdf", 15, "application/pdf");
    expect(host.calls).toContainEqual([
      "upload_file",
      { path, url: "https://bucket.example.test/up/1", contentType: "application/pdf" },
    ]);
    expect(api.confirmUpload).toHaveBeenCalledWith("doc-1", true);
    expect(sessionPoller().isScheduled).toBe(true);
    // What was sent to be read is marked.
    const stamp = await nodeFileOps.stamp(path);
    expect(await rowOf(added.id)).toMatchObject({
      file_mtime: stamp.mtimeMs,
      file_mark: await nodeFileOps.contentMark(path, 15),
    });
  });

  it("a retry of a file that changed since it was read reads it afresh: the values of what it was go", async () => {
    const path = folder.file("P-1.pdf", "%PDF-1.4 the next plot");
    const [added] = await store().addFileEntries([{ name: "P-1.pdf", localPath: path }]);
    await store().updateFile(added.id, {
      status: "failed",
      error: CHANGED_SINCE_READ_ERROR,
      document_id: "doc-old",
      extraction_method: "ocr",
      metadata: { sheet_number: "P-1", sheet_title: "FIRST DRAWING" },
      rotation: 90,
    });
    await store().retryUpload(added.id, path, "P-1.pdf");
    expect(await rowOf(added.id)).toMatchObject({ status: "processing", document_id: "doc-1", metadata: {}, extraction_method: null, rotation: null });
    expect(fileOf(added.id)?.error).toBeUndefined();
  });

  it.each([
    {
      phase: "request-url",
      name: "a size that cannot be read keeps the host's own text",
      arrange: () => undefined,
      missingFile: true,
      // in plain words, the file named by its name only
      error: /^a\.pdf could not be uploaded: the file or folder is not there \(failed to get metadata of path: gone\.pdf: ENOENT/,
      documentId: null,
      status: undefined,
    },
    {
      phase: "request-url",
      name: "a refused ticket",
      arrange: () => vi.mocked(api.requestUploadUrl).mockRejectedValueOnce(new ApiException("Too large", 413, "too_large")),
      error: /^Too large$/,
      documentId: null,
      status: 413,
    },
    {
      phase: "upload",
      name: "a failed transfer keeps the host's own text",
      arrange: () => (uploadFile = () => Promise.reject("upload failed: storage answered 403 Forbidden")),
      error: /^upload failed: storage answered 403 Forbidden$/,
      documentId: "doc-1",
      status: undefined,
    },
    {
      phase: "confirm",
      name: "a failed confirmation keeps the document id",
      arrange: () => vi.mocked(api.confirmUpload).mockRejectedValueOnce(new ApiException("Internal", 500, "internal_error")),
      error: /^Internal$/,
      documentId: "doc-1",
      status: 500,
    },
  ])("fails in phase $phase: $name", async ({ phase, arrange, missingFile, error, documentId, status }) => {
    const path = missingFile ? `${folder.dir}/gone.pdf` : folder.file("a.pdf");
    const [added] = await store().addFileEntries([{ name: "a.pdf", localPath: path }]);
    arrange();
    await expect(store().startUpload(added.id, path, "a.pdf")).rejects.toBeDefined();
    expect(fileOf(added.id)).toMatchObject({ status: "failed", document_id: documentId, upload_progress: null, processing_stage: null });
    expect(fileOf(added.id)?.error).toMatch(error);
    expect((await rowOf(added.id))?.status).toBe("failed");
    expect(console.error).toHaveBeenCalledWith(
      "[upload] failed",
      expect.objectContaining({ file: "a.pdf", fileId: added.id, documentId, phase, ...(status ? { status } : {}) }),
    );
  });
});

describe("retry", () => {
  it("after a failed confirmation confirms again instead of uploading a second document", async () => {
    const path = folder.file("a.pdf");
    const [added] = await store().addFileEntries([{ name: "a.pdf", localPath: path }]);
    vi.mocked(api.confirmUpload).mockRejectedValueOnce(new TypeError("fetch failed"));
    await expect(store().startUpload(added.id, path, "a.pdf")).rejects.toThrow("fetch failed");
    await retryFileUpload(added.id, undefined, useSessionStore);
    expect(fileOf(added.id)).toMatchObject({ status: "processing", document_id: "doc-1" });
    expect(fileOf(added.id)?.error).toBeUndefined();
    expect(tickets).toBe(1);
    expect(uploadsSent()).toBe(1);
    expect(api.confirmUpload).toHaveBeenCalledTimes(2);
  });

  it("uploads anew when the service no longer takes the unconfirmed document", async () => {
    const path = folder.file("a.pdf");
    const [added] = await store().addFileEntries([{ name: "a.pdf", localPath: path }]);
    vi.mocked(api.confirmUpload)
      .mockRejectedValueOnce(new TypeError("fetch failed"))
      .mockRejectedValueOnce(new ApiException("Document not found", 404, "not_found"));
    await expect(store().startUpload(added.id, path, "a.pdf")).rejects.toThrow();
    await store().retryUpload(added.id, path, "a.pdf");
    expect(fileOf(added.id)).toMatchObject({ status: "processing", document_id: "doc-2" });
    expect(uploadsSent()).toBe(2);
  });

  it("after a failed transfer starts over without the old document", async () => {
    const path = folder.file("a.pdf");
    const [added] = await store().addFileEntries([{ name: "a.pdf", localPath: path }]);
    uploadFile = () => Promise.reject("upload failed: connection reset");
    await expect(store().startUpload(added.id, path, "a.pdf")).rejects.toBe("upload failed: connection reset");
    uploadFile = () => null;
    const seen: Array<string | null> = [];
    const stop = useSessionStore.subscribe((s) => seen.push(s.files[0].document_id));
    await store().retryUpload(added.id, path, "a.pdf");
    stop();
    expect(seen).toContain(null);
    expect(fileOf(added.id)).toMatchObject({ status: "processing", document_id: "doc-2" });
  });

  it.each([
    ["a file no longer in the list", "nope", "Can’t retry", "Original file is no longer available — re-add it."],
    ["a failing retry", "existing", "Retry failed", "g.pdf could not be uploaded again: the file or folder is not there (failed to get metadata of path: g.pdf"],
  ])("tells the user about %s", async (_name, which, title, body) => {
    const [added] = await store().addFileEntries([{ name: "g.pdf", localPath: `${folder.dir}/g.pdf` }]);
    const toasts: Array<{ title: string; body: string }> = [];
    await retryFileUpload(which === "nope" ? "nope" : added.id, (t) => toasts.push(t), useSessionStore);
    expect(toasts).toHaveLength(1);
    expect(toasts[0].title).toBe(title);
    expect(toasts[0].body.startsWith(body)).toBe(true);
  });
});

describe("addAndUploadFiles", () => {
  it("runs six uploads at once; the seventh starts when one ends, and a failure frees its worker", async () => {
    const paths = Array.from({ length: 20 }, (_, i) => folder.file(`s${String(i).padStart(2, "0")}.pdf`));
    const open: Array<{ path: string; settle: (ok: boolean) => void }> = [];
    let peak = 0;
    uploadFile = (args) =>
      new Promise((resolve, reject) => {
        open.push({ path: String(args.path), settle: (ok) => (ok ? resolve(null) : reject("upload failed: reset")) });
        peak = Math.max(peak, open.length);
      });
    const finish = async (ok: boolean) => {
      open.shift()!.settle(ok);
    };
    const intake = addAndUploadFiles(paths, useSessionStore);
    const patiently = { timeout: 10_000 };
    await vi.waitFor(() => expect(open).toHaveLength(UPLOAD_WORKERS), patiently);
    expect(open.map((o) => o.path)).toEqual(paths.slice(0, 6));
    await finish(true);
    await vi.waitFor(() => expect(open.map((o) => o.path)).toContain(paths[6]), patiently);
    expect(open).toHaveLength(6);
    await finish(false);
    await vi.waitFor(() => expect(open.map((o) => o.path)).toContain(paths[7]), patiently);
    for (let spins = 0; (open.length > 0 || uploadsSent() < 20) && spins < 10_000; spins++) {
      if (open.length > 0) await finish(true);
      else await new Promise((r) => setTimeout(r, 1));
    }
    await intake;
    expect(peak).toBe(UPLOAD_WORKERS);
    expect(store().files.map((f) => f.filename)).toEqual(paths.map((p) => p.split("/").pop()));
    expect(store().files.filter((f) => f.status === "failed")).toHaveLength(1);
    expect(store().files.filter((f) => f.status === "processing")).toHaveLength(19);
    expect(console.error).toHaveBeenCalledWith("Upload error for", expect.any(String), "upload failed: reset");
  });

  it("a retry of many rows and an intake share the one pool of six; rows waiting for it count as still being read", async () => {
    const failedPaths = Array.from({ length: 12 }, (_, i) => folder.file(`f${String(i).padStart(2, "0")}.pdf`));
    const added = await store().addFileEntries(failedPaths.map((p) => ({ name: p.split("/").pop()!, localPath: p })));
    for (const f of added) await store().updateFile(f.id, { status: "failed", error: INTERRUPTED_UPLOAD_ERROR });
    const open: Array<() => void> = [];
    let peak = 0;
    uploadFile = () =>
      new Promise((resolve) => {
        open.push(() => resolve(null));
        peak = Math.max(peak, open.length);
      });
    const toasts: unknown[] = [];
    const retried = retryFiles(added.map((f) => f.id), (t) => toasts.push(t), useSessionStore);
    const intake = addAndUploadFiles([folder.file("new.pdf")], useSessionStore);
    const patiently = { timeout: 10_000 };
    await vi.waitFor(() => expect(open).toHaveLength(UPLOAD_WORKERS), patiently);
    const waiting = store().files.filter((f) => f.status === "pending");
    expect(waiting).toHaveLength(13 - UPLOAD_WORKERS);
    expect(waiting.every(isBeingRead)).toBe(true);
    for (let spins = 0; (open.length > 0 || uploadsSent() < 13) && spins < 10_000; spins++) {
      if (open.length > 0) open.shift()!();
      else await new Promise((r) => setTimeout(r, 1));
    }
    await Promise.all([retried, intake]);
    expect(peak).toBe(UPLOAD_WORKERS);
    expect(store().files.filter((f) => f.status === "processing")).toHaveLength(13);
    expect(toasts).toEqual([]);
  });

  it("the same path added twice gives two rows and two uploads", async () => {
    const path = folder.file("twice.pdf");
    await addAndUploadFiles([path, path], useSessionStore);
    expect(store().files.map((f) => f.local_path)).toEqual([path, path]);
    expect(uploadsSent()).toBe(2);
  });
});

describe("against the stand-in service", () => {
  it("carries a dropped PDF from intake to a completed, filled row", async () => {
    vi.mocked(api.requestUploadUrl).mockRestore();
    vi.mocked(api.confirmUpload).mockRestore();
    const standin = await startStandin({ storageScheme: "http", storageHost: "127.0.0.1" });
    try {
      api.setDataBaseUrl(standin.apiBase);
      uploadFile = async (args) => {
        const res = await fetch(String(args.url), {
          method: "PUT",
          headers: { "Content-Type": String(args.contentType) },
          body: readFileSync(String(args.path)),
        });
        if (!res.ok) throw `upload failed: ${res.status}`;
        return null;
      };
      vi.spyOn(api, "submitMetadata");
      const here = import.meta.url;
      const fixture = fileURLToPath(new URL("../../tools/standin/fixtures/sheet-a101.pdf", here));
      const path = folder.file("sheet-a101.pdf", readFileSync(fixture, "latin1"));
      await addAndUploadFiles([path], useSessionStore);
      const id = store().files[0].id;
      expect(fileOf(id)?.status).toBe("processing");
      // The stand-in reads the upload in the background: tick until the extraction has arrived.
      await vi.waitFor(
        async () => {
          await sessionPoller().tick();
          expect(fileOf(id)?.extraction_method).not.toBeNull();
        },
        { timeout: 20_000, interval: 100 },
      );
      const done = fileOf(id)!;
      expect(done.status).toBe("completed");
      expect(done.extraction_method).not.toBeNull();
      expect(done.metadata.sheet_number).toBeTruthy();
      expect(done.auto_fields).toContain("sheet_number");
      expect(await rowOf(id)).toMatchObject({ status: "completed", metadata: done.metadata });
    } finally {
      api.setDataBaseUrl(null);
      await standin.close();
    }
  }, 30_000);
});
