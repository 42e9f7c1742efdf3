// The session record and the pure helpers around it.

import type { FieldValues, SessionFileRow } from "../db/database";

export type FileStatus = "pending" | "uploading" | "processing" | "completed" | "failed";

/** Known values are inspecting, processing and verifying; any other text the service sends is kept as it comes. */
export type ProcessingStage = "inspecting" | "processing" | "verifying" | (string & {});

export type MetadataKey = "sheet_number" | "sheet_title";

export interface FieldDefinition {
  key: MetadataKey;
  label: string;
  multiline: boolean;
}

export const METADATA_FIELDS: readonly FieldDefinition[] = [
  { key: "sheet_number", label: "Sheet Number", multiline: false },
  { key: "sheet_title", label: "Sheet Title", multiline: true },
];

export const DEFAULT_PREFIX_WIDTH = 3;
export const DEFAULT_PREFIX_START = 1;
export const AUTO_ACCEPT_THRESHOLD = 0.8;
export const ROTATION_SNAP_TOLERANCE = 15;

/** A row's failure when its original is no longer what was read; a retry reads it again. */
export const CHANGED_SINCE_READ_ERROR = "The file changed on disk since it was read; Retry reads it again";

export type Rotation = 0 | 90 | 180 | 270;
export type { FieldValues };

export interface SessionFile extends SessionFileRow {
  status: FileStatus;
  /** In memory: `metadata` after the Data Rules in force. */
  effective: FieldValues;
  /** In memory only. */
  processing_stage: ProcessingStage | null;
  /** In memory only: fraction sent while uploading. */
  upload_progress: number | null;
  /** Last upload, processing or automatic-rename failure (kept in the row's `error` column). */
  error?: string;
  /** In memory only: clock time (ms) at which the poller began asking about the current processing. */
  processing_since?: number | null;
  /** In memory only: the poller's deadline has passed and the file is asked about rarely; a retry starts it again. */
  past_deadline?: boolean;
  /** In memory only: why the last status request about the file failed or could not be read. */
  poll_error?: string;
  /** In memory only: why the last rename run that covered the file did not rename it. */
  rename_error?: string;
  /** In memory only: why the last export run that covered the file wrote no copy. */
  export_error?: string;
}

/** Nearest right angle, halves rounded towards positive infinity, wrapped into 0..359. */
export function normalizeRotation(degrees: number | null | undefined): Rotation {
  if (typeof degrees !== "number" || !Number.isFinite(degrees)) return 0;
  const quarter = Math.floor(degrees / 90 + 0.5);
  const r = (((quarter * 90) % 360) + 360) % 360;
  return r as Rotation;
}

/** The rotation that undoes the OCR text angle, or 0 when the angle is not near a right angle. */
export function rotationFromOcrAngle(angle: number | null | undefined): Rotation {
  if (typeof angle !== "number" || !Number.isFinite(angle)) return 0;
  const nearest = Math.floor(angle / 90 + 0.5) * 90;
  if (Math.abs(angle - nearest) > ROTATION_SNAP_TOLERANCE) return 0;
  return normalizeRotation(-nearest);
}

/** A file whose searchable copy the export runs can write: processed, extracted and known to the service. */
export function isExportable(file: Pick<SessionFile, "status" | "extraction_method" | "document_id">): boolean {
  return file.status === "completed" && file.extraction_method != null && !!file.document_id;
}

/** The file is on its way to being read: waiting for its upload, uploading, or with the service, which will send its values. */
export function isBeingRead(file: Pick<SessionFile, "status" | "extraction_method" | "document_id">): boolean {
  if (file.status === "pending" || file.status === "uploading") return true;
  if (!file.document_id) return false;
  return file.status === "processing" || (file.status === "completed" && file.extraction_method == null);
}

/** The service has read the file and its values are in the record. */
export function isRead(file: Pick<SessionFile, "status" | "extraction_method" | "document_id">): boolean {
  return file.status === "completed" && !isBeingRead(file);
}

export function isReviewedFile(file: SessionFile): boolean {
  return (
    isRead(file) &&
    file.auto_fields.length === 0 &&
    Object.values(file.metadata ?? {}).some((v) => typeof v === "string" && v.trim() !== "") &&
    !!file.local_path
  );
}

/** The extracted values of a status answer that `mergeExtractedFields` reads. */
export interface ExtractedValues {
  sheetNumber?: string | null;
  sheetTitle?: string | null;
}

function isBlank(value: unknown): boolean {
  return value === undefined || value === null || (typeof value === "string" && value.trim() === "");
}

/** Fills blank fields from the extraction; values the user already entered are kept. */
export function mergeExtractedFields(
  metadata: FieldValues | null | undefined,
  st: ExtractedValues,
): { metadata: FieldValues; autoFields: string[] } {
  const candidates: Record<MetadataKey, string | null | undefined> = {
    sheet_number: st.sheetNumber,
    sheet_title: st.sheetTitle,
  };
  const next: FieldValues = { ...(metadata ?? {}) };
  const autoFields: string[] = [];
  for (const field of METADATA_FIELDS) {
    const candidate = typeof candidates[field.key] === "string" ? (candidates[field.key] as string).trim() : "";
    if (candidate !== "" && isBlank(next[field.key])) {
      next[field.key] = candidate;
      autoFields.push(field.key);
    }
  }
  return { metadata: next, autoFields };
}

/** The extraction has been asked about and is not final yet. */
export function isActiveFile(file: SessionFile): boolean {
  if (!file.document_id) return false;
  return (
    file.status === "uploading" ||
    file.status === "processing" ||
    (file.status === "completed" && file.extraction_method == null)
  );
}

/** How long (ms) the service has been asked about a file still being processed, or null for a file not under polling. */
export function processingElapsedMs(file: SessionFile, now: number): number | null {
  if (!isActiveFile(file) || typeof file.processing_since !== "number") return null;
  return Math.max(0, now - file.processing_since);
}

export { failureText } from "../services/failureText";
