// Test helper: a fetch that serves one file's bytes by range requests as the
// host's local-file scheme does (206 with Content-Range, 416 past the end or
// for an empty file, 200 without a Range), with hooks that break an answer.

export interface ServedRequest {
  range: string | null;
}

export interface AnswerPlan {
  /** The file as this request finds it (it may have changed since the last). */
  bytes: Uint8Array;
  /** Bytes actually sent for the range (default: exactly the range). */
  body?: (range: Uint8Array) => Uint8Array;
  status?: number;
  headers?: Record<string, string>;
  /** Answers the whole file with 200, as a server without range support. */
  ignoreRange?: boolean;
  /** The body fails after this many bytes, as a dropped load does. */
  failAfter?: number;
}

export interface FileServer {
  fetch(url: string, init?: RequestInit): Promise<Response>;
  requests: ServedRequest[];
  /** The most range answers whose bodies were being read at once. */
  maxInFlight: number;
}

/** Serves `file`; `plan` may replace what the n-th request (from 0) finds or gets. */
export function fileServer(file: Uint8Array, plan?: (n: number, range: string | null) => Partial<AnswerPlan> | undefined): FileServer {
  let inFlight = 0;
  const server: FileServer = {
    requests: [],
    maxInFlight: 0,
    async fetch(_url, init) {
      const range = new Headers(init?.headers).get("range");
      const n = server.requests.length;
      server.requests.push({ range });
      const p: AnswerPlan = { bytes: file, ...(plan?.(n, range) ?? {}) };
      const size = p.bytes.length;
      let status = 200;
      let slice = p.bytes;
      const headers: Record<string, string> = { "Accept-Ranges": "bytes" };
      const m = range && !p.ignoreRange ? /^bytes=(\d+)-(\d*)$/.exec(range) : null;
      if (m) {
        const first = Number(m[1]);
        const last = m[2] === "" ? size - 1 : Math.min(Number(m[2]), size - 1);
        if (first >= size) return new Response(null, { status: 416, headers: { "Content-Range": `bytes */${size}` } });
        status = 206;
        slice = p.bytes.subarray(first, last + 1);
        headers["Content-Range"] = `bytes ${first}-${last}/${size}`;
      }
      const body = p.body ? p.body(slice) : slice;
      headers["Content-Length"] = String(body.length);
      inFlight += 1;
      server.maxInFlight = Math.max(server.maxInFlight, inFlight);
      let sent = 0;
      const stream = new ReadableStream<Uint8Array>({
        async pull(controller) {
          await Promise.resolve();
          if (p.failAfter !== undefined && sent >= p.failAfter) {
            inFlight -= 1;
            controller.error(new TypeError("Load failed"));
            return;
          }
          const end = Math.min(body.length, sent + 4000, p.failAfter ?? Number.POSITIVE_INFINITY);
          if (sent < end) {
            controller.enqueue(body.slice(sent, end));
            sent = end;
            return;
          }
          inFlight -= 1;
          controller.close();
        },
        cancel() {
          inFlight -= 1;
        },
      });
      return new Response(stream, { status: p.status ?? status, headers: { ...headers, ...(p.headers ?? {}) } });
    },
  };
  return server;
}
