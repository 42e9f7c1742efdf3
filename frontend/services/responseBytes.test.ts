import { describe, expect, it } from "vitest";
import { RANGE_PART_BYTES, RANGES_IN_FLIGHT, readFileBytes, readFileRange, readResponseBytes, RefusedAnswerError } from "./responseBytes";
import { fileServer, type AnswerPlan } from "./testFileServer";

function bytes(n: number, seed = 1): Uint8Array {
  return Uint8Array.from({ length: n }, (_, i) => (i * 31 + seed) % 256);
}

/** A response whose body arrives in the given chunks, with an announced length (or none). */
function chunked(chunks: Uint8Array[], length: number | null): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const c of chunks) controller.enqueue(c);
      controller.close();
    },
  });
  return new Response(body, { headers: length === null ? {} : { "Content-Length": String(length) } });
}

describe("readResponseBytes", () => {
  const whole = bytes(300_000);
  const pieces = [whole.subarray(0, 1), whole.subarray(1, 70_000), whole.subarray(70_000, 200_001), whole.subarray(200_001)];
  it.each([
    ["the announced length", whole.length],
    ["no length", null],
    ["a length too short", 1000],
    ["a length too long", 400_000],
    ["a length that is no number", Number.NaN],
  ])("reads every byte in order with %s", async (_label, length) => {
    const got = await readResponseBytes(chunked(pieces, length === null ? null : length));
    expect(got.length).toBe(whole.length);
    expect(Buffer.from(got).equals(Buffer.from(whole))).toBe(true);
  });

  it("gives an empty body as no bytes, and a body without a stream from its buffer", async () => {
    expect((await readResponseBytes(chunked([], 0))).length).toBe(0);
    expect((await readResponseBytes(new Response(null))).length).toBe(0);
    expect(Array.from(await readResponseBytes(new Response(new Uint8Array([1, 2, 3]))))).toEqual([1, 2, 3]);
  });

  it("fills the announced buffer without a copy when the length is right", async () => {
    const got = await readResponseBytes(chunked(pieces, whole.length));
    expect(got.buffer.byteLength).toBe(whole.length);
  });
});

describe("reading a local file by range requests", () => {
  const PART = RANGE_PART_BYTES;
  const parts = (from: number, to: number) => {
    const out: string[] = [];
    for (let a = from; a < to; a += PART) out.push(`bytes=${a}-${Math.min(to, a + PART) - 1}`);
    return out;
  };

  it.each([
    ["one byte", 1, Infinity],
    ["a file just under one part", PART - 1, Infinity],
    ["a file of one part", PART, Infinity],
    ["a file one byte over a part", PART + 1, Infinity],
    ["a file of many parts", 9 * PART + 12345, Infinity],
    ["the head of a longer file", 9 * PART + 12345, 8_000_000],
    ["a head longer than the file", 3 * PART, 8_000_000],
    ["a head shorter than a part", 3 * PART, 1000],
  ])("reads every byte of %s once, a few parts at a time", async (_label, size, limit) => {
    const file = bytes(size, 7);
    const server = fileServer(file);
    const got = await readFileBytes("file-url", server.fetch, limit);
    const want = Math.min(size, limit);
    expect(got.total).toBe(size);
    expect(got.bytes.length).toBe(want);
    expect(Buffer.from(got.bytes).equals(Buffer.from(file.subarray(0, want)))).toBe(true);
    const head = Math.min(limit, PART);
    expect(server.requests[0].range).toBe(`bytes=0-${head - 1}`);
    expect(server.requests.slice(1).map((r) => r.range).sort()).toEqual(parts(Math.min(head, want), want).sort());
    expect(server.maxInFlight).toBeLessThanOrEqual(RANGES_IN_FLIGHT);
    if (want > (RANGES_IN_FLIGHT + 1) * PART) expect(server.maxInFlight).toBe(RANGES_IN_FLIGHT);
  });

  it("answers an empty file as no bytes, a refused one with its status, and a whole-file answer whole", async () => {
    expect(await readFileBytes("file-url", fileServer(new Uint8Array(0)).fetch)).toEqual({ bytes: new Uint8Array(0), total: 0 });
    const refused = readFileBytes("file-url", fileServer(bytes(10), () => ({ status: 404 })).fetch);
    await expect(refused).rejects.toBeInstanceOf(RefusedAnswerError);
    await expect(refused).rejects.toMatchObject({ status: 404 });
    const file = bytes(3 * PART);
    const noRanges = fileServer(file, () => ({ ignoreRange: true }));
    const whole = await readFileBytes("file-url", noRanges.fetch, PART + 5);
    expect(whole.total).toBe(file.length);
    expect(Buffer.from(whole.bytes).equals(Buffer.from(file.subarray(0, PART + 5)))).toBe(true);
    expect(noRanges.requests).toHaveLength(1);
  });

  it("reads a range from the middle of the file into a buffer of its own", async () => {
    const file = bytes(6 * PART + 99, 3);
    const server = fileServer(file);
    const got = await readFileRange("file-url", PART + 17, 4 * PART + 18, file.length, server.fetch);
    expect(Buffer.from(got).equals(Buffer.from(file.subarray(PART + 17, 4 * PART + 18)))).toBe(true);
    expect(got.buffer.byteLength).toBe(got.length);
    await expect(readFileRange("file-url", 0, file.length + 1, file.length, server.fetch)).rejects.toThrow("outside the file's");
  });

  const size = 5 * PART + 10;
  const shrunk = bytes(2 * PART, 7);
  const grown = bytes(6 * PART, 7);
  it.each<[string, (n: number) => Partial<AnswerPlan> | undefined, string]>([
    ["the file shrinks after its length was read", (n) => (n >= 1 ? { bytes: shrunk } : undefined), "the file changed while it was read (5242890 bytes before, 2097152 now)"],
    ["the file grows after its length was read", (n) => (n === 3 ? { bytes: grown } : undefined), "the file changed while it was read (5242890 bytes before, 6291456 now)"],
    ["a part ends early", (n) => (n === 2 ? { body: (b) => b.subarray(0, b.length - 1) } : undefined), "the answer ended after 1048575 of 1048576 bytes"],
    ["a part runs long", (n) => (n === 2 ? { body: (b) => new Uint8Array(b.length + 1) } : undefined), "the answer holds more than 1048576 bytes"],
    ["the first answer ends early", (n) => (n === 0 ? { body: (b) => b.subarray(0, 10) } : undefined), "bytes 0-1048575: the answer ended after 10 of 1048576 bytes"],
    ["a part's load fails midway", (n) => (n === 4 ? { failAfter: 8000 } : undefined), "Load failed"],
    ["a part is answered whole", (n) => (n === 1 ? { ignoreRange: true } : undefined), "HTTP 200"],
    ["a part holds other bytes", (n) => (n === 1 ? { headers: { "Content-Range": `bytes 0-${PART - 1}/${size}` } } : undefined), "the answer holds bytes 0-1048575"],
    ["the first answer names no length", (n) => (n === 0 ? { headers: { "Content-Range": "bytes 0-99/*" } } : undefined), "the answer names no range"],
    ["a part names no range", (n) => (n === 2 ? { headers: { "Content-Range": "bytes */5242890" } } : undefined), "the answer names no range"],
  ])("fails with a clear error, never a short buffer, when %s", async (_label, plan, message) => {
    await expect(readFileBytes("file-url", fileServer(bytes(size, 7), plan).fetch)).rejects.toThrow(message);
  });
});
