// What File info reads from a PDF itself: its information dictionary and the
// size of its first page.

import { readLocalFile, isNativePath } from "../services/fileAccess";
import { readFileBytes } from "../services/responseBytes";
import { loadPdfjs, PDFJS_DOCUMENT_OPTIONS } from "../viewer/pdfjsLoader";
import { localFileUrl } from "../viewer/localFileUrl";
import { parsePdfDate } from "./fileInfoFormat";

export interface PdfFacts {
  formatVersion?: string;
  producer?: string;
  creator?: string;
  created?: string;
  modified?: string;
  title?: string;
  author?: string;
  widthIn?: number;
  heightIn?: number;
}

const POINTS_PER_INCH = 72;

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

/** The file's bytes: over the host's local-file URL on the desktop, from the picked file in a browser. */
export async function readPdfBytes(path: string): Promise<Uint8Array> {
  if (!isNativePath(path)) return readLocalFile(path);
  return (await readFileBytes(localFileUrl(path))).bytes;
}

/** Reads the facts; throws when pdf.js cannot open the bytes. The loading task is always destroyed. */
export async function readPdfFacts(bytes: Uint8Array): Promise<PdfFacts> {
  const pdfjs = await loadPdfjs();
  const task = pdfjs.getDocument({ ...PDFJS_DOCUMENT_OPTIONS, data: bytes });
  try {
    const doc = await task.promise;
    const meta = await doc.getMetadata();
    const info = ((meta && meta.info) || {}) as Record<string, unknown>;
    const page = await doc.getPage(1);
    const viewport = page.getViewport({ scale: 1 });
    return {
      formatVersion: text(info.PDFFormatVersion),
      producer: text(info.Producer),
      creator: text(info.Creator),
      created: text(parsePdfDate(text(info.CreationDate))),
      modified: text(parsePdfDate(text(info.ModDate))),
      title: text(info.Title),
      author: text(info.Author),
      widthIn: viewport.width / POINTS_PER_INCH,
      heightIn: viewport.height / POINTS_PER_INCH,
    };
  } finally {
    // Only frees the loading task; the facts are read already.
    await task.destroy().catch(() => undefined);
  }
}
