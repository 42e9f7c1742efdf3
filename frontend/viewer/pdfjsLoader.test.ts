import { afterEach, describe, expect, it, vi } from "vitest";
import { readFileRange } from "../services/responseBytes";
import { fileServer, type AnswerPlan } from "../services/testFileServer";
import { openWith, RANGE_CHUNK_BYTES, type PdfjsOpener } from "./pdfjsLoader";
import { ReadFailure } from "./readFailure";

const FILE = Uint8Array.from({ length: 4 * RANGE_CHUNK_BYTES + 123 }, (_, i) => (i * 13) % 251);
const HEAD = FILE.subarray(0, RANGE_CHUNK_BYTES);
const URL = "file-url:/d/large.pdf";

/** pdf.js as far as opening goes: the range transport's base and a task that records being destroyed. */
function fakePdfjs() {
  class PDFDataRangeTransport {
    readonly delivered: Array<[number, Uint8Array]> = [];
    constructor(
      readonly length: number,
      readonly initialData: Uint8Array,
    ) {}
    onDataRange(begin: number, chunk: Uint8Array) {
      this.delivered.push([begin, chunk]);
    }
    requestDataRange(_begin: number, _end: number) {}
  }
  const task = { params: null as null | { range: PDFDataRangeTransport }, destroyed: 0, promise: new Promise(() => undefined) };
  const pdfjs = {
    PDFDataRangeTransport,
    getDocument(params: { range: PDFDataRangeTransport }) {
      task.params = params;
      return { promise: task.promise, destroy: async () => void (task.destroyed += 1) };
    },
  };
  return { pdfjs: pdfjs as unknown as PdfjsOpener, task };
}

function open(plan?: (n: number) => Partial<AnswerPlan> | undefined) {
  const server = fileServer(FILE, plan);
  const { pdfjs, task } = fakePdfjs();
  const failure = new ReadFailure();
  openWith(pdfjs, HEAD, { url: URL, length: FILE.length }, failure, (url, b, e, total) => readFileRange(url, b, e, total, server.fetch));
  const transport = task.params!.range;
  return { server, task, failure, transport };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("a large local file opened by range requests", () => {
  it("hands pdf.js the head and each range it asks for", async () => {
    const t = open();
    expect(t.transport.length).toBe(FILE.length);
    expect(t.transport.initialData).toBe(HEAD);
    t.transport.requestDataRange(2 * RANGE_CHUNK_BYTES, 3 * RANGE_CHUNK_BYTES);
    await vi.waitFor(() => expect(t.transport.delivered).toHaveLength(1));
    const [begin, chunk] = t.transport.delivered[0];
    expect(begin).toBe(2 * RANGE_CHUNK_BYTES);
    expect(Buffer.from(chunk).equals(Buffer.from(FILE.subarray(2 * RANGE_CHUNK_BYTES, 3 * RANGE_CHUNK_BYTES)))).toBe(true);
    expect(t.failure.error).toBeNull();
    expect(t.task.destroyed).toBe(0);
  });

  it.each([
    ["the file was deleted", { status: 404 }, "HTTP 404"],
    ["the file was replaced by another", { bytes: FILE.subarray(0, 3 * RANGE_CHUNK_BYTES) }, "the file changed while it was read"],
    ["the read fails part way", { failAfter: 1000 }, "Load failed"],
  ])("a failed read after opening (%s) ends the document in pdf.js and is reported", async (_name, broken, detail) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const t = open(() => broken);
    const reported = vi.fn();
    t.failure.listen(reported);
    t.transport.requestDataRange(2 * RANGE_CHUNK_BYTES, 3 * RANGE_CHUNK_BYTES);
    await vi.waitFor(() => expect(reported).toHaveBeenCalledOnce());
    expect(t.failure.error?.message).toMatch(/^the file could no longer be read \(.+\)$/);
    expect(t.failure.error?.message).toContain(detail);
    // pdf.js gives up what waits on the data: its task is destroyed, nothing is delivered.
    expect(t.task.destroyed).toBe(1);
    expect(t.transport.delivered).toEqual([]);
    // Nothing more is read for a document that has failed.
    const asked = t.server.requests.length;
    t.transport.requestDataRange(3 * RANGE_CHUNK_BYTES, 4 * RANGE_CHUNK_BYTES);
    await new Promise((r) => setTimeout(r, 10));
    expect(t.server.requests.length).toBe(asked);
  });
});

describe("ReadFailure", () => {
  it("tells the first failure to each holder, at once to one that comes later, and fails a race it wins", async () => {
    const failure = new ReadFailure();
    const early = vi.fn();
    const stopped = vi.fn();
    failure.listen(early);
    failure.listen(stopped)();
    const pending = failure.race(new Promise(() => undefined));
    await expect(failure.race(Promise.resolve("drawn"))).resolves.toBe("drawn");
    failure.report(new Error("gone"));
    failure.report(new Error("second"));
    const late = vi.fn();
    failure.listen(late);
    expect(early).toHaveBeenCalledExactlyOnceWith(new Error("gone"));
    expect(late).toHaveBeenCalledExactlyOnceWith(new Error("gone"));
    expect(stopped).not.toHaveBeenCalled();
    await expect(pending).rejects.toThrow("gone");
  });
});
