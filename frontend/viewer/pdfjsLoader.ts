// Loads pdf.js once per page, with its worker side on the page's own thread
// (the worker module on globalThis.pdfjsWorker).

export type Pdfjs = typeof import("pdfjs-dist");

let loading: Promise<Pdfjs> | null = null;

/** Engines without async iteration of ReadableStream get it from the stream's reader. */
function polyfillStreamIteration(): void {
  const proto = (globalThis as { ReadableStream?: { prototype: object } }).ReadableStream?.prototype as
    | (ReadableStream & { [Symbol.asyncIterator]?: unknown; values?: unknown })
    | undefined;
  if (!proto || Symbol.asyncIterator in proto) return;
  async function* values(this: ReadableStream, options?: { preventCancel?: boolean }) {
    const reader = this.getReader();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        yield value;
      }
    } finally {
      if (!options?.preventCancel) await reader.cancel().catch(() => undefined);
      reader.releaseLock();
    }
  }
  Object.defineProperty(proto, Symbol.asyncIterator, { value: values, configurable: true, writable: true });
  if (!("values" in proto)) Object.defineProperty(proto, "values", { value: values, configurable: true, writable: true });
}

export function loadPdfjs(): Promise<Pdfjs> {
  loading ??= (async () => {
    polyfillStreamIteration();
    const g = globalThis as { pdfjsWorker?: unknown };
    // @ts-expect-error the worker module ships without type declarations
    if (!g.pdfjsWorker) g.pdfjsWorker = await import("pdfjs-dist/build/pdf.worker.mjs");
    return import("pdfjs-dist");
  })();
  loading.catch(() => {
    loading = null;
  });
  return loading;
}
