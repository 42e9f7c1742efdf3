import { describe, expect, it, vi } from "vitest";
import type { DocumentInfo, OcrResult } from "../services/api";
import { RANGE_PART_BYTES } from "../services/responseBytes";
import { fileServer } from "../services/testFileServer";
import { LOCAL_HEAD_BYTES, loadDocumentBytes, loadKey, serviceDocumentId, type DocumentSourceDeps } from "./documentSource";
import { downloadPdf, NO_DOWNLOADABLE_FILE } from "./downloadPdf";
import { fetchOcr } from "./ocrSource";
import type { ViewerDocument } from "./types";

const PDF = new Uint8Array([37, 80, 68, 70]);

function viewerDoc(over: Partial<ViewerDocument> = {}): ViewerDocument {
  return { documentId: "d-1", fileId: "row-1", filename: "A.pdf", status: "completed", fileSizeMb: 0, createdAt: "", localPath: "/d/A.pdf", rotation: 0, ...over };
}

const answer = (status: number, body: Uint8Array = PDF) => new Response(status === 204 ? null : (body as BlobPart), { status });

function deps(over: Partial<DocumentSourceDeps> = {}): DocumentSourceDeps & { asked: string[]; fetched: string[] } {
  const asked: string[] = [];
  const fetched: string[] = [];
  return {
    asked,
    fetched,
    isDesktopShell: () => true,
    localFileExists: async () => true,
    readLocalFile: async () => PDF,
    localFileUrl: (p) => `file-url:${encodeURIComponent(p)}`,
    fetch: async (url) => {
      fetched.push(url);
      return answer(200);
    },
    getServiceDocument: async (id) => {
      asked.push(id);
      return { originalDownloadUrl: `https://store/${id}/original` } as DocumentInfo;
    },
    ...over,
  };
}

