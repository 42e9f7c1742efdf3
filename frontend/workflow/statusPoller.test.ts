import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiException, type DocumentStatus } from "../services/api";
import type { SessionFile } from "./sessionFile";
import {
  POLL_DEADLINE_MS,
  POLL_INTERVAL_MS,
  SLOW_POLL_INTERVAL_MS,
  STATUS_BATCH_SIZE,
  StatusPoller,
} from "./statusPoller";
import { documentStatus as status } from "./sessionTestKit";

function active(id: string, documentId = `doc-${id}`): SessionFile {
  return { id, document_id: documentId, status: "processing", extraction_method: null } as SessionFile;
}

/** A poller over a mutable list of files whose status requests a test answers. */
function harness(files: SessionFile[]) {
  const requests: string[][] = [];
  let answer: (ids: string[]) => Promise<DocumentStatus[]> = async (ids) =>
    ids.map((id) => status(id, "processing", { processingStage: "verifying" }));
  const stages: Array<Map<string, string | null>> = [];
  const results: Array<[string, string]> = [];
  const poller = new StatusPoller({
    activeFiles: () => files,
    fetchStatuses: (ids) => {
      requests.push(ids);
      return answer(ids);
    },
    applyStages: (m) => stages.push(m),
    applyResult: async (fileId, st) => {
      results.push([fileId, st.status]);
    },
  });
  return {
    poller,
    requests,
    stages,
    results,
    answer(fn: (ids: string[]) => Promise<DocumentStatus[]>) {
      answer = fn;
    },
  };
}

