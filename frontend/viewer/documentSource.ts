// Where a viewed document's bytes come from: the local copy (the host's
// local-file URL on the desktop, the picked file in a browser), else the
// service's copy of the upload.
import type { DocumentInfo } from "../services/api";
import { readFileBytes, readResponseBytes, RefusedAnswerError, type FileBytes } from "../services/responseBytes";
import { PREVIEW_SCAN_BYTES } from "./previewGuard";
import type { ViewerDocument } from "./types";

/**
 * A local file is first read up to this many bytes: all the large-image guard
 * scans. A longer file is opened by range requests from there, so its first
 * page shows without the whole file being read.
 */
export const LOCAL_HEAD_BYTES = PREVIEW_SCAN_BYTES;

/** A local file larger than the bytes read so far, readable by range requests at `url`. */
export interface RangedFile {
  url: string;
  length: number;
}

export interface DocumentSourceDeps {
  isDesktopShell(): boolean;
  localFileExists(path: string): Promise<boolean>;
  readLocalFile(path: string): Promise<Uint8Array>;
  localFileUrl(path: string): string;
  fetch(url: string, init?: RequestInit): Promise<Response>;
  getServiceDocument(documentId: string): Promise<DocumentInfo>;
}

export type LoadedBytes =
  | { kind: "bytes"; bytes: Uint8Array; fromCloud: boolean; ranged?: RangedFile }
  /** No bytes: no local copy and no copy from the service. */
  | { kind: "missing" }
  /** No bytes: the local copy is empty and the service has no copy. */
  | { kind: "empty" }
  | { kind: "superseded" };

/** The service's id of the document, or null while the row has none (the page then fills in the row id). */
export function serviceDocumentId(doc: Pick<ViewerDocument, "documentId" | "fileId">): string | null {
  return doc.documentId && doc.documentId !== doc.fileId ? doc.documentId : null;
}

/** The document's load key: the first non-empty of its row id, document id and local path. */
export function loadKey(doc: ViewerDocument | null): string | null {
  if (!doc) return null;
  return doc.fileId || doc.documentId || doc.localPath || null;
}

/** The body of a successful answer; any other answer, or an empty body, is no bytes. */
async function okBody(response: Response): Promise<Uint8Array | null> {
  if (!response.ok) return null;
  const bytes = await readResponseBytes(response);
  return bytes.length > 0 ? bytes : null;
}

export interface LocalBytes {
  bytes: Uint8Array;
  ranged?: RangedFile;
}

/**
 * Reads the local copy (on the desktop its head, see LOCAL_HEAD_BYTES): null
 * without one, "empty" for a file of no bytes; a thrown error is a load error.
 */
export async function readLocalBytes(doc: ViewerDocument, deps: DocumentSourceDeps): Promise<LocalBytes | "empty" | null> {
  const path = doc.localPath;
  if (!path) return null;
  if (deps.isDesktopShell()) {
    if (!(await deps.localFileExists(path))) return null;
    const url = deps.localFileUrl(path);
    let file: FileBytes;
    try {
      file = await readFileBytes(url, deps.fetch, LOCAL_HEAD_BYTES);
    } catch (err) {
      if (err instanceof RefusedAnswerError) return null;
      throw err;
    }
    if (file.bytes.length === 0) return "empty";
    return file.total > file.bytes.length ? { bytes: file.bytes, ranged: { url, length: file.total } } : { bytes: file.bytes };
  }
  if (!(await deps.localFileExists(path))) return null;
  const bytes = await deps.readLocalFile(path);
  return bytes.length > 0 ? { bytes } : "empty";
}

/** The service's copy of the upload, or null; every failure here counts as no copy. */
export async function readCloudBytes(documentId: string, deps: DocumentSourceDeps): Promise<Uint8Array | null> {
  try {
    const info = await deps.getServiceDocument(documentId);
    if (!info.originalDownloadUrl) return null;
    return await okBody(await deps.fetch(info.originalDownloadUrl));
  } catch {
    return null;
  }
}

export async function loadDocumentBytes(
  doc: ViewerDocument,
  deps: DocumentSourceDeps,
  superseded: () => boolean,
  onCloudStart: () => void,
): Promise<LoadedBytes> {
  const local = await readLocalBytes(doc, deps);
  if (superseded()) return { kind: "superseded" };
  if (local && local !== "empty") return { kind: "bytes", fromCloud: false, ...local };
  const none: LoadedBytes = local === "empty" ? { kind: "empty" } : { kind: "missing" };
  const id = serviceDocumentId(doc);
  if (!id) return none;
  onCloudStart();
  const cloud = await readCloudBytes(id, deps);
  if (superseded()) return { kind: "superseded" };
  return cloud ? { kind: "bytes", bytes: cloud, fromCloud: true } : none;
}
