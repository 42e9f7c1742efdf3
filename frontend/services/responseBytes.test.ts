import { describe, expect, it } from "vitest";
import { readResponseBytes } from "./responseBytes";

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