describe("document bytes", () => {
  it("reads the local copy through the host's local-file URL", async () => {
    const d = deps();
    const r = await loadDocumentBytes(viewerDoc({ localPath: "C:\\My Plans\\#1 100%.pdf" }), d, () => false, () => undefined);
    expect(r).toEqual({ kind: "bytes", bytes: PDF, fromCloud: false });
    expect(d.fetched).toEqual([`file-url:${encodeURIComponent("C:\\My Plans\\#1 100%.pdf")}`]);
    expect(d.asked).toEqual([]);
  });

  it("reads only the head of a large local file and leaves the rest to range requests", async () => {
    const file = Uint8Array.from({ length: LOCAL_HEAD_BYTES + 3 * RANGE_PART_BYTES }, (_, i) => (i * 7) % 256);
    const server = fileServer(file);
    const r = await loadDocumentBytes(viewerDoc(), deps({ fetch: server.fetch }), () => false, () => undefined);
    expect(r.kind === "bytes" && r.ranged).toEqual({ url: `file-url:${encodeURIComponent("/d/A.pdf")}`, length: file.length });
    expect(r.kind === "bytes" && Buffer.from(r.bytes).equals(Buffer.from(file.subarray(0, LOCAL_HEAD_BYTES)))).toBe(true);
    const asked = server.requests.map((q) => q.range);
    expect(asked[0]).toBe(`bytes=0-${RANGE_PART_BYTES - 1}`);
    expect(asked.every((a) => Number(/-(\d+)$/.exec(a ?? "")?.[1]) < LOCAL_HEAD_BYTES)).toBe(true);
  });

  it.each([
    ["a whole-file answer", 200, {}],
    ["a range that is the whole file", 206, { "Content-Range": "bytes 0-3/4" }],
  ])("opens from memory after %s", async (_, status, headers) => {
    const d = deps({ fetch: async () => new Response(PDF as BlobPart, { status, headers }) });
    expect(await loadDocumentBytes(viewerDoc(), d, () => false, () => undefined)).toEqual({ kind: "bytes", bytes: PDF, fromCloud: false });
  });

  it("fails the load, rather than opening a short head, when the file changes while it is read", async () => {
    const file = new Uint8Array(3 * RANGE_PART_BYTES);
    const server = fileServer(file, (n) => (n > 0 ? { bytes: file.subarray(0, RANGE_PART_BYTES + 1) } : undefined));
    await expect(loadDocumentBytes(viewerDoc(), deps({ fetch: server.fetch }), () => false, () => undefined)).rejects.toThrow(
      "the file changed while it was read",
    );
  });

  it.each([
    ["the file is gone", { localFileExists: async () => false }],
    ["the local answer is empty", { fetch: async (u: string) => (u.startsWith("file-url") ? answer(200, new Uint8Array()) : answer(200)) }],
    ["the local answer is an error", { fetch: async (u: string) => (u.startsWith("file-url") ? answer(404) : answer(200)) }],
  ])("falls back to the service's copy when %s", async (_, over) => {
    const d = deps(over);
    const cloud = vi.fn();
    const r = await loadDocumentBytes(viewerDoc(), d, () => false, cloud);
    expect(r.kind === "bytes" && r.fromCloud).toBe(true);
    expect(d.asked).toEqual(["d-1"]);
    expect(cloud).toHaveBeenCalledOnce();
  });

  it.each([
    ["an empty local file", { fetch: fileServer(new Uint8Array(0)).fetch }],
    ["an empty whole-file answer", { fetch: async () => answer(200, new Uint8Array(0)) }],
    ["an empty picked file", { isDesktopShell: () => false, readLocalFile: async () => new Uint8Array(0) }],
  ])("says the file is empty, not missing, after %s with no copy at the service", async (_, over) => {
    const noId = viewerDoc({ documentId: "row-1" });
    expect(await loadDocumentBytes(noId, deps(over), () => false, () => undefined)).toEqual({ kind: "empty" });
    const down = deps({ ...over, getServiceDocument: async () => Promise.reject(new Error("offline")) });
    expect(await loadDocumentBytes(viewerDoc(), down, () => false, () => undefined)).toEqual({ kind: "empty" });
    expect(await loadDocumentBytes(noId, deps({ ...over, localFileExists: async () => false }), () => false, () => undefined)).toEqual({ kind: "missing" });
  });

  it("reads a picked file in a plain browser", async () => {
    const read = vi.fn(async () => PDF);
    const d = deps({ isDesktopShell: () => false, readLocalFile: read });
    const r = await loadDocumentBytes(viewerDoc({ localPath: "browser-file://1/A.pdf" }), d, () => false, () => undefined);
    expect(r.kind).toBe("bytes");
    expect(read).toHaveBeenCalledWith("browser-file://1/A.pdf");
    expect(d.fetched).toEqual([]);
  });

  it("does not ask the service for a row that has no document id", async () => {
    const d = deps({ localFileExists: async () => false });
    const r = await loadDocumentBytes(viewerDoc({ documentId: "row-1" }), d, () => false, () => undefined);
    expect(r).toEqual({ kind: "missing" });
    expect(d.asked).toEqual([]);
  });

  it("treats a copy that is not ok as no copy, and a failed request as missing", async () => {
    const notOk = deps({ localFileExists: async () => false, fetch: async () => answer(403, new Uint8Array([60, 63])) });
    expect(await loadDocumentBytes(viewerDoc(), notOk, () => false, () => undefined)).toEqual({ kind: "missing" });
    const down = deps({ localFileExists: async () => false, getServiceDocument: async () => Promise.reject(new Error("offline")) });
    expect(await loadDocumentBytes(viewerDoc(), down, () => false, () => undefined)).toEqual({ kind: "missing" });
    const noUrl = deps({ localFileExists: async () => false, getServiceDocument: async () => ({}) as DocumentInfo });
    expect(await loadDocumentBytes(viewerDoc(), noUrl, () => false, () => undefined)).toEqual({ kind: "missing" });
  });

  it("without a local path goes to the service's copy", async () => {
    const d = deps();
    const r = await loadDocumentBytes(viewerDoc({ localPath: undefined }), d, () => false, () => undefined);
    expect(r.kind === "bytes" && r.fromCloud).toBe(true);
  });

  it("lets a local read failure through as a load error", async () => {
    const d = deps({ fetch: async () => Promise.reject(new TypeError("Load failed")) });
    await expect(loadDocumentBytes(viewerDoc(), d, () => false, () => undefined)).rejects.toThrow("Load failed");
  });

  it("stops a superseded load before the service is asked", async () => {
    let superseded = false;
    const d = deps({
      localFileExists: async () => {
        superseded = true;
        return false;
      },
    });
    expect(await loadDocumentBytes(viewerDoc(), d, () => superseded, () => undefined)).toEqual({ kind: "superseded" });
    expect(d.asked).toEqual([]);
  });

  it("keys by row id, then document id, then path; knows a real document id", () => {
    expect(loadKey(viewerDoc())).toBe("row-1");
    expect(loadKey(viewerDoc({ fileId: "" }))).toBe("d-1");
    expect(loadKey(viewerDoc({ fileId: "", documentId: "" }))).toBe("/d/A.pdf");
    expect(loadKey(null)).toBeNull();
    expect(serviceDocumentId(viewerDoc())).toBe("d-1");
    expect(serviceDocumentId(viewerDoc({ documentId: "row-1" }))).toBeNull();
  });
});

