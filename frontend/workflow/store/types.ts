// The session store's state, actions and the dependencies it is made with.

import type { SessionFilePatch, SessionFileRow } from "../../db/database";
import type { DocumentInfo, DocumentStatus, MetadataEvent, OcrResult, UploadTicket } from "../../services/api";
import type { ProgressHandler } from "../../services/fileAccess";
import type { RuleSet } from "../dataRules";
import type { ExportResult, FileOps, RenameResult } from "../fileRuns";
import type { FieldValues, SessionFile } from "../sessionFile";

export const UPLOAD_CONTENT_TYPE = "application/pdf";
export const INTERRUPTED_UPLOAD_ERROR = "Upload was interrupted";
export const UPLOAD_FAILED_ERROR = "Upload failed";
export const PROCESSING_FAILED_ERROR = "Processing failed";
/** Quiet time after the last change before the automatic rename and export run. */
export const AUTO_RENAME_DEBOUNCE_MS = 800;
export const AUTO_EXPORT_DEBOUNCE_MS = 1000;

/** Why a file operation did not happen: where it would go could not be recorded first. */
export const RENAME_NOT_RECORDED = "Its new name could not be recorded first, so it keeps its name";
export const EXPORT_NOT_RECORDED = "Where its copy goes could not be recorded first, so no copy was written";
/** Pause between tries to save the record of a file that moved on disk while the database took no writes. */
export const RESAVE_INTERVAL_MS = 3_000;

export const RENAME_BUSY_ERROR = "A rename is already running";
export const EXPORT_BUSY_ERROR = "An export is already running";

export interface FileEntry {
  name: string;
  localPath: string;
}

export type FailureHandler = (count: number, firstError: string) => void;

/** Everything a patch may carry: columns and the in-memory fields. */
export type FilePatch = Partial<SessionFile>;

/** The one answer of a rename or export asked for while one of its kind runs. */
export class RunBusyError extends Error {
  constructor(message: typeof RENAME_BUSY_ERROR | typeof EXPORT_BUSY_ERROR) {
    super(message);
    this.name = "RunBusyError";
  }
}

export interface SessionState {
  files: SessionFile[];
  outputDirectory: string | null;
  prefixWidth: number;
  prefixStart: number;
  filenameTemplate: string;
  isInitialized: boolean;
  isRenaming: boolean;
  isExporting: boolean;
  /** Files still being read a rename or export the user started waits for (0: none). */
  readingWait: number;
  autoRename: boolean;
  autoExport: boolean;
  pinLowerRight: boolean;
  autoAccept: boolean;
  workflowRename: boolean;
  workflowExport: boolean;
  dataRules: RuleSet;
  draftRules: RuleSet | null;
}

export interface SessionActions {
  getRenderedFilename(index: number, fields: FieldValues, originalName: string): string;
  initialize(): Promise<void>;
  /** Adds the rows; an entry that could not be written is skipped and handed to `onFailed`. */
  addFileEntries(entries: FileEntry[], onFailed?: (entry: FileEntry, err: unknown) => void): Promise<SessionFile[]>;
  startUpload(id: string, path: string, filename: string): Promise<void>;
  retryUpload(id: string, path: string, filename: string): Promise<void>;
  updateFile(id: string, patch: FilePatch): Promise<void>;
  setFileMetadataField(id: string, key: string, value: string | null): Promise<void>;
  toggleFieldPin(id: string, key: string): Promise<void>;
  setFileRotation(id: string, degrees: number): Promise<void>;
  confirmFile(id: string): Promise<void>;
  reorderFiles(ids: string[]): Promise<void>;
  removeFiles(ids: string[]): Promise<void>;
  /** One result per target; rejects with a `RunBusyError` while a rename runs. */
  renameFiles(ids: string[]): Promise<RenameResult[]>;
  restoreOriginalName(id: string): Promise<boolean>;
  /** One result per exported file; rejects with a `RunBusyError` while an export runs. */
  exportFiles(ids: string[]): Promise<ExportResult[]>;
  /** Asks the service about a file whose poll deadline has passed again, with a fresh deadline. */
  retryProcessing(id: string): Promise<void>;
  setOutputDirectory(folder: string | null): Promise<void>;
  setPrefixWidth(n: number): Promise<void>;
  setPrefixStart(n: number): Promise<void>;
  setFilenameTemplate(template: string): void;
  setWorkflowRename(on: boolean): void;
  setWorkflowExport(on: boolean): void;
  setAutoRename(on: boolean): void;
  setAutoExport(on: boolean): void;
  syncAutoRename(): void;
  syncAutoExport(): void;
  setPinLowerRight(on: boolean): void;
  setAutoAccept(on: boolean): void;
  /**
   * Sets the draft: a rule set, or a function of the shown set as the store holds it
   * now (so that edits made before the next render build on each other). The files'
   * effective values follow once the edits pause (DRAFT_PREVIEW_PAUSE_MS).
   */
  setDraftRules(rules: RuleSet | ((shown: RuleSet) => RuleSet)): void;
  applyDraftRules(): void;
  revertDraftRules(): void;
}

export type SessionStore = SessionState & SessionActions;

/** The service calls the store makes. */
export interface SessionApi {
  requestUploadUrl(filename: string, fileSize: number, contentType: string): Promise<UploadTicket>;
  confirmUpload(documentId: string, uploaded: boolean): Promise<unknown>;
  getDocumentStatuses(ids: string[]): Promise<DocumentStatus[]>;
  getDocument(documentId: string): Promise<DocumentInfo>;
  submitMetadata(documentId: string, fields: Record<string, string | null>, event: MetadataEvent): Promise<void>;
}

/** Local files: measuring and sending originals, the runs' file operations and downloads. */
export interface SessionFileAccess {
  /** The size of a file that can be uploaded; rejects with a plain text for an empty, odd or unreadable file. */
  measure(path: string): Promise<number>;
  upload(path: string, url: string, contentType: string, onProgress?: ProgressHandler): Promise<void>;
  fs: FileOps;
  fetch(url: string, init: { signal: AbortSignal }): Promise<Response>;
  isDesktop(): boolean;
}

/** The session database and the OCR cache. */
export interface SessionDatabase {
  open(): Promise<unknown>;
  insertSessionFile(id: string, filename: string, localPath: string | null, fileSize: number | null): Promise<SessionFileRow>;
  listSessionFiles(): Promise<SessionFileRow[]>;
  /** A durable write is on disk when it resolves (for the records a file operation depends on). */
  updateSessionFile(id: string, patch: SessionFilePatch, options?: { durable?: boolean }): Promise<void>;
  /** One field of a row's values, the others left as stored; the row as written, or null. */
  setSessionFileField(id: string, key: string, value: string | null): Promise<SessionFileRow | null>;
  reorderSessionFiles(ids: string[]): Promise<void>;
  deleteSessionFiles(ids: string[]): Promise<void>;
  getAppState(key: string): Promise<string | null>;
  /** Several settings in one read; null for a key without a value. */
  getAppStates(keys: readonly string[]): Promise<Record<string, string | null>>;
  setAppState(key: string, value: string): Promise<void>;
  getCachedOcr(documentId: string): Promise<OcrResult | null>;
  putCachedOcr(documentId: string, result: OcrResult): Promise<void>;
}

export interface Clock {
  /** Milliseconds since the epoch. */
  now(): number;
}

export interface SessionDeps {
  api: SessionApi;
  files: SessionFileAccess;
  db: SessionDatabase;
  clock: Clock;
  trackEvent(type: string, payload: Record<string, unknown>): void;
}
