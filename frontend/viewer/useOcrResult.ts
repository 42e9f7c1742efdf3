// The OCR text of the settled document, fetched when its id or status changes;
// a fetch overtaken by a newer one changes nothing.
import { useEffect, useState } from "react";
import { api, type OcrResult } from "../services/api";
import { getCachedOcr, putCachedOcr } from "../db/ocrCache";
import { OCR_LOG_TAG, fetchOcr, type OcrSourceDeps } from "./ocrSource";

const ocrDeps: OcrSourceDeps = {
  getCachedOcr,
  putCachedOcr,
  getServiceDocument: (id) => api.getDocument(id),
  logError: (...args) => console.error(...args),
};

export interface OcrState {
  /** The document the result belongs to. */
  documentId: string | null;
  result: OcrResult | null;
  failed: boolean;
}

const EMPTY: OcrState = { documentId: null, result: null, failed: false };

/** documentId: the service's id of the settled document, or null. */
export function useOcrResult(documentId: string | null, status: string | null): OcrState {
  const [state, setState] = useState<OcrState>(EMPTY);
  useEffect(() => {
    setState(EMPTY);
    if (!documentId || status !== "completed") return;
    let cancelled = false;
    fetchOcr(documentId, ocrDeps).then(
      (result) => {
        if (!cancelled) setState({ documentId, result, failed: false });
      },
      (err: unknown) => {
        if (cancelled) return;
        console.error(OCR_LOG_TAG, err);
        setState({ documentId, result: null, failed: true });
      },
    );
    return () => {
      cancelled = true;
    };
  }, [documentId, status]);
  return state;
}