describe("Download PDF", () => {
  const base = (over: Record<string, unknown> = {}) => {
    const saved: [string, Uint8Array][] = [];
    const copied: [string, string][] = [];
    return {
      saved,
      copied,
      deps: {
        getServiceDocument: async () => ({ downloadUrl: "https://store/processed" }) as DocumentInfo,
        fetch: async () => answer(200, new Uint8Array([1, 2, 3])),
        saveBytesWithDialog: async (name: string, bytes: Uint8Array) => {
          saved.push([name, bytes]);
          return name;
        },
        saveFileCopyWithDialog: async (name: string, path: string) => {
          copied.push([name, path]);
          return name;
        },
        ...over,
      },
    };
  };

  it("saves the processed copy even when the local file exists", async () => {
    const t = base();
    await downloadPdf(viewerDoc(), t.deps);
    expect(t.saved).toEqual([["A.pdf", new Uint8Array([1, 2, 3])]]);
    expect(t.copied).toEqual([]);
  });
  it("fails on an error status of the processed copy", async () => {
    const t = base({ fetch: async () => answer(410) });
    await expect(downloadPdf(viewerDoc(), t.deps)).rejects.toThrow("HTTP 410 fetching the processed PDF");
  });
  it("does not fall back to the local file when the service is unreachable", async () => {
    const t = base({ getServiceDocument: async () => Promise.reject(new Error("Failed to fetch")) });
    await expect(downloadPdf(viewerDoc(), t.deps)).rejects.toThrow("Failed to fetch");
    expect(t.saved).toEqual([]);
    expect(t.copied).toEqual([]);
  });
  it("copies the local file, never reading it into the page, without a processed copy or a document id, else fails", async () => {
    const t = base({ getServiceDocument: async () => ({}) as DocumentInfo });
    await downloadPdf(viewerDoc(), t.deps);
    expect(t.copied).toEqual([["A.pdf", "/d/A.pdf"]]);
    expect(t.saved).toEqual([]);
    const ask = vi.fn();
    const u = base({ getServiceDocument: ask });
    await downloadPdf(viewerDoc({ documentId: "row-1" }), u.deps);
    expect(u.copied).toEqual([["A.pdf", "/d/A.pdf"]]);
    await expect(downloadPdf(viewerDoc({ documentId: "row-1", localPath: undefined }), u.deps)).rejects.toThrow(NO_DOWNLOADABLE_FILE);
    expect(ask).not.toHaveBeenCalled();
  });
});

describe("OCR text", () => {
  const ocr: OcrResult = { pages: [{ pageNumber: 1, width: 10, height: 10, angle: 0, lines: [{ content: "A-101", polygon: [0, 0, 1, 0, 1, 1, 0, 1] }] }] };

  it("uses the cache without asking the service", async () => {
    const ask = vi.fn();
    const r = await fetchOcr("d-1", { getCachedOcr: async () => ocr, putCachedOcr: vi.fn(), getServiceDocument: ask, logError: vi.fn() });
    expect(r).toEqual(ocr);
    expect(ask).not.toHaveBeenCalled();
  });
  it("asks the service on a miss and caches its answer; a failed cache write only logs", async () => {
    const put = vi.fn(async () => Promise.reject(new Error("disk full")));
    const log = vi.fn();
    const r = await fetchOcr("d-1", { getCachedOcr: async () => null, putCachedOcr: put, getServiceDocument: async () => ({ ocrData: ocr }) as DocumentInfo, logError: log });
    expect(r).toEqual(ocr);
    expect(put).toHaveBeenCalledWith("d-1", ocr);
    expect(log).toHaveBeenCalledWith("OCR load failed:", expect.any(Error));
  });
  it("has no result for an answer without OCR text, and rejects when the service fails", async () => {
    const none = await fetchOcr("d-1", { getCachedOcr: async () => null, putCachedOcr: vi.fn(), getServiceDocument: async () => ({}) as DocumentInfo, logError: vi.fn() });
    expect(none).toBeNull();
    await expect(
      fetchOcr("d-1", { getCachedOcr: async () => null, putCachedOcr: vi.fn(), getServiceDocument: async () => Promise.reject(new Error("503")), logError: vi.fn() }),
    ).rejects.toThrow("503");
  });
});
