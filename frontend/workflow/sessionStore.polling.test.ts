import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { listSessionFiles } from "../db/database";
import { getCachedOcr, putCachedOcr } from "../db/ocrCache";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { api, ApiClient, STATUS_ANSWER_UNREADABLE, type DocumentInfo, type DocumentStatus } from "../services/api";
import { statusDisplay } from "../table/cellRules";
import { POLL_INTERVAL_MS } from "./statusPoller";
import { PROCESSING_FAILED_ERROR, type SessionStoreHook, defaultSessionDeps } from "./sessionStore";
import { documentStatus as status, freshDatabase, installHost, resetAll, seedRow, makeStore } from "./sessionTestKit";
import type { SessionFilePatch } from "../db/database";

let useSessionStore: SessionStoreHook;
const sessionPoller = () => useSessionStore.session.poller;

const store = () => useSessionStore.getState();
const fileOf = (id: string) => store().files.find((f) => f.id === id)!;
const rowOf = async (id: string) => (await listSessionFiles()).find((r) => r.id === id)!;

const ocrAt = (angle: number) => ({ pages: [{ pageNumber: 1, width: 100, height: 50, angle, lines: [] }] });

let answer: (ids: string[]) => DocumentStatus[];
let raw: ReturnType<typeof freshDatabase>;
let documentInfo: Partial<DocumentInfo>;

