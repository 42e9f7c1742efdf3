// The OCR text of a completed document: the local OCR cache, else the service
// (whose answer is then cached).
import type { DocumentInfo, OcrResult } from "../services/api";
import { checkOcrResult } from "./ocrData";

export interface OcrSourceDeps {
  getCachedOcr(documentId: string): Promise<OcrResult | null>;
  putCachedOcr(documentId: string, result: OcrResult): Promise<void>;
  getServiceDocument(documentId: string): Promise<DocumentInfo>;
  logError(...args: unknown[]): void;
}

export const OCR_LOG_TAG = "OCR load failed:";

/** Resolves with the checked result (null without OCR text); rejects when the cache read or the request fails. */
export async function fetchOcr(documentId: string, deps: OcrSourceDeps): Promise<OcrResult | null> {
  const cached = await deps.getCachedOcr(documentId);
  if (cached) return checkOcrResult(cached);
  const info = await deps.getServiceDocument(documentId);
  const result = checkOcrResult(info.ocrData);
  if (!result) return null;
  try {
    await deps.putCachedOcr(documentId, info.ocrData as OcrResult);
  } catch (err) {
    deps.logError(OCR_LOG_TAG, err);
  }
  return result;
}
