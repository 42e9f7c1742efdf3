import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ApiClient,
  ApiException,
  REQUEST_TIMEOUT_MS,
  STATUS_ANSWER_UNREADABLE,
  UnreadableAnswerError,
  type DocumentStatus,
} from "../services/api";
import type { SessionFile } from "./sessionFile";
import {
  POLL_DEADLINE_MS,
  POLL_INTERVAL_MS,
  MAX_ROUTE_BACKOFF_MS,
  POLL_FAILED,
  POLL_MOVING_INTERVAL_MS,
  PROBE_CONCURRENCY,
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
  /** File id → why its last poll failed, as the hooks tell it. */
  const pollErrors = new Map<string, string>();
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
    pollFailed: (ids, reason) => ids.forEach((id) => pollErrors.set(id, reason)),
    pollCleared: (ids) => ids.forEach((id) => pollErrors.delete(id)),
  });
  return {
    poller,
    requests,
    stages,
    results,
    pollErrors,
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
    // The answer moved the files on (a new stage): the next tick comes sooner.
    await vi.advanceTimersByTimeAsync(POLL_MOVING_INTERVAL_MS);
    expect(h.requests).toHaveLength(2);
    // An answer that repeats the stages the files have moves nothing: the normal interval again.
    for (const f of files) f.processing_stage = "verifying";
    await vi.advanceTimersByTimeAsync(POLL_MOVING_INTERVAL_MS);
    expect(h.requests).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS - 1);
    expect(h.requests).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.requests).toHaveLength(4);
  });

  it("a file answered completed without values moves on once, then is asked about at the normal pace", async () => {
    const files = [active("a")];
    const h = harness(files);
    h.answer(async (ids) => ids.map((id) => status(id, "completed")));
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(h.requests).toHaveLength(1);
    // The first "completed" changes the record: the next tick comes sooner.
    files[0].status = "completed";
    await vi.advanceTimersByTimeAsync(POLL_MOVING_INTERVAL_MS);
    expect(h.requests).toHaveLength(2);
    // The same answer again changes nothing.
    for (let tick = 3; tick <= 5; tick++) {
      await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS - 1);
      expect(h.requests).toHaveLength(tick - 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(h.requests).toHaveLength(tick);
    }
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

  const unreadable = () => new UnreadableAnswerError(STATUS_ANSWER_UNREADABLE);
  it.each<[string, number, (ids: string[]) => boolean, () => Error, string[]]>([
    ["one file's answer unreadable", 1, () => true, unreadable, ["0"]],
    ["one document of a batch answered unreadably", 6, (ids) => ids.includes("doc-4"), unreadable, ["4"]],
    ["every answer unreadable", 3, () => true, unreadable, ["0", "1", "2"]],
    ["the service unreachable", 3, () => true, () => new TypeError("The processing service could not be reached."), ["0", "1", "2"]],
    ["an error answer without a message", 2, () => true, () => new ApiException("", 500), ["0", "1"]],
  ])("tells the rows why their poll failed (%s) and clears it once answered", async (_name, count, fails, make, failing) => {
    const files = Array.from({ length: count }, (_, i) => active(String(i)));
    const h = harness(files);
    h.answer(async (ids) => {
      if (fails(ids)) throw make();
      return ids.map((id) => status(id, "processing"));
    });
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    const reason = make().message || POLL_FAILED;
    expect(new Map(h.pollErrors)).toEqual(new Map(failing.map((id) => [id, reason])));
    h.answer(async (ids) => ids.map((id) => status(id, "processing")));
    for (const id of failing) h.poller.askAgain(id);
    await vi.advanceTimersByTimeAsync(MAX_ROUTE_BACKOFF_MS);
    expect(h.pollErrors.size).toBe(0);
  });

  it("clears the reason of a file no longer polled", async () => {
    const files = [active("a")];
    const h = harness(files);
    h.answer(async () => {
      throw unreadable();
    });
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect([...h.pollErrors.keys()]).toEqual(["a"]);
    files.length = 0; // failed, finished or removed meanwhile
    await h.poller.tick();
    expect(h.pollErrors.size).toBe(0);
  });

  it("backs off when the status route refuses every id instead of asking about each alone", async () => {
    const files = Array.from({ length: STATUS_BATCH_SIZE }, (_, i) => active(String(i)));
    const h = harness(files);
    h.answer(async () => {
      throw new ApiException("Not Found", 404, "not_found");
    });
    h.poller.ensurePolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    // the first tick asks about each id alone once: the batch, then n requests
    expect(h.requests).toHaveLength(STATUS_BATCH_SIZE + 1);
    expect(h.requests.slice(1).every((r) => r.length === 1)).toBe(true);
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

  describe("a status request that hangs", () => {
    /**
     * The real client over a service whose status route hangs, until the
     * client's time-out, for any request that names `hanging`; every other
     * document completes at its third answered request.
     */
    function hangingService(hangs: string | ((ids: string[]) => boolean)) {
      const hangsFor = typeof hangs === "string" ? (ids: string[]) => ids.includes(hangs) : hangs;
      let inFlight = 0;
      let mostInFlight = 0;
      const requests: Array<{ ids: string[]; at: number }> = [];
      const timedOut: Array<{ ids: string[]; at: number }> = [];
      const answers = new Map<string, number>();
      const client = new ApiClient({
        defaultBase: "http://service.test/api/v1",
        fetch: (async (_url: string, init: RequestInit) => {
          const ids = (JSON.parse(String(init.body)) as { ids: string[] }).ids;
          requests.push({ ids, at: Date.now() });
          if (hangsFor(ids)) {
            mostInFlight = Math.max(mostInFlight, ++inFlight);
            return new Promise<Response>((_resolve, reject) =>
              init.signal?.addEventListener("abort", () => {
                inFlight -= 1;
                timedOut.push({ ids, at: Date.now() });
                reject(new DOMException("The operation was aborted.", "AbortError"));
              }),
            );
          }
          const data = ids.map((id) => {
            const n = (answers.get(id) ?? 0) + 1;
            answers.set(id, n);
            return n >= 3
              ? { document_id: id, status: "completed", extraction_method: "ocr" }
              : { document_id: id, status: "processing", processing_stage: "processing" };
          });
          return new Response(JSON.stringify({ data }), { status: 200 });
        }) as typeof fetch,
      });
      return { client, requests, timedOut, mostInFlight: () => mostInFlight };
    }

    function pollerOver(files: SessionFile[], client: ApiClient) {
      const done = new Set<string>();
      const poller = new StatusPoller({
        activeFiles: () => files.filter((f) => !done.has(f.id)),
        fetchStatuses: (ids) => client.getDocumentStatuses(ids),
        applyStages: () => undefined,
        applyResult: async (fileId) => void done.add(fileId),
      });
      const ticks: number[] = [];
      const tick = poller.tick.bind(poller);
      vi.spyOn(poller, "tick").mockImplementation(() => {
        ticks.push(Date.now());
        return tick();
      });
      return { poller, done, ticks };
    }

    it("the other nineteen of a batch complete within two ticks after the first time-out", async () => {
      const files = Array.from({ length: 20 }, (_, i) => active(String(i)));
      const service = hangingService("doc-7");
      const { poller, done, ticks } = pollerOver(files, service.client);
      poller.ensurePolling();

      await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS + REQUEST_TIMEOUT_MS);
      expect(service.timedOut).toHaveLength(1);
      expect(service.timedOut[0].ids).toHaveLength(20);
      const firstTimeOut = service.timedOut[0].at;

      // Two ticks after the time-out, at whatever cadence the answers give.
      while (ticks.filter((at) => at > firstTimeOut).length < 2) await vi.advanceTimersByTimeAsync(10);
      await vi.advanceTimersByTimeAsync(0);
      expect([...done].sort()).toEqual(files.map((f) => f.id).filter((id) => id !== "7").sort());
      // the hanging document's own request is still waiting; nothing else timed out
      expect(service.timedOut).toHaveLength(1);
      poller.stop();
    });

    it("once isolated, the hanging document is only asked about alone, 30 s after its last request ended", async () => {
      const files = Array.from({ length: 5 }, (_, i) => active(String(i)));
      const service = hangingService("doc-0");
      const { poller, done } = pollerOver(files, service.client);
      poller.ensurePolling();
      await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS + REQUEST_TIMEOUT_MS + 3 * POLL_INTERVAL_MS);
      expect(done.size).toBe(4);
      const isolatedAt = Date.now();

      // a file added later is polled at the normal cadence while the hanging one keeps hanging
      files.push(active("late"));
      poller.ensurePolling(["late"]);
      await vi.advanceTimersByTimeAsync(3 * POLL_INTERVAL_MS + 10);
      expect(done.has("late")).toBe(true);

      await vi.advanceTimersByTimeAsync(4 * REQUEST_TIMEOUT_MS);
      const later = service.requests.filter((r) => r.at >= isolatedAt);
      expect(later.filter((r) => r.ids.includes("doc-0")).every((r) => r.ids.length === 1)).toBe(true);
      // each request about it alone starts a slow interval after the previous one gave up
      const alone = service.requests.filter((r) => r.ids.length === 1 && r.ids[0] === "doc-0").map((r) => r.at);
      const endings = service.timedOut.filter((r) => r.ids.length === 1).map((r) => r.at);
      expect(alone.length).toBeGreaterThanOrEqual(2);
      for (let i = 1; i < alone.length; i++) expect(alone[i] - endings[i - 1]).toBeGreaterThanOrEqual(SLOW_POLL_INTERVAL_MS);
      expect(poller.isolated.has("0")).toBe(true);
      poller.stop();
    });

    it("a service that hangs for every document gets a few requests at a time, then is backed off", async () => {
      const files = Array.from({ length: 12 }, (_, i) => active(String(i)));
      const service = hangingService(() => true);
      const { poller, done } = pollerOver(files, service.client);
      poller.ensurePolling();
      await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS + REQUEST_TIMEOUT_MS * (1 + files.length / PROBE_CONCURRENCY) + 10);
      expect(service.requests.filter((r) => r.ids.length === 1)).toHaveLength(files.length);
      expect(service.mostInFlight()).toBe(PROBE_CONCURRENCY);
      expect(done.size).toBe(0);
      expect(poller.isolated.size).toBe(0);
      expect(poller.nextDelayMs).toBe(SLOW_POLL_INTERVAL_MS);
      poller.stop();
    });
  });
});