describe("StatusPoller", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("asks about every active file in one request 1500 ms after ensurePolling and keeps ticking", async () => {
    const files = [active("a"), active("b")];
    const h = harness(files);
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS - 1);
    expect(h.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.requests).toEqual([["doc-a", "doc-b"]]);
    expect(h.stages[0]).toEqual(new Map([["a", "verifying"], ["b", "verifying"]]));
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(h.requests).toHaveLength(2);
  });

  it("never overlaps ticks and measures the interval from the end of a tick", async () => {
    const files = [active("a")];
    const h = harness(files);
    let release!: () => void;
    h.answer((ids) => new Promise((resolve) => (release = () => resolve(ids.map((id) => status(id, "processing"))))));
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(h.poller.isRunning).toBe(true);
    h.poller.ensurePolling(); // a confirmed upload while the tick runs
    await vi.advanceTimersByTimeAsync(10 * POLL_INTERVAL_MS);
    expect(h.requests).toHaveLength(1);
    release();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS - 1);
    expect(h.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.requests).toHaveLength(2);
  });

  it("applies final results in answer order, ignores unknown ids, and the later file wins a shared document id", async () => {
    const files = [active("a", "shared"), active("b", "shared"), active("c")];
    const h = harness(files);
    h.answer(async () => [
      status("doc-c", "failed"),
      status("nobody", "completed"),
      status("shared", "completed", { extractionMethod: "ocr" }),
      status("", "completed"),
    ]);
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(h.requests[0]).toEqual(["shared", "doc-c"]);
    expect(h.results).toEqual([["c", "failed"], ["b", "completed"]]);
    expect(h.stages).toHaveLength(0);
  });

  it("a failed request is logged and the next tick is still scheduled", async () => {
    const h = harness([active("a")]);
    h.answer(async () => {
      throw new TypeError("fetch failed");
    });
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(console.error).toHaveBeenCalledWith("[poll] batch status error:", expect.any(TypeError));
    expect(h.poller.isScheduled).toBe(true);
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(h.requests).toHaveLength(2);
  });

  it("goes idle when no file is active and only ensurePolling wakes it", async () => {
    const files = [active("a")];
    const h = harness(files);
    h.poller.ensurePolling();
    files.length = 0;
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(h.requests).toHaveLength(0);
    expect(h.poller.isScheduled).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.requests).toHaveLength(0);
    files.push(active("b"));
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(h.requests).toEqual([["doc-b"]]);
  });

  it("past its deadline a file is asked about every 30 s instead of every tick, until renewed", async () => {
    const files = [active("a")];
    const h = harness(files);
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_DEADLINE_MS + POLL_INTERVAL_MS);
    const atDeadline = h.requests.length;
    await vi.advanceTimersByTimeAsync(3 * SLOW_POLL_INTERVAL_MS);
    const slow = h.requests.length - atDeadline;
    expect(slow).toBeGreaterThanOrEqual(2);
    expect(slow).toBeLessThanOrEqual(4);
    // another confirmed upload renews the deadline: back to every tick
    h.poller.ensurePolling();
    const before = h.requests.length;
    await vi.advanceTimersByTimeAsync(10 * POLL_INTERVAL_MS);
    expect(h.requests.length - before).toBeGreaterThanOrEqual(9);
  });

  it("drops the bookkeeping of files that are no longer active", async () => {
    const files = [active("a"), active("b")];
    const h = harness(files);
    h.poller.ensurePolling();
    files.splice(0, 1);
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect([...h.poller.deadlines.keys()]).toEqual(["b"]);
    expect(h.requests[0]).toEqual(["doc-b"]);
  });

  it("chunks large batches", async () => {
    const files = Array.from({ length: 2 * STATUS_BATCH_SIZE + 5 }, (_, i) => active(String(i)));
    const h = harness(files);
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(h.requests.map((r) => r.length)).toEqual([STATUS_BATCH_SIZE, STATUS_BATCH_SIZE, 5]);
    expect(h.stages[0].size).toBe(files.length);
  });

  it("one document id the service refuses does not block the others", async () => {
    const files = Array.from({ length: 7 }, (_, i) => active(String(i)));
    const h = harness(files);
    h.answer(async (ids) => {
      if (ids.includes("doc-3")) throw new ApiException("Unknown document", 404, "not_found");
      return ids.map((id) => status(id, "completed", { extractionMethod: "ocr" }));
    });
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(h.results.map(([id]) => id).sort()).toEqual(["0", "1", "2", "4", "5", "6"]);
    // the refused id is then asked about alone, on the slow cadence
    files.splice(0, files.length, active("3"));
    const before = h.requests.length;
    await vi.advanceTimersByTimeAsync(SLOW_POLL_INTERVAL_MS - POLL_INTERVAL_MS);
    expect(h.requests.length).toBe(before);
    await vi.advanceTimersByTimeAsync(2 * POLL_INTERVAL_MS);
    expect(h.requests.slice(before)).toEqual([["doc-3"]]);
  });

  it.each([
    ["an authorisation failure", new ApiException("Unauthorized", 401, "unauthorized")],
    ["a rate limit", new ApiException("Slow down", 429, "rate_limited")],
    ["a network failure", new TypeError("fetch failed")],
  ])("does not split the batch on %s", async (_name, err) => {
    const h = harness([active("a"), active("b"), active("c")]);
    h.answer(async () => {
      throw err;
    });
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(h.requests).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith("[poll] batch status error:", err);
  });

  it.each([
    ["a server error", () => new ApiException("Internal", 500, "internal_error")],
    ["a time-out", () => Object.assign(new Error("Request timed out after 30000 ms"), { name: "TimeoutError" })],
    ["an unreadable answer", () => new SyntaxError("Unexpected token < in JSON")],
    ["a refusal of the id", () => new ApiException("Unknown document", 404, "not_found")],
  ])("one document whose status fails with %s does not stall the others of its batch", async (_name, make) => {
    const files = Array.from({ length: 9 }, (_, i) => active(String(i)));
    const h = harness(files);
    h.answer(async (ids) => {
      if (ids.includes("doc-5")) throw make();
      return ids.map((id) => status(id, "completed", { extractionMethod: "ocr" }));
    });
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(h.results.map(([id]) => id).sort()).toEqual(["0", "1", "2", "3", "4", "6", "7", "8"]);
    expect(h.poller.slowDue.has("5")).toBe(true);
  });

  it("backs off when the status route refuses every id instead of asking about each alone", async () => {
    const files = Array.from({ length: STATUS_BATCH_SIZE }, (_, i) => active(String(i)));
    const h = harness(files);
    h.answer(async () => {
      throw new ApiException("Not Found", 404, "not_found");
    });
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    // the first tick splits down to single ids once: 2n - 1 requests
    expect(h.requests).toHaveLength(2 * STATUS_BATCH_SIZE - 1);
    const afterFirst = h.requests.length;
    // then one request per tick, with growing pauses
    await vi.advanceTimersByTimeAsync(SLOW_POLL_INTERVAL_MS);
    expect(h.requests.length - afterFirst).toBe(1);
    await vi.advanceTimersByTimeAsync(2 * SLOW_POLL_INTERVAL_MS);
    expect(h.requests.length - afterFirst).toBe(2);
    await vi.advanceTimersByTimeAsync(2 * SLOW_POLL_INTERVAL_MS);
    expect(h.requests.length - afterFirst).toBe(2);
    expect(h.poller.nextDelayMs).toBe(4 * SLOW_POLL_INTERVAL_MS);
    // the route answers again: back to the normal interval
    h.answer(async (ids) => ids.map((id) => status(id, "processing")));
    await vi.advanceTimersByTimeAsync(4 * SLOW_POLL_INTERVAL_MS);
    expect(h.poller.nextDelayMs).toBe(POLL_INTERVAL_MS);
  });

  it("tells the store when a file passes its deadline and when a later upload renews it", async () => {
    const files = [active("a")];
    const passed: string[][] = [];
    const renewed: string[][] = [];
    const poller = new StatusPoller({
      activeFiles: () => files,
      fetchStatuses: async (ids) => ids.map((id) => status(id, "processing")),
      applyStages: () => undefined,
      applyResult: async () => undefined,
      pastDeadline: (ids) => passed.push(ids),
      renewed: (ids) => renewed.push(ids),
    });
    poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_DEADLINE_MS + POLL_INTERVAL_MS);
    expect(passed).toEqual([["a"]]);
    files.push(active("b"));
    poller.ensurePolling(["b"]);
    expect(renewed).toEqual([["a"]]);
    poller.stop();
  });
});