beforeEach(() => {
  raw = freshDatabase();
  useSessionStore = makeStore();
  answer = () => [];
  documentInfo = {};
  vi.spyOn(api, "getDocumentStatuses").mockImplementation(async (ids) => answer(ids));
  vi.spyOn(api, "getDocument").mockImplementation(async () => documentInfo as DocumentInfo);
  vi.spyOn(api, "submitMetadata").mockResolvedValue(undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  resetAll();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A session with one processing file (and any other rows), initialised. */
async function processing(patch: SessionFilePatch = {}, settings: Partial<ReturnType<typeof store>> = {}) {
  const id = await seedRow("a.pdf", "/d/a.pdf", { status: "processing", document_id: "doc-a", ...patch });
  await store().initialize();
  useSessionStore.setState(settings);
  return id;
}

describe("poll ticks through the store", () => {
  it("keeps a running stage in memory only, on the first tick 1500 ms after start", async () => {
    vi.useFakeTimers();
    const id = await processing();
    answer = (ids) => ids.map((d) => status(d, "processing", { processingStage: "verifying" }));
    // every row update stamps updated_at, so an old stamp that survives shows nothing was written
    (await raw()).raw.run("UPDATE session_files SET updated_at = '2000-01-01 00:00:00'");
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(api.getDocumentStatuses).toHaveBeenCalledWith(["doc-a"]);
    expect(fileOf(id)).toMatchObject({ status: "processing", processing_stage: "verifying" });
    expect(await rowOf(id)).toMatchObject({ status: "processing", updated_at: "2000-01-01 00:00:00" });
  });

  it("completed without a method records the pages and keeps polling", async () => {
    const id = await processing();
    answer = (ids) => ids.map((d) => status(d, "completed", { pages: 3, sheetNumber: "A-101" }));
    await sessionPoller().tick();
    expect(fileOf(id)).toMatchObject({ status: "completed", pages: 3, extraction_method: null, metadata: {} });
    expect((await rowOf(id)).status).toBe("completed");
    await sessionPoller().tick();
    expect(api.getDocumentStatuses).toHaveBeenCalledTimes(2);
  });

  it("completed with a method merges into blank fields only, seeds the rotation and stops polling", async () => {
    const id = await processing({ metadata: { sheet_number: "typed" } });
    documentInfo = { ocrData: ocrAt(90) };
    answer = (ids) =>
      ids.map((d) =>
        status(d, "completed", {
          pages: 2,
          sheetNumber: " A-101 ",
          sheetTitle: "  FLOOR PLAN ",
          extractionConfidence: 0.93,
          extractionMethod: "title_block",
          processingStage: "verifying",
        }),
      );
    await sessionPoller().tick();
    const want = {
      status: "completed",
      pages: 2,
      extraction_confidence: 0.93,
      extraction_method: "title_block",
      metadata: { sheet_number: "typed", sheet_title: "FLOOR PLAN" },
      auto_fields: ["sheet_title"],
      rotation: 270,
    };
    expect(fileOf(id)).toMatchObject({ ...want, processing_stage: null, auto_accepted: false });
    expect(await rowOf(id)).toMatchObject(want);
    expect(await getCachedOcr("doc-a")).toEqual(ocrAt(90));
    await sessionPoller().tick();
    expect(api.getDocumentStatuses).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a cached angle of 120 seeds nothing", { rotation: null }, 120, null],
    ["a file whose rotation is already 0 is not seeded", { rotation: 0 }, 90, 0],
    ["a cached angle of -90 seeds 90", { rotation: null }, -90, 90],
  ])("%s", async (_name, patch, angle, want) => {
    const id = await processing(patch);
    await putCachedOcr("doc-a", ocrAt(angle));
    answer = (ids) => ids.map((d) => status(d, "completed", { extractionMethod: "ocr" }));
    await sessionPoller().tick();
    expect(fileOf(id).rotation).toBe(want);
    expect(api.getDocument).not.toHaveBeenCalled();
  });

  it("a rotation the user sets while the OCR is fetched is not overridden by the seed", async () => {
    const id = await processing();
    vi.mocked(api.getDocument).mockImplementationOnce(async () => {
      await store().setFileRotation(id, 180);
      return { ocrData: ocrAt(90) } as unknown as DocumentInfo;
    });
    answer = (ids) => ids.map((d) => status(d, "completed", { extractionMethod: "ocr" }));
    await sessionPoller().tick();
    expect(fileOf(id).rotation).toBe(180);
    expect((await rowOf(id)).rotation).toBe(180);
  });

  it("a seed that fails is logged and skipped", async () => {
    const id = await processing();
    vi.mocked(api.getDocument).mockRejectedValueOnce(new TypeError("fetch failed"));
    answer = (ids) => ids.map((d) => status(d, "completed", { extractionMethod: "ocr", sheetNumber: "A1" }));
    await sessionPoller().tick();
    expect(fileOf(id)).toMatchObject({ status: "completed", rotation: null, metadata: { sheet_number: "A1" } });
    expect(console.warn).toHaveBeenCalledWith("[auto-rotate] seed skipped:", expect.any(TypeError));
  });

  it.each([
    ["with the service's text", "Unreadable PDF", "Unreadable PDF"],
    ["without a text", undefined, PROCESSING_FAILED_ERROR],
  ])("failed %s", async (_name, error, want) => {
    const id = await processing();
    answer = (ids) => ids.map((d) => status(d, "failed", { error }));
    await sessionPoller().tick();
    expect(fileOf(id)).toMatchObject({ status: "failed", error: want, processing_stage: null });
    expect((await rowOf(id)).status).toBe("failed");
  });

  it("ignores unknown ids and a file removed meanwhile, and applies two finals in answer order", async () => {
    const a = await seedRow("a.pdf", "/d/a.pdf", { status: "processing", document_id: "doc-a" });
    const b = await seedRow("b.pdf", "/d/b.pdf", { status: "processing", document_id: "doc-b" });
    const c = await seedRow("c.pdf", "/d/c.pdf", { status: "processing", document_id: "doc-c" });
    // the results are written in answer order (memory takes the whole answer in one change)
    const order: string[] = [];
    const base = defaultSessionDeps().db;
    useSessionStore = makeStore({
      db: {
        updateSessionFile: async (id, patch) => {
          if (patch.status) order.push(id);
          return base.updateSessionFile(id, patch);
        },
      },
    });
    await store().initialize();
    answer = () => {
      void store().removeFiles([c]);
      return [
        status("stranger", "failed"),
        status("doc-b", "failed"),
        status("doc-c", "failed"),
        status("doc-a", "completed", { extractionMethod: "ocr" }),
      ];
    };
    await sessionPoller().tick();
    expect(order).toEqual([b, a]);
    expect(store().files.map((f) => f.id)).toEqual([a, b]);
  });

  it("a failed status request still schedules the next tick", async () => {
    vi.useFakeTimers();
    await processing();
    vi.mocked(api.getDocumentStatuses).mockRejectedValueOnce(new TypeError("fetch failed"));
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(console.error).toHaveBeenCalledWith("[poll] batch status error:", expect.any(TypeError));
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(api.getDocumentStatuses).toHaveBeenCalledTimes(2);
  });
});

describe("a service whose status answer cannot be read", () => {
  it.each([
    ["an HTML page", "<html><body>Maintenance</body></html>"],
    ["an empty body", ""],
    ["JSON of another shape", '{"documents":[]}'],
    ["items without a document id", '{"data":[{"status":"processing"},{"status":"processing"}]}'],
    ["statuses that are objects", '{"data":[{"document_id":"doc-a","status":{"s":1}},{"document_id":"doc-b","status":{"s":1}}]}'],
    ["unknown status words", '{"data":[{"document_id":"doc-a","status":"musing"},{"document_id":"doc-b","status":"musing"}]}'],
  ])("the row says so at the first unreadable answer (%s), and no longer once the service answers", async (_name, garbage) => {
    let body = garbage;
    const server = createServer((req, res) => {
      req.resume();
      req.on("end", () => {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(body);
      });
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      const client = new ApiClient({ defaultBase: `http://127.0.0.1:${(server.address() as AddressInfo).port}/api/v1` });
      useSessionStore = makeStore({ api: { getDocumentStatuses: (ids) => client.getDocumentStatuses(ids) } });
      const b = await seedRow("b.pdf", "/d/b.pdf", { status: "processing", document_id: "doc-b" });
      const a = await processing();
      await sessionPoller().tick();
      await vi.waitFor(() => {
        for (const id of [a, b]) expect(fileOf(id).poll_error).toBe(STATUS_ANSWER_UNREADABLE);
      });
      expect(statusDisplay(fileOf(a))).toEqual({
        layout: "pill",
        kind: "failed",
        label: "Status unknown",
        tooltip: `${STATUS_ANSWER_UNREADABLE}. Retry to ask the service again.`,
        retry: true,
      });

      body = JSON.stringify({ data: [{ document_id: "doc-a", status: "processing", processing_stage: "verifying" }] });
      await store().retryProcessing(a);
      await sessionPoller().tick();
      await vi.waitFor(() => expect(fileOf(a).poll_error).toBeUndefined());
      expect(fileOf(a)).toMatchObject({ status: "processing", processing_stage: "verifying" });
      expect(statusDisplay(fileOf(a))).toMatchObject({ layout: "progress", label: "Verifying" });
    } finally {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    }
  });
});

describe("automatic acceptance", () => {
  it.each([
    ["0.8 with both automations on", 0.8, { autoExport: true, autoAccept: true }, true],
    ["0.79", 0.79, { autoExport: true, autoAccept: true }, false],
    ["Auto Export off", 0.99, { autoExport: false, autoAccept: true }, false],
    ["Auto Accept off", 0.99, { autoExport: true, autoAccept: false }, false],
    ["no confidence", null, { autoExport: true, autoAccept: true }, false],
  ])("%s", async (_name, confidence, settings, accepted) => {
    installHost({});
    const id = await processing({}, settings);
    answer = (ids) =>
      ids.map((d) =>
        status(d, "completed", { extractionMethod: "ocr", extractionConfidence: confidence, sheetNumber: "a-1", sheetTitle: "T" }),
      );
    await sessionPoller().tick();
    expect(fileOf(id)).toMatchObject({
      auto_accepted: accepted,
      auto_fields: accepted ? [] : ["sheet_number", "sheet_title"],
    });
    expect((await rowOf(id)).auto_accepted).toBe(accepted);
    if (accepted) {
      expect(api.submitMetadata).toHaveBeenCalledWith("doc-a", { sheet_number: "a-1", sheet_title: "T" }, "confirmed");
    } else {
      expect(api.submitMetadata).not.toHaveBeenCalled();
    }
  });
});

describe("merging against a user edit", () => {
  it("an edit queued before the merge is kept and drops out of auto_fields", async () => {
    const id = await processing();
    answer = (ids) => ids.map((d) => status(d, "completed", { extractionMethod: "ocr", sheetNumber: "A-1", sheetTitle: "T" }));
    const edit = store().setFileMetadataField(id, "sheet_number", "M-9");
    await sessionPoller().tick();
    await edit;
    expect(fileOf(id)).toMatchObject({ metadata: { sheet_number: "M-9", sheet_title: "T" }, auto_fields: ["sheet_title"] });
  });
});
