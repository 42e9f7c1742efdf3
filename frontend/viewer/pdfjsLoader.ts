// pdf.js, loaded on first use. Its worker side runs on this thread: the worker
// module sits on globalThis.pdfjsWorker, where pdf.js looks for a main-thread
// handler before it would start a worker. Resources are served under /pdfjs/.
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

/** Opens bytes with pdf.js and the viewer's options; the caller owns (and destroys) the task. */
export async function openPdfDocument(bytes: Uint8Array): Promise<PdfLoadingTask> {
  const pdfjs = await loadPdfjs();
  return pdfjs.getDocument({ ...PDFJS_DOCUMENT_OPTIONS, data: bytes });
}
