// The session store: the files of the session, the workflow settings, the
// applied and draft Data Rules and the busy flags of the runs. Row changes are
// persisted first and then applied in memory (a reorder the other way round).

import { create } from "zustand";
import {
  deleteSessionFiles,
  getAppState,
  getSessionDb,
  insertSessionFile,
  listSessionFiles,
  reorderSessionFiles,
  setAppState,
  updateSessionFile,
  type SessionFilePatch,
} from "../db/database";
import { getCachedOcr, putCachedOcr } from "../db/ocrCache";
import { api, type DocumentStatus } from "../services/api";
import { getLocalFileSize, uploadLocalFile } from "../services/fileAccess";
import { trackEvent } from "../services/usageEvents";
import { applyDataRules, DEFAULT_RULE_SET, effectiveFields, serializeRuleSet, type RuleSet } from "./dataRules";
import {
  AUTO_EXPORT_DEBOUNCE_MS,
  AUTO_RENAME_DEBOUNCE_MS,
  defaultRunDeps,
  exportCopies,
  isExportable,
  lastPathSegment,
  renameOnDisk,
  restoreOnDisk,
  type ExportResult,
  type RenameResult,
  type RunDeps,
} from "./fileRuns";
import { buildOutputName, DEFAULT_FILENAME_TEMPLATE, nameMatches } from "./filenameTemplate";
import {
  AUTO_ACCEPT_THRESHOLD,
  DEFAULT_PREFIX_START,
  DEFAULT_PREFIX_WIDTH,
  failureText,
  isActiveFile,
  isReviewedFile,
  mergeExtractedFields,
  normalizeRotation,
  rotationFromOcrAngle,
  type FieldValues,
  type FileStatus,
  type ProcessingStage,
  type SessionFile,
} from "./sessionFile";
import { StatusPoller } from "./statusPoller";
import { flagText, parseWorkflowSettings, WORKFLOW_SETTING_KEYS, type StoredSettings } from "./workflowSettings";

export const UPLOAD_CONTENT_TYPE = "application/pdf";
export const INTERRUPTED_UPLOAD_ERROR = "Upload was interrupted";
export const UPLOAD_FAILED_ERROR = "Upload failed";
export const PROCESSING_FAILED_ERROR = "Processing failed";
export const RENAME_BUSY_ERROR = "A rename is already running";
export const EXPORT_BUSY_ERROR = "An export is already running";

export interface FileEntry {
  name: string;
  localPath: string;
}

export type FailureHandler = (count: number, firstError: string) => void;

/** Everything a patch may carry: columns and the in-memory fields. */
export type FilePatch = Partial<SessionFile>;

export interface SessionState {
  files: SessionFile[];
  outputDirectory: string | null;
  prefixWidth: number;
  prefixStart: number;
  filenameTemplate: string;
  isInitialized: boolean;
  isRenaming: boolean;
  isExporting: boolean;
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
  addFileEntries(entries: FileEntry[]): Promise<SessionFile[]>;
  startUpload(id: string, path: string, filename: string): Promise<void>;
  retryUpload(id: string, path: string, filename: string): Promise<void>;
  updateFile(id: string, patch: FilePatch): Promise<void>;
  setFileMetadataField(id: string, key: string, value: string | null): Promise<void>;
  toggleFieldPin(id: string, key: string): Promise<void>;
  setFileRotation(id: string, degrees: number): Promise<void>;
  confirmFile(id: string): Promise<void>;
  reorderFiles(ids: string[]): Promise<void>;
  removeFiles(ids: string[]): Promise<void>;
  renameFiles(ids: string[]): Promise<RenameResult[]>;
  restoreOriginalName(id: string): Promise<boolean>;
  exportFiles(ids: string[]): Promise<ExportResult[]>;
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
  setDraftRules(rules: RuleSet): void;
  applyDraftRules(): void;
  revertDraftRules(): void;
}

export type SessionStore = SessionState & SessionActions;

