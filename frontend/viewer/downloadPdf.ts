// Download PDF: the processed searchable copy from the service, else the local
// file, saved where the user chooses.
import type { DocumentInfo } from "../services/api";
import { serviceDocumentId } from "./documentSource";
import type { ViewerDocument } from "./types";

export interface DownloadDeps {
  getServiceDocument(documentId: string): Promise<DocumentInfo>;
  fetch(url: string): Promise<Response>;
  saveBytesWithDialog(name: string, bytes: Uint8Array): Promise<string | null>;
  saveFileCopyWithDialog(name: string, path: string): Promise<string | null>;
}

export const NO_DOWNLOADABLE_FILE = "No downloadable file";
export const DOWNLOAD_FAILED_TITLE = "Download failed";
export const DOWNLOAD_LOG_TAG = "Download failed:";

export function processedCopyHttpError(status: number): string {
  return `HTTP ${status} fetching the processed PDF`;
}

/** The processed copy's bytes, or null when the service offers none. */
async function processedCopy(doc: ViewerDocument, deps: DownloadDeps): Promise<Uint8Array | null> {
  const id = serviceDocumentId(doc);
  if (!id) return null;
  const info = await deps.getServiceDocument(id);
  if (!info.downloadUrl) return null;
  const response = await deps.fetch(info.downloadUrl);
  if (!response.ok) throw new Error(processedCopyHttpError(response.status));
  return new Uint8Array(await response.arrayBuffer());
}

export async function downloadPdf(doc: ViewerDocument, deps: DownloadDeps): Promise<void> {
  const processed = await processedCopy(doc, deps);
  if (processed) {
    await deps.saveBytesWithDialog(doc.filename, processed);
  } else if (doc.localPath) {
    // The local file is copied where it lies, whatever its size.
    await deps.saveFileCopyWithDialog(doc.filename, doc.localPath);
  } else {
    throw new Error(NO_DOWNLOADABLE_FILE);
  }
}
