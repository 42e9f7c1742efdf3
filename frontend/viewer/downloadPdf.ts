// Download PDF: the processed searchable copy from the service, else the local
// file, saved where the user chooses.
import type { DocumentInfo } from "../services/api";
import { serviceDocumentId } from "./documentSource";
import type { ViewerDocument } from "./types";

export interface DownloadDeps {
  getServiceDocument(documentId: string): Promise<DocumentInfo>;
  fetch(url: string): Promise<Response>;
  readLocalFile(path: string): Promise<Uint8Array>;
  saveBytesWithDialog(name: string, bytes: Uint8Array): Promise<string | null>;
}

export const NO_DOWNLOADABLE_FILE = "No downloadable file";
export const DOWNLOAD_FAILED_TITLE = "Download failed";
export const DOWNLOAD_LOG_TAG = "Download failed:";

export function processedCopyHttpError(status: number): string {
  return `HTTP ${status} fetching the processed PDF`;
}

export async function downloadBytes(doc: ViewerDocument, deps: DownloadDeps): Promise<Uint8Array> {
  const id = serviceDocumentId(doc);
  if (id) {
    const info = await deps.getServiceDocument(id);
    if (info.downloadUrl) {
      const response = await deps.fetch(info.downloadUrl);
      if (!response.ok) throw new Error(processedCopyHttpError(response.status));
      return new Uint8Array(await response.arrayBuffer());
    }
  }
  if (doc.localPath) return deps.readLocalFile(doc.localPath);
  throw new Error(NO_DOWNLOADABLE_FILE);
}

export async function downloadPdf(doc: ViewerDocument, deps: DownloadDeps): Promise<void> {
  await deps.saveBytesWithDialog(doc.filename, await downloadBytes(doc, deps));
}