export function initialSessionState(): SessionState {
  return {
    files: [],
    outputDirectory: null,
    prefixWidth: DEFAULT_PREFIX_WIDTH,
    prefixStart: DEFAULT_PREFIX_START,
    filenameTemplate: DEFAULT_FILENAME_TEMPLATE,
    isInitialized: false,
    isRenaming: false,
    isExporting: false,
    autoRename: false,
    autoExport: false,
    pinLowerRight: true,
    autoAccept: false,
    workflowRename: false,
    workflowExport: false,
    dataRules: DEFAULT_RULE_SET,
    draftRules: null,
  };
}

// ---------------------------------------------------------------------------
// Module-wide slots and internal state

let autoRenameFailureHandler: FailureHandler | null = null;
let autoExportFailureHandler: FailureHandler | null = null;

export function setAutoRenameFailureHandler(handler: FailureHandler | null): void {
  autoRenameFailureHandler = handler;
}

export function setAutoExportFailureHandler(handler: FailureHandler | null): void {
  autoExportFailureHandler = handler;
}

let initializing: Promise<void> | null = null;
let metadataTail: Promise<unknown> = Promise.resolve();


/** At most one pending call: `schedule` replaces the pending one, `cancel` drops it. */
function pendingCall(): { schedule(run: () => void, delayMs: number): void; cancel(): void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = (): void => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    schedule(run, delayMs) {
      cancel();
      timer = setTimeout(() => {
        timer = null;
        run();
      }, delayMs);
    },
    cancel,
  };
}

const autoRenameTimer = pendingCall();
const autoExportTimer = pendingCall();
/** File id → document id whose PUT succeeded but whose confirmation has not (yet) gone through. */
const unconfirmedUploads = new Map<string, string>();
let pollerRef: StatusPoller | null = null;
let runDepsOverride: RunDeps | null = null;

/** What the runs use for files, downloads and the desktop test. */
function runDeps(): RunDeps {
  return runDepsOverride ?? defaultRunDeps();
}

const isDesktop = (): boolean => runDeps().isDesktop();

/** Lets tests and benchmarks run the rename and export runs on real folders (null: the host again). */
export function setRunDepsForTests(deps: RunDeps | null): void {
  runDepsOverride = deps;
}

/** Runs metadata writes one after another; a failed step rejects its own caller only. */
function enqueueMetadata<T>(step: () => Promise<T>): Promise<T> {
  const run = metadataTail.then(step);
  metadataTail = run.catch(() => undefined);
  return run;
}

function randomId(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".replace(/[xy]/g, (ch) => {
    const r = Math.floor(Math.random() * 16);
    return (ch === "x" ? r : (r & 0x3) | 0x8).toString(16);
  });
}

function rulesInForce(state: SessionState): RuleSet {
  return state.draftRules ?? state.dataRules;
}

function withEffective(file: SessionFile, rules: RuleSet): SessionFile {
  return { ...file, effective: applyDataRules(file.metadata ?? {}, rules, file.pinned_fields ?? []) };
}

function toSessionFile(row: unknown, rules: RuleSet): SessionFile {
  const r = row as SessionFile;
  return withEffective(
    {
      ...r,
      status: r.status as FileStatus,
      metadata: r.metadata ?? {},
      auto_fields: r.auto_fields ?? [],
      pinned_fields: r.pinned_fields ?? [],
      processing_stage: null,
      upload_progress: null,
      effective: {},
    },
    rules,
  );
}

/** The column part of a patch, for the database. */
function columnsOf(patch: FilePatch): SessionFilePatch {
  const { effective: _e, processing_stage: _s, upload_progress: _u, error: _x, ...columns } = patch;
  return columns as SessionFilePatch;
}

function failedRename(file: SessionFile, error: string): RenameResult {
  return { fileId: file.id, filename: file.filename, newPath: null, outcome: "failed", error };
}

