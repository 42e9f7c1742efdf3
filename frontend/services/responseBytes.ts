// Reads byte answers into one buffer. With a Content-Length the buffer is made
// once at that size and each chunk lands in place; Response.arrayBuffer() in
// WebKit copies its segments over and over, which grows faster than the file.
//
// A local file is read by range requests: the first answers the file's length,
// the rest go several at a time, each straight into its slice of one buffer.
// The host serves each answer in small pieces, one message each, and WebKit's
// cost per piece grows with the length of the answer, so several answers of a
// megabyte arrive much sooner than one long one. A range that comes back
// short, long or from a file whose length changed is an error, never a
// truncated buffer.

type Fetch = (url: string, init?: RequestInit) => Promise<Response>;

/** One range request asks for at most this many bytes. */
export const RANGE_PART_BYTES = 1 << 20;

/** Range requests of one read in flight at a time. */
export const RANGES_IN_FLIGHT = 4;

/** The body's bytes; a body longer or shorter than announced is still read whole. */
export async function readResponseBytes(response: Response): Promise<Uint8Array> {
  const announced = Number(response.headers.get("content-length"));
  const reader = response.body?.getReader();
  if (!reader) return new Uint8Array(await response.arrayBuffer());
  let out = new Uint8Array(Number.isSafeInteger(announced) && announced > 0 ? announced : 64 * 1024);
  let filled = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (filled + value.length > out.length) {
      const grown = new Uint8Array(Math.max(out.length * 2, filled + value.length));
      grown.set(out.subarray(0, filled));
      out = grown;
    }
    out.set(value, filled);
    filled += value.length;
  }
  return filled === out.length ? out : out.slice(0, filled);
}

/** Reads the body into exactly `target`; throws when it ends early or runs past it. */
async function readBodyInto(response: Response, target: Uint8Array, what: string): Promise<void> {
  const reader = response.body?.getReader();
  let filled = 0;
  if (reader) {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (filled + value.length > target.length) {
        // Only stops the transfer; the error below tells the caller.
        await reader.cancel().catch(() => undefined);
        throw new Error(`${what}: the answer holds more than ${target.length} bytes`);
      }
      target.set(value, filled);
      filled += value.length;
    }
  } else {
    const whole = new Uint8Array(await response.arrayBuffer());
    if (whole.length > target.length) throw new Error(`${what}: the answer holds more than ${target.length} bytes`);
    target.set(whole);
    filled = whole.length;
  }
  if (filled < target.length) throw new Error(`${what}: the answer ended after ${filled} of ${target.length} bytes`);
}

const rangeText = (begin: number, end: number) => `bytes ${begin}-${end - 1}`;

/** The Content-Range of a partial answer ("bytes 0-99/5000"), or null. */
function contentRange(response: Response): { first: number; last: number; total: number } | null {
  const m = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(response.headers.get("content-range")?.trim() ?? "");
  if (!m) return null;
  const [first, last, total] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return Number.isSafeInteger(total) && first <= last && last < total ? { first, last, total } : null;
}

/**
/** Throws unless the answer is the part [begin, end) of a file of `total` bytes. */
function checkRange(response: Response, begin: number, end: number, total: number): void {
  const what = rangeText(begin, end);
  if (response.status !== 206) throw new Error(`${what}: HTTP ${response.status}`);
  const range = contentRange(response);
  if (!range) throw new Error(`${what}: the answer names no range`);
  if (range.total !== total) {
    throw new Error(`${what}: the file changed while it was read (${total} bytes before, ${range.total} now)`);
  }
  if (range.first !== begin || range.last !== end - 1) throw new Error(`${what}: the answer holds bytes ${range.first}-${range.last}`);
}

/**
 * Reads bytes [begin, end) of a file of `total` bytes into `target` (which
 * holds exactly those bytes), RANGES_IN_FLIGHT parts at a time.
 */
async function readPartsInto(url: string, target: Uint8Array, begin: number, end: number, total: number, fetchImpl: Fetch) {
  let next = begin;
  let failed = false;
  const worker = async () => {
    while (next < end && !failed) {
      const from = next;
      const to = Math.min(end, from + RANGE_PART_BYTES);
      next = to;
      try {
        const response = await fetchImpl(url, { headers: { Range: `bytes=${from}-${to - 1}` } });
        checkRange(response, from, to, total);
        await readBodyInto(response, target.subarray(from - begin, to - begin), rangeText(from, to));
      } catch (err) {
        failed = true;
        throw err;
      }
    }
  };
  const parts = Math.ceil((end - begin) / RANGE_PART_BYTES);
  await Promise.all(Array.from({ length: Math.min(RANGES_IN_FLIGHT, parts) }, worker));
}

/** Bytes [begin, end) of the file of `total` bytes at `url`, by range requests; throws when any part fails. */
export async function readFileRange(url: string, begin: number, end: number, total: number, fetchImpl: Fetch = fetch): Promise<Uint8Array> {
  if (!(0 <= begin && begin <= end && end <= total)) throw new Error(`${rangeText(begin, end)}: outside the file's ${total} bytes`);
  const out = new Uint8Array(end - begin);
  await readPartsInto(url, out, begin, end, total, fetchImpl);
  return out;
}

/** A refused first answer (the file is missing, outside the scope, or no file). */
export class RefusedAnswerError extends Error {
  constructor(readonly status: number, statusText: string) {
    super(`${status} ${statusText}`.trim());
    this.name = "RefusedAnswerError";
  }
}

export interface FileBytes {
  /** The file's first min(limit, total) bytes. */
  bytes: Uint8Array;
  /** The file's length. */
  total: number;
}

/**
 * Reads the first `limit` (at least 1) bytes of the file at `url`, all of it
 * without a limit, by range requests. Throws RefusedAnswerError when the first answer
 * is not ok, and a plain error when a part fails or the file changes length.
 */
export async function readFileBytes(url: string, fetchImpl: Fetch = fetch, limit = Number.POSITIVE_INFINITY): Promise<FileBytes> {
  const headEnd = Math.min(limit, RANGE_PART_BYTES);
  const first = await fetchImpl(url, { headers: { Range: `bytes=0-${headEnd - 1}` } });
  // An empty file has no first byte to answer.
  if (first.status === 416) return { bytes: new Uint8Array(0), total: 0 };
  if (!first.ok) throw new RefusedAnswerError(first.status, first.statusText);
  if (first.status === 200) {
    const whole = await readResponseBytes(first);
    return { bytes: whole.length > limit ? whole.slice(0, limit) : whole, total: whole.length };
  }
  const total = contentRange(first)?.total;
  if (total === undefined) throw new Error(`${rangeText(0, headEnd)}: the answer names no range`);
  const want = Math.min(total, limit);
  const out = new Uint8Array(want);
  const firstEnd = Math.min(want, headEnd);
  checkRange(first, 0, firstEnd, total);
  await readBodyInto(first, out.subarray(0, firstEnd), rangeText(0, firstEnd));
  await readPartsInto(url, out.subarray(firstEnd), firstEnd, want, total, fetchImpl);
  return { bytes: out, total };
}
