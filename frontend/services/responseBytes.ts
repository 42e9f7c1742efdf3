// Reads a response body into one buffer. With a Content-Length the buffer is
// made once at that size and each chunk lands in place; Response.arrayBuffer()
// in WebKit copies its segments over and over, which grows faster than the file.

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