function failedExport(file: SessionFile, error: string): ExportResult {
  return { fileId: file.id, filename: file.filename, exportedPath: null, outcome: "failed", exportedRotation: null, error };
}

/** The on/off settings saved as "true"/"false". */
type FlagField = "workflowRename" | "workflowExport" | "autoRename" | "autoExport" | "pinLowerRight" | "autoAccept";

function nowIso(): string {
  return new Date().toISOString();
}

// ---------------------------------------------------------------------------
// The store

export const useSessionStore = create<SessionStore>()((set, get) => {
  /** Merges a patch into the record as it is now; `effective` follows. */
  const patchInMemory = (id: string, patch: FilePatch): void => {
    set((state) => {
      const index = state.files.findIndex((f) => f.id === id);
      if (index < 0) return {};
      const files = state.files.slice();
      const merged = { ...files[index], ...patch } as SessionFile;
      if ("error" in patch && patch.error === undefined) delete merged.error;
      files[index] = withEffective(merged, rulesInForce(state));
      return { files };
    });
  };

  const findFile = (id: string): SessionFile | undefined => get().files.find((f) => f.id === id);

  const recomputeAll = (rules: RuleSet, extra: Partial<SessionState> = {}): void => {
    set((state) => ({ ...extra, files: state.files.map((f) => withEffective(f, rules)) }));
  };

  const persistSetting = (key: string, value: string): Promise<void> => setAppState(key, value);

  const persistLater = (key: string, value: string): void => {
    persistSetting(key, value).catch((err) => console.error(`[settings] could not save ${key}:`, err));
  };

  /** Sets one of the on/off settings and saves it under `key`. */
  const setFlag = (field: FlagField, key: string, on: boolean): void => {
    set({ [field]: on } as Partial<SessionState>);
    persistLater(key, flagText(on));
  };

  const bothSyncs = (): void => {
    get().syncAutoRename();
    get().syncAutoExport();
  };

  const sendFeedback = (documentId: string | null, fields: Record<string, string | null>, event: "confirmed" | "corrected") => {
    if (!documentId) return;
    void api.submitMetadata(documentId, fields, event).catch(() => undefined);
  };

  // ---- uploads and polling -------------------------------------------------

  const poller = new StatusPoller({
    activeFiles: () => get().files.filter(isActiveFile),
    fetchStatuses: (ids) => api.getDocumentStatuses(ids),
    applyStages: (stages) => {
      set((state) => ({
        files: state.files.map((f) => (stages.has(f.id) ? { ...f, processing_stage: stages.get(f.id) ?? null } : f)),
      }));
    },
    applyResult: (fileId, st) => applyStatusResult(fileId, st),
  });
  pollerRef = poller;

  const failUpload = async (
    id: string,
    err: unknown,
    record: { filename: string; documentId: string | null; phase: string; size: number | null },
  ): Promise<never> => {
    const status = (err as { status?: unknown } | null)?.status;
    console.error("[upload] failed", {
      file: record.filename,
      fileId: id,
      documentId: record.documentId,
      phase: record.phase,
      sizeMb: record.size === null ? null : Math.round((record.size / (1024 * 1024)) * 100) / 100,
      ...(typeof status === "number" ? { status } : {}),
      message: failureText(err, UPLOAD_FAILED_ERROR),
    });
    const shown: FilePatch = { upload_progress: null, processing_stage: null, error: failureText(err, UPLOAD_FAILED_ERROR) };
    try {
      await get().updateFile(id, { status: "failed" });
    } catch (writeErr) {
      // The row keeps its old status (the next start marks it interrupted); the list shows the failure now.
      console.error("[upload] could not record the failure", writeErr);
      shown.status = "failed";
    }
    patchInMemory(id, shown);
    throw err;
  };

  const confirmAndProcess = async (id: string, documentId: string): Promise<void> => {
    await api.confirmUpload(documentId, true);
    unconfirmedUploads.delete(id);
    await get().updateFile(id, { status: "processing" });
    patchInMemory(id, { upload_progress: null, processing_stage: "inspecting" });
    poller.ensurePolling();
  };

  const seedRotationFromOcr = async (id: string): Promise<void> => {
    try {
      const file = findFile(id);
      if (!file || file.rotation !== null || !file.document_id) return;
      const documentId = file.document_id;
      let ocr = await getCachedOcr(documentId);
      if (!ocr) {
        const doc = await api.getDocument(documentId);
        if (doc.ocrData) {
          ocr = doc.ocrData;
          await putCachedOcr(documentId, doc.ocrData);
        }
      }
      const r = rotationFromOcrAngle(ocr?.pages?.[0]?.angle);
      if (r !== 0 && findFile(id)?.rotation === null) await get().updateFile(id, { rotation: r });
    } catch (err) {
      console.warn("[auto-rotate] seed skipped:", err);
    }
  };

  const applyStatusResult = async (id: string, st: DocumentStatus): Promise<void> => {
    if (!findFile(id)) return;
    if (st.status === "failed") {
      await get().updateFile(id, { status: "failed" });
      patchInMemory(id, { processing_stage: null, error: st.error || PROCESSING_FAILED_ERROR });
      return;
    }
    patchInMemory(id, { processing_stage: (st.processingStage ?? null) as ProcessingStage | null });
    if (st.status !== "completed") return;
    if (st.extractionMethod == null) {
      await get().updateFile(id, { status: "completed", pages: st.pages || null });
      return;
    }
    await get().updateFile(id, {
      status: "completed",
      pages: st.pages || null,
      extraction_confidence: st.extractionConfidence || null,
      extraction_method: st.extractionMethod,
    });
    await enqueueMetadata(async () => {
      const file = findFile(id);
      if (!file) return;
      const r = mergeExtractedFields(file.metadata ?? {}, st);
      await get().updateFile(id, { metadata: r.metadata, auto_fields: r.autoFields });
    });
    patchInMemory(id, { processing_stage: null });
    await seedRotationFromOcr(id);
    const state = get();
    if (
      state.autoExport &&
      state.autoAccept &&
      st.extractionConfidence !== null &&
      st.extractionConfidence !== undefined &&
      st.extractionConfidence >= AUTO_ACCEPT_THRESHOLD
    ) {
      await acceptFile(id, true);
    } else {
      state.syncAutoExport();
    }
  };

  const acceptFile = async (id: string, auto: boolean): Promise<void> => {
    // Field edits queued before the accept land first, so the service gets what the user sees.
    await metadataTail;
    const file = findFile(id);
    if (!file) return;
    await get().updateFile(id, { auto_fields: [], auto_accepted: auto });
    bothSyncs();
    sendFeedback(
      file.document_id,
      { sheet_number: file.metadata?.sheet_number ?? null, sheet_title: file.metadata?.sheet_title ?? null },
      "confirmed",
    );
  };

  const recoverInterruptedUploads = async (): Promise<void> => {
    for (const file of get().files) {
      if (file.status !== "pending" && file.status !== "uploading") continue;
      try {
        await get().updateFile(file.id, { status: "failed" });
        patchInMemory(file.id, { error: INTERRUPTED_UPLOAD_ERROR });
      } catch (err) {
        console.error("[upload] could not mark an interrupted upload", file.id, err);
      }
    }
    poller.ensurePolling();
  };

  // ---- automation ----------------------------------------------------------

  const recordExport = async (result: ExportResult): Promise<void> => {
    if (!findFile(result.fileId)) return;
    const patch: FilePatch = { exported_path: result.exportedPath, exported_at: nowIso() };
    if (result.exportedRotation !== null && result.exportedRotation !== undefined) {
      patch.exported_rotation = result.exportedRotation;
    }
    await get().updateFile(result.fileId, patch);
  };

  /** Exports the selected files of `state` into `outputDirectory`, each answer recorded as it comes. */
  const exportSelection = (state: SessionState, outputDirectory: string, selection: Set<string>): Promise<ExportResult[]> =>
    exportCopies(
      state.files,
      outputDirectory,
      state.filenameTemplate,
      state.prefixWidth,
      state.prefixStart,
      recordExport,
      selection,
      runDeps(),
    );

  const runAutoRename = async (): Promise<void> => {
    const state = get();
    if (!state.autoRename || !isDesktop() || state.isRenaming) return;
    const selection = state.files
      .map((file, index) => ({ file, index }))
      .filter(({ file, index }) => {
        if (!isReviewedFile(file) || file.auto_accepted) return false;
        const wanted = buildOutputName(
          state.filenameTemplate,
          index,
          state.prefixWidth,
          state.prefixStart,
          effectiveFields(file),
          file.filename,
        );
        return !nameMatches(lastPathSegment(file.local_path ?? ""), wanted);
      })
      .map(({ file }) => file.id);
    if (selection.length === 0) return;
    try {
      const results = await get().renameFiles(selection);
      const failed = results.filter((r) => r.outcome === "failed");
      if (failed.length > 0) {
        console.error("[auto-rename] failures:", failed);
        for (const r of failed) patchInMemory(r.fileId, { error: r.error ?? "Rename failed" });
        autoRenameFailureHandler?.(failed.length, failed[0].error || "Rename failed");
      }
    } catch (err) {
      console.error("[auto-rename] sync error:", err);
      autoRenameFailureHandler?.(selection.length, failureText(err, "Rename failed"));
    }
  };

  const runAutoExport = async (): Promise<void> => {
    const state = get();
    if (!state.autoExport || !isDesktop() || !state.outputDirectory || state.isExporting) return;
    const selection = new Set(state.files.filter((f) => f.auto_fields.length === 0).map((f) => f.id));
    set({ isExporting: true });
    try {
      const results = await exportSelection(state, state.outputDirectory, selection);
      const exported = results.filter((r) => r.outcome === "exported").length;
      if (exported > 0) trackEvent("files_exported", { count: exported, mode: "auto" });
      const failed = results.filter((r) => r.outcome === "failed");
      if (failed.length > 0) {
        const first = failed[0].error || "Export failed";
        console.error("[auto-export] failures:", failed);
        trackEvent("client_error", { where: "auto_export", count: failed.length, message: first });
        autoExportFailureHandler?.(failed.length, first);
      }
    } catch (err) {
      console.error("[auto-export] sync error:", err);
      autoExportFailureHandler?.(1, failureText(err, "Export failed"));
    } finally {
      set({ isExporting: false });
    }
  };

  // ---- actions ---------------------------------------------------------------

  return {
    ...initialSessionState(),

    getRenderedFilename(index, fields, originalName) {
      const { filenameTemplate, prefixWidth, prefixStart } = get();
      return buildOutputName(filenameTemplate, index, prefixWidth, prefixStart, fields, originalName);
    },

    initialize() {
      if (get().isInitialized) return Promise.resolve();
      initializing ??= (async () => {
        await getSessionDb();
        const [values, rows] = await Promise.all([
          Promise.all(WORKFLOW_SETTING_KEYS.map((key) => getAppState(key))),
          listSessionFiles(),
        ]);
        const stored: StoredSettings = {};
        WORKFLOW_SETTING_KEYS.forEach((key, i) => (stored[key] = values[i]));
        const settings = parseWorkflowSettings(stored);
        set({
          ...settings,
          files: rows.map((row) => toSessionFile(row, settings.dataRules)),
          isInitialized: true,
        });
        void recoverInterruptedUploads();
        get().syncAutoExport();
      })().catch((err) => {
        initializing = null;
        throw err;
      });
      return initializing;
    },

    async addFileEntries(entries) {
      const added: SessionFile[] = [];
      for (const entry of entries) {
        try {
          const row = await insertSessionFile(randomId(), entry.name, entry.localPath, 0);
          added.push(row as unknown as SessionFile);
        } catch (err) {
          console.error("[add] entry failed", entry.name, err);
        }
      }
      if (added.length === 0) return [];
      const rules = rulesInForce(get());
      const records = added.map((row) => toSessionFile(row, rules));
      set((state) => ({ files: [...state.files, ...records] }));
      return records;
    },

    async startUpload(id, path, filename) {
      let phase = "request-url";
      let size: number | null = null;
      let documentId: string | null = null;
      try {
        size = await getLocalFileSize(path);
        await get().updateFile(id, { status: "uploading", file_size: size });
        patchInMemory(id, { upload_progress: 0, error: undefined });
        const ticket = await api.requestUploadUrl(filename, size, UPLOAD_CONTENT_TYPE);
        documentId = ticket.documentId;
        await get().updateFile(id, { document_id: documentId });
        phase = "upload";
        await uploadLocalFile(path, ticket.uploadUrl, UPLOAD_CONTENT_TYPE, (progress) =>
          patchInMemory(id, { upload_progress: progress }),
        );
        patchInMemory(id, { upload_progress: 1 });
        unconfirmedUploads.set(id, documentId);
        phase = "confirm";
        await confirmAndProcess(id, documentId);
      } catch (err) {
        await failUpload(id, err, { filename, documentId, phase, size });
      }
    },

    async retryUpload(id, path, filename) {
      const file = findFile(id);
      const uploaded = unconfirmedUploads.get(id);
      if (file && uploaded && file.document_id === uploaded) {
        // The file reached storage already; only the confirmation is missing.
        await get().updateFile(id, { status: "uploading" });
        patchInMemory(id, { error: undefined, upload_progress: 1 });
        try {
          await confirmAndProcess(id, uploaded);
          return;
        } catch (err) {
          const status = (err as { status?: unknown } | null)?.status;
          const refused = typeof status === "number" && status >= 400 && status < 500 && status !== 429;
          if (!refused) {
            await failUpload(id, err, { filename, documentId: uploaded, phase: "confirm", size: file.file_size });
          }
          // The service no longer takes this document: upload it anew.
          unconfirmedUploads.delete(id);
        }
      }
      unconfirmedUploads.delete(id);
      await get().updateFile(id, { status: "uploading", document_id: null });
      patchInMemory(id, { error: undefined });
      await get().startUpload(id, path, filename);
    },

    async updateFile(id, patch) {
      await updateSessionFile(id, columnsOf(patch));
      patchInMemory(id, patch);
    },

    async setFileMetadataField(id, key, value) {
      await enqueueMetadata(async () => {
        const file = findFile(id);
        if (!file) return;
        const metadata: FieldValues = { ...(file.metadata ?? {}) };
        if (value === null || value === "") delete metadata[key];
        else metadata[key] = value;
        const auto_fields = file.auto_fields.filter((k) => k !== key);
        await get().updateFile(id, { metadata, auto_fields, auto_accepted: false });
      });
      const file = findFile(id);
      if (!file) return;
      bothSyncs();
      if (key === "sheet_number" || key === "sheet_title") {
        sendFeedback(file.document_id, { [key]: value === null || value === "" ? null : value }, "corrected");
      }
    },

    async toggleFieldPin(id, key) {
      const file = findFile(id);
      if (!file) return;
      const pinned = file.pinned_fields.includes(key)
        ? file.pinned_fields.filter((k) => k !== key)
        : [...file.pinned_fields, key];
      await get().updateFile(id, { pinned_fields: pinned });
      bothSyncs();
    },

    async setFileRotation(id, degrees) {
      const file = findFile(id);
      if (!file) return;
      const r = normalizeRotation(degrees);
      if (file.rotation === r) return;
      await get().updateFile(id, { rotation: r });
      get().syncAutoExport();
    },

    confirmFile(id) {
      return acceptFile(id, false);
    },

    async reorderFiles(ids) {
      const byId = new Map(get().files.map((f) => [f.id, f]));
      const files = ids
        .map((id) => byId.get(id))
        .filter((f): f is SessionFile => f !== undefined)
        .map((f, index) => ({ ...f, sort_order: index }));
      set({ files });
      await reorderSessionFiles(ids);
      bothSyncs();
    },

    async removeFiles(ids) {
      await deleteSessionFiles(ids);
      const gone = new Set(ids);
      set((state) => ({ files: state.files.filter((f) => !gone.has(f.id)) }));
      for (const id of ids) unconfirmedUploads.delete(id);
    },

    async renameFiles(ids) {
      const wantedIds = new Set(ids);
      const initial = get();
      if (initial.isRenaming) {
        // One run at a time: a second one would race the first on claims and existence tests.
        return initial.files
          .filter((f) => wantedIds.has(f.id))
          .map((f): RenameResult => failedRename(f, RENAME_BUSY_ERROR));
      }
      if (!initial.workflowRename) get().setWorkflowRename(true);
      set({ isRenaming: true });
      try {
        const state = get();
        const all = state.files;
        const targets = all.filter((f) => wantedIds.has(f.id));
        const runTime = nowIso();
        const noted = new Map(targets.map((t) => [t.id, t.local_path ? lastPathSegment(t.local_path) : t.filename]));
        const unsaved = new Map<string, string>();
        const onResult = async (result: RenameResult): Promise<void> => {
          const patch: FilePatch = { local_path: result.newPath, filename: result.filename, renamed_at: runTime };
          const current = findFile(result.fileId);
          if (result.outcome === "renamed" && !(current ?? targets.find((t) => t.id === result.fileId))?.original_filename) {
            patch.original_filename = noted.get(result.fileId) ?? null;
          }
          try {
            await get().updateFile(result.fileId, patch);
          } catch (err) {
            if (result.outcome !== "renamed") throw err;
            // The file moved on disk: memory follows it even though the row could not be saved.
            patchInMemory(result.fileId, patch);
            unsaved.set(result.fileId, failureText(err, "the database write failed"));
          }
        };
        let results: RenameResult[];
        try {
          results = await renameOnDisk(
            targets,
            all,
            state.filenameTemplate,
            state.prefixWidth,
            state.prefixStart,
            onResult,
            runDeps(),
          );
        } catch (err) {
          const error = failureText(err, "Rename failed");
          results = targets.map((t) => failedRename(t, error));
        }
        results = results.map((r): RenameResult =>
          unsaved.has(r.fileId)
            ? {
                ...r,
                outcome: "failed" as const,
                error: `Renamed to ${r.filename}, but the new name could not be saved: ${unsaved.get(r.fileId)}`,
              }
            : r,
        );
        const renamed = results.filter((r) => r.outcome === "renamed").length + unsaved.size;
        if (renamed > 0) trackEvent("files_renamed", { count: renamed });
        return results;
      } finally {
        set({ isRenaming: false });
      }
    },

    async restoreOriginalName(id) {
      if (!isDesktop()) return false;
      const file = findFile(id);
      if (!file || !file.local_path || !file.original_filename) return false;
      if (lastPathSegment(file.local_path) === file.original_filename) return false;
      const target = await restoreOnDisk(file.local_path, file.original_filename, runDeps().fs);
      await get().updateFile(id, { local_path: target, filename: lastPathSegment(target), renamed_at: null });
      return true;
    },

    async exportFiles(ids) {
      const initial = get();
      if (!isDesktop() || !initial.outputDirectory) return [];
      const selection = new Set(ids);
      if (initial.isExporting) {
        // Say so rather than return nothing, which would read as "up to date".
        return initial.files
          .filter((f) => selection.has(f.id) && isExportable(f))
          .map((f) => failedExport(f, EXPORT_BUSY_ERROR));
      }
      if (!initial.workflowExport) get().setWorkflowExport(true);
      set({ isExporting: true });
      try {
        const state = get();
        let results: ExportResult[];
        try {
          results = await exportSelection(state, state.outputDirectory as string, selection);
        } catch (err) {
          const error = failureText(err, "Export failed");
          results = state.files
            .filter((f) => selection.has(f.id) && isExportable(f))
            .map((f) => failedExport(f, error));
        }
        const exported = results.filter((r) => r.outcome === "exported").length;
        if (exported > 0) trackEvent("files_exported", { count: exported, mode: "manual" });
        return results;
      } finally {
        set({ isExporting: false });
      }
    },

    async setOutputDirectory(folder) {
      await persistSetting("output_directory", folder ?? "");
      set({ outputDirectory: folder });
      if (get().autoExport) get().syncAutoExport();
    },

    async setPrefixWidth(n) {
      set({ prefixWidth: n });
      bothSyncs();
      await persistSetting("prefix_width", String(n));
    },

    async setPrefixStart(n) {
      const v = Number.isInteger(n) && n >= 1 ? n : 1;
      set({ prefixStart: v });
      bothSyncs();
      await persistSetting("prefix_start", String(v));
    },

    setFilenameTemplate(template) {
      set({ filenameTemplate: template });
      persistLater("filename_template", template);
      bothSyncs();
    },

    setWorkflowRename(on) {
      setFlag("workflowRename", "workflow_rename", on);
    },

    setWorkflowExport(on) {
      setFlag("workflowExport", "workflow_export", on);
    },

    setAutoRename(on) {
      setFlag("autoRename", "auto_rename", on);
      if (on && !get().workflowRename) get().setWorkflowRename(true);
      if (on) get().syncAutoRename();
      else autoRenameTimer.cancel();
    },

    setAutoExport(on) {
      setFlag("autoExport", "auto_export", on);
      if (on && !get().workflowExport) get().setWorkflowExport(true);
      if (on) get().syncAutoExport();
      else autoExportTimer.cancel();
    },

    syncAutoRename() {
      if (!get().autoRename || !isDesktop()) return;
      autoRenameTimer.schedule(() => void runAutoRename(), AUTO_RENAME_DEBOUNCE_MS);
    },

    syncAutoExport() {
      if (!get().autoExport || !isDesktop()) return;
      autoExportTimer.schedule(() => void runAutoExport(), AUTO_EXPORT_DEBOUNCE_MS);
    },

    setPinLowerRight(on) {
      setFlag("pinLowerRight", "pin_lower_right", on);
    },

    setAutoAccept(on) {
      setFlag("autoAccept", "auto_accept", on);
    },

    setDraftRules(rules) {
      const same = serializeRuleSet(rules) === serializeRuleSet(get().dataRules);
      recomputeAll(rules, { draftRules: same ? null : rules });
    },

    applyDraftRules() {
      const draft = get().draftRules;
      if (!draft) return;
      set({ dataRules: draft, draftRules: null });
      persistLater("data_rules", serializeRuleSet(draft));
      bothSyncs();
    },

    revertDraftRules() {
      const state = get();
      if (!state.draftRules) return;
      recomputeAll(state.dataRules, { draftRules: null });
    },
  };
});

/** The store's poller (its deadline bookkeeping and a tick that can be awaited). */
export function sessionPoller(): StatusPoller {
  return pollerRef as StatusPoller;
}

/** Starts polling when a file is active (after a confirmed upload and at start-up). */
export function ensurePolling(): void {
  pollerRef?.ensurePolling();
}

/** The active files, in list order. */
export function getActiveFiles(): SessionFile[] {
  return useSessionStore.getState().files.filter(isActiveFile);
}

/** Back to the state before `initialize`, with timers, the poller and the queues emptied (tests, harness pages). */
export function resetSessionStoreForTests(): void {
  autoRenameTimer.cancel();
  autoExportTimer.cancel();
  initializing = null;
  metadataTail = Promise.resolve();
  unconfirmedUploads.clear();
  autoRenameFailureHandler = null;
  autoExportFailureHandler = null;
  pollerRef?.reset();
  useSessionStore.setState(initialSessionState());
}
