// pdf.js, loaded on first use. Its worker side runs on this thread: the worker
// module sits on globalThis.pdfjsWorker, where pdf.js looks for a main-thread
// handler before it would start a worker. Resources are served under /pdfjs/.
import { readFileRange } from "../services/responseBytes";
import type { RangedFile } from "./documentSource";
import { ReadFailure } from "./readFailure";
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

/** What opening a document needs of pdf.js. */
export type PdfjsOpener = Pick<Pdfjs, "getDocument" | "PDFDataRangeTransport">;

type ReadRange = (url: string, begin: number, end: number, total: number) => Promise<Uint8Array>;

/** The error a failed range read ends the document with. */
export function rangeReadError(err: unknown): Error {
  const detail = err instanceof Error ? err.message : String(err);
  return new Error(`the file could no longer be read (${detail})`);
}

/**
 * Opens a document with pdf.js and the viewer's options; the caller owns (and
 * destroys) the task. With `ranged`, `bytes` is the file's head and pdf.js reads
 * the rest by range requests as pages need it; otherwise `bytes` is the file.
 * A failed range read is reported to `failure` and ends the document (see openWith).
 */
export async function openPdfDocument(bytes: Uint8Array, ranged?: RangedFile, failure = new ReadFailure()): Promise<PdfLoadingTask> {
  return openWith(await loadPdfjs(), bytes, ranged, failure);
}

/**
 * openPdfDocument with pdf.js given. pdf.js's range transport cannot fail a
 * request, and a range it waits for would hold its page for ever: the first
 * failed read is reported to `failure` (whose holder shows it) and the loading
 * task is destroyed, which rejects everything in pdf.js that waits on data.
 * No range is read after that.
 */
export function openWith(pdfjs: PdfjsOpener, bytes: Uint8Array, ranged: RangedFile | undefined, failure: ReadFailure, readRange: ReadRange = readFileRange): PdfLoadingTask {
  if (!ranged) return pdfjs.getDocument({ ...PDFJS_DOCUMENT_OPTIONS, data: bytes });
  let task: PdfLoadingTask | null = null;
  class LocalRanges extends pdfjs.PDFDataRangeTransport {
    override requestDataRange(begin: number, end: number): void {
      if (failure.error) return;
      readRange(ranged!.url, begin, end, ranged!.length).then(
        (chunk) => {
          if (!failure.error) this.onDataRange(begin, chunk);
        },
        (err: unknown) => {
          console.error("[pdfjs] range read failed:", err);
          failure.report(rangeReadError(err));
          void task?.destroy();
        },
      );
    }
  }
  task = pdfjs.getDocument({
    ...PDFJS_DOCUMENT_OPTIONS,
    range: new LocalRanges(ranged.length, bytes),
    rangeChunkSize: RANGE_CHUNK_BYTES,
    disableAutoFetch: true,
    disableStream: true,
  });
  return task;
}
