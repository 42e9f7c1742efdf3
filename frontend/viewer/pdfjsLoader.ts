// pdf.js, loaded on first use. Its worker side runs on this thread: the worker
// module sits on globalThis.pdfjsWorker, where pdf.js looks for a main-thread
// handler before it would start a worker. Resources are served under /pdfjs/.
import { readFileRange } from "../services/responseBytes";
import type { RangedFile } from "./documentSource";
import { installStreamAsyncIterator } from "./streamPolyfill";

export type Pdfjs = typeof import("pdfjs-dist");
export type PdfDocument = import("pdfjs-dist").PDFDocumentProxy;
export type PdfPage = import("pdfjs-dist").PDFPageProxy;
export type PdfLoadingTask = import("pdfjs-dist").PDFDocumentLoadingTask;

/** The largest image, in pixels, that pdf.js decodes; larger ones are skipped. */
export const PDFJS_MAX_IMAGE_PIXELS = 250_000_000;

/** Options every document is opened with (besides its bytes). */
export const PDFJS_DOCUMENT_OPTIONS = {
  wasmUrl: "/pdfjs/wasm/",
  cMapUrl: "/pdfjs/cmaps/",
  cMapPacked: true,
  standardFontDataUrl: "/pdfjs/standard_fonts/",
  maxImageSize: PDFJS_MAX_IMAGE_PIXELS,
  enableXfa: false,
} as const;

declare global {
  // eslint-disable-next-line no-var
  var pdfjsWorker: unknown;
}

let loading: Promise<Pdfjs> | null = null;

export function loadPdfjs(): Promise<Pdfjs> {
  loading ??= (async () => {
    installStreamAsyncIterator();
    const [pdfjs, worker] = await Promise.all([import("pdfjs-dist"), import("pdfjs-dist/build/pdf.worker.mjs")]);
    globalThis.pdfjsWorker = worker;
    return pdfjs;
  })().catch((err: unknown) => {
    loading = null;
    throw err;
  });
  return loading;
}

/** What pdf.js asks for at a time from a file opened by range requests. */
export const RANGE_CHUNK_BYTES = 1 << 20;

/**
 * Opens a document with pdf.js and the viewer's options; the caller owns (and
 * destroys) the task. With `ranged`, `bytes` is the file's head and pdf.js reads
 * the rest by range requests as pages need it; otherwise `bytes` is the file.
 */
export async function openPdfDocument(bytes: Uint8Array, ranged?: RangedFile): Promise<PdfLoadingTask> {
  const pdfjs = await loadPdfjs();
  if (!ranged) return pdfjs.getDocument({ ...PDFJS_DOCUMENT_OPTIONS, data: bytes });
  class LocalRanges extends pdfjs.PDFDataRangeTransport {
    override requestDataRange(begin: number, end: number): void {
      readFileRange(ranged!.url, begin, end, ranged!.length).then(
        (chunk) => this.onDataRange(begin, chunk),
        (err: unknown) => console.error("[pdfjs] range read failed:", err),
      );
    }
  }
  const transport = new LocalRanges(ranged.length, bytes);
  return pdfjs.getDocument({
    ...PDFJS_DOCUMENT_OPTIONS,
    range: transport,
    rangeChunkSize: RANGE_CHUNK_BYTES,
    disableAutoFetch: true,
    disableStream: true,
  });
}
