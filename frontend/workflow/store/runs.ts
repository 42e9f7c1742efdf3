// The runs slice: rename and export runs, the restore, their automation, and
// the start-up reconciliation of a rename cut short between its two steps.

import { failureText, PlainFailure, plainReason } from "../../services/failureText";
import { lastPathSegment } from "../../services/paths";
import { effectiveFields } from "../dataRules";
import type { ExportResult, RenameResult, RunDeps } from "../fileRuns";
import { buildOutputName, nameMatches } from "../filenameTemplate";
import { CHANGED_SINCE_READ_ERROR, isBeingRead, isExportable, isReviewedFile, type Rotation, type SessionFile } from "../sessionFile";
import type { Slice, SliceContext } from "./context";
import {
  AUTO_EXPORT_DEBOUNCE_MS,
  AUTO_RENAME_DEBOUNCE_MS,
  EXPORT_BUSY_ERROR,
  EXPORT_NOT_RECORDED,
  RENAME_BUSY_ERROR,
  RENAME_NOT_RECORDED,
  RESAVE_INTERVAL_MS,
  RunBusyError,
  type FilePatch,
} from "./types";

/** Longest a rename or export the user started waits for its files still being read. */
export const READ_WAIT_MS = 120_000;

/** The runs' own code, loaded when a run first needs it (the page's first paint does without). */
const loadFileRuns = () => import("../fileRuns");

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

/** A file a run waits for: still being read, and the service still answers about it (or its upload is still to come). */
export function isWaitedFor(file: SessionFile | undefined): boolean {
  return !!file && isBeingRead(file) && !file.past_deadline && !file.poll_error;
}

/**
 * Resolves true once `ready()` holds (checked at every change of the store),
 * false at `deadline` or when the store is thrown away.
 */
function untilReady(ctx: SliceContext, ready: () => boolean, deadline: number): Promise<boolean> {
  if (ready()) return Promise.resolve(true);
  const { internals } = ctx;
  return new Promise<boolean>((resolve) => {
    const end = (result: boolean) => {
      clearTimeout(timer);
      unsubscribe();
      const at = internals.disposers.indexOf(stop);
      if (at >= 0) internals.disposers.splice(at, 1);
      resolve(result);
    };
    const stop = () => end(false);
    const timer = setTimeout(stop, Math.max(0, deadline - Date.now()));
    const unsubscribe = ctx.subscribe(() => {
      if (ready()) end(true);
    });
    internals.disposers.push(stop);
  });
}

/**
 * Runs `pass` at once on the files named that are not waited for, then on
 * each of the others as soon as it is no longer waited for (its values came,
 * it failed, or the service stopped answering about it), waiting at most
 * READ_WAIT_MS in all; the files still waited for then get a last pass.
 * `waiting` learns how many files the run waits for (0 when it no longer does).
 */
async function inTurnOfReading(
  ctx: SliceContext,
  ids: ReadonlySet<string>,
  pass: (ids: ReadonlySet<string>) => Promise<void>,
  waiting: (count: number) => void,
): Promise<void> {
  const { records } = ctx;
  const deadline = Date.now() + READ_WAIT_MS;
  const left = new Set(ids);
  const takeReady = (): Set<string> => {
    const ready = new Set([...left].filter((id) => !isWaitedFor(records.find(id))));
    for (const id of ready) left.delete(id);
    return ready;
  };
  try {
    while (left.size > 0) {
      const ready = takeReady();
      waiting(left.size);
      if (ready.size > 0) {
        records.settle();
        await pass(ready);
        continue;
      }
      if (!(await untilReady(ctx, () => [...left].some((id) => !isWaitedFor(records.find(id))), deadline))) {
        const rest = new Set(left);
        left.clear();
        records.settle();
        await pass(rest);
      }
    }
  } finally {
    waiting(0);
  }
}

export function runDepsOf(ctx: SliceContext, signal?: AbortSignal): RunDeps {
  const { files, api } = ctx.deps;
  return {
    fs: files.fs,
    getDocument: (id) => api.getDocument(id),
    fetch: (url, init) => files.fetch(url, init),
    isDesktop: () => files.isDesktop(),
    signal,
  };
}

/**
 * Rows whose rename was cut short between recording its target and renaming:
 * the row follows the file to where it is on disk, and the target is cleared.
 */
export async function reconcileInterruptedRenames(ctx: SliceContext, loaded: readonly SessionFile[]): Promise<void> {
  const { deps, records } = ctx;
  if (!deps.files.isDesktop()) return;
  for (const row of loaded) {
    const target = row.rename_target;
    if (!target) continue;
    try {
      await records.queue(row.id, async () => {
        const file = records.find(row.id);
        if (!file || file.rename_target !== target) return;
        const patch: FilePatch = { rename_target: null };
        const from = file.local_path;
        if (from && from !== target && (await deps.files.fs.exists(target)) && !(await deps.files.fs.exists(from))) {
          patch.local_path = target;
          patch.filename = lastPathSegment(target);
          if (!file.original_filename) patch.original_filename = lastPathSegment(from);
        }
        await records.write(row.id, patch);
      });
    } catch (err) {
      // The row keeps its target, so the next start reconciles it again; a refusal of the disk shows in the session banner.
      console.error("[rename] could not reconcile an interrupted rename", row.id, err);
    }
  }
}

/**
 * Rows whose export was cut short between recording where the copy goes and
 * recording the copy: a copy found there is taken as the row's copy (a moved
 * copy only when it is no longer at its recorded path), and the target is
 * cleared, so the next export neither leaves an orphan nor writes a "(2)".
 */
export async function reconcileInterruptedExports(ctx: SliceContext, loaded: readonly SessionFile[]): Promise<void> {
  const { deps, records } = ctx;
  if (!deps.files.isDesktop()) return;
  const fs = deps.files.fs;
  for (const row of loaded) {
    const target = row.export_target;
    if (!target) continue;
    try {
      await records.queue(row.id, async () => {
        const file = records.find(row.id);
        if (!file || file.export_target !== target) return;
        const patch: FilePatch = { export_target: null, export_target_rotation: null };
        const rotation = file.export_target_rotation ?? null;
        const prior = file.exported_path;
        if (await fs.exists(target)) {
          if (rotation !== null) {
            Object.assign(patch, { exported_path: target, exported_rotation: rotation });
          } else if (prior && prior !== target && !(await fs.exists(prior))) {
            patch.exported_path = target;
          }
          if (patch.exported_path) patch.exported_at = new Date(deps.clock.now()).toISOString();
        }
        await records.write(row.id, patch);
      });
    } catch (err) {
      // As for renames: the row keeps its target for the next start; the session banner tells a refusal of the disk.
      console.error("[export] could not reconcile an interrupted export", row.id, err);
    }
  }
}

export function runsSlice(ctx: SliceContext): Slice {
  const { set, get, deps, records, internals } = ctx;
  const autoRenameTimer = pendingCall();
  const autoExportTimer = pendingCall();
  internals.disposers.push(autoRenameTimer.cancel, autoExportTimer.cancel);
  const isDesktop = () => deps.files.isDesktop();
  // How many files the runs the user started wait for, each run's own count; the state shows the larger.
  const waits = { rename: 0, export: 0 };
  const waitingFor = (run: "rename" | "export", count: number) => {
    waits[run] = count;
    const readingWait = Math.max(waits.rename, waits.export);
    if (get().readingWait !== readingWait) set({ readingWait });
  };
  const nowIso = () => new Date(deps.clock.now()).toISOString();

  // A run's own record changes reach `files` together, at most every HELD_PATCH_MAX_MS (inside `records.batch`),
  // so the list is not drawn again for every file of a run.
  const runUpdate = (id: string, patch: FilePatch) => records.queue(id, () => records.write(id, patch, true));

  /**
   * Where a file or copy goes is on disk before it moves or is written: a
   * target that cannot be recorded stops the operation, with why.
   */
  const recordTarget = async (id: string, patch: FilePatch, refusal: string): Promise<void> => {
    try {
      await records.queue(id, () => records.writeDurably(id, patch, true));
    } catch (err) {
      throw new PlainFailure(plainReason(refusal, err, "the database write failed"));
    }
  };

  // Files that moved on disk whose record could not be saved: memory holds where they are, and those
  // columns are saved again every RESAVE_INTERVAL_MS until the database takes them (the recorded target
  // lets the next start find them meanwhile). The run's reason on the row goes once they are saved.
  const unsaved = new Map<string, { keys: Set<keyof SessionFile>; reason: "rename_error" | "export_error" }>();
  const resaveTimer = pendingCall();
  let resaveDue = false;
  internals.disposers.push(resaveTimer.cancel);
  const resaveAll = async (): Promise<void> => {
    resaveDue = false;
    for (const [id, entry] of [...unsaved]) {
      try {
        await records.queue(id, async () => {
          const file = records.find(id);
          if (!file) return;
          const patch = Object.fromEntries([...entry.keys].map((key) => [key, file[key] ?? null])) as FilePatch;
          await records.write(id, patch);
          records.patchInMemory(id, { [entry.reason]: undefined });
        });
        unsaved.delete(id);
      } catch {
        // Still refused: tried again below, its row keeps saying so.
      }
    }
    if (unsaved.size > 0) saveLater();
  };
  const saveLater = (id?: string, patch?: FilePatch, reason: "rename_error" | "export_error" = "rename_error"): void => {
    if (id !== undefined && patch) {
      const entry = unsaved.get(id) ?? { keys: new Set<keyof SessionFile>(), reason };
      for (const key of Object.keys(patch) as Array<keyof SessionFile>) entry.keys.add(key);
      entry.reason = reason;
      unsaved.set(id, entry);
    }
    if (resaveDue) return;
    resaveDue = true;
    resaveTimer.schedule(() => void resaveAll(), RESAVE_INTERVAL_MS);
  };
  const notSavedYet = (what: string, err: unknown) =>
    `${what}, but that could not be saved yet (${failureText(err, "the database write failed")}); it is saved once the database takes writes again`;

  const exportPatch = (result: ExportResult): FilePatch => {
    const patch: FilePatch = {
      exported_path: result.exportedPath,
      exported_at: nowIso(),
      export_target: null,
      export_target_rotation: null,
    };
    if (result.exportedRotation !== null && result.exportedRotation !== undefined) {
      patch.exported_rotation = result.exportedRotation;
    }
    return patch;
  };
  const recordExport = async (result: ExportResult): Promise<void> => {
    if (!records.find(result.fileId)) return;
    await runUpdate(result.fileId, exportPatch(result));
  };
  /** Records a copy the run moved or wrote; one that cannot be saved now is held in memory and saved later. */
  const recordExportOrLater = async (result: ExportResult): Promise<string | null> => {
    try {
      await recordExport(result);
      return null;
    } catch (err) {
      const patch = exportPatch(result);
      records.patchInMemory(result.fileId, patch);
      saveLater(result.fileId, patch, "export_error");
      return notSavedYet(`Its copy is ${lastPathSegment(result.exportedPath ?? "")}`, err);
    }
  };

  /** Stops the downloads of a running export when the store is thrown away. */
  let exportAbort: AbortController | null = null;
  internals.disposers.push(() => exportAbort?.abort());

  /**
   * Exports the selected files, each answer recorded as it comes; `isExporting`
   * is set meanwhile. The run takes the list as it is once the start-up
   * reconciliation has run, so a copy it adopted is not written again.
   */
  const exportRun = async (folder: string, selection: Set<string>, waitForReading: boolean): Promise<ExportResult[]> => {
    set({ isExporting: true });
    const abort = (exportAbort = new AbortController());
    const targeted = new Set<string>();
    const beforeWrite = async (fileId: string, path: string, rotation: Rotation | null) => {
      await recordTarget(fileId, { export_target: path, export_target_rotation: rotation }, EXPORT_NOT_RECORDED);
      targeted.add(fileId);
    };
    let results: ExportResult[];
    let state = get();
    try {
      await internals.startupReconciled;
      const { exportCopies, notExportedStillReading } = await loadFileRuns();
      const byFile = new Map<string, ExportResult>();
      const pass = async (ids: ReadonlySet<string>) => {
        state = get();
        const copies = await records.batch(() =>
          exportCopies(
            state.files,
            folder,
            state.filenameTemplate,
            state.prefixWidth,
            state.prefixStart,
            recordExport,
            ids,
            runDepsOf(ctx, abort.signal),
            beforeWrite,
          ),
        );
        for (const r of copies) byFile.set(r.fileId, r);
      };
      if (waitForReading) await inTurnOfReading(ctx, selection, pass, (n) => waitingFor("export", n));
      else await pass(selection);
      state = get();
      // A file asked for that is still being read has no copy yet: it says so. The results come in list order.
      const unread = (f: SessionFile): ExportResult => ({
        fileId: f.id,
        filename: f.filename,
        exportedPath: null,
        outcome: "failed",
        exportedRotation: null,
        error: notExportedStillReading(f),
      });
      results = state.files.flatMap((f) => byFile.get(f.id) ?? (waitForReading && selection.has(f.id) && isBeingRead(f) ? [unread(f)] : []));
    } catch (err) {
      const error = failureText(err, "Export failed");
      results = state.files
        .filter((f) => selection.has(f.id) && isExportable(f))
        .map((f) => ({ fileId: f.id, filename: f.filename, exportedPath: null, outcome: "failed" as const, exportedRotation: null, error }));
    } finally {
      if (exportAbort === abort) exportAbort = null;
      set({ isExporting: false });
    }
    const reasons = new Map<string, FilePatch>();
    for (const r of results) {
      reasons.set(r.fileId, { export_error: r.outcome === "failed" ? r.error || "Export failed" : undefined });
      if (r.outcome !== "failed") continue;
      if (r.exportedPath) {
        // Moved or written before the failure: the row follows its copy.
        const later = await recordExportOrLater(r);
        if (later) reasons.set(r.fileId, { export_error: `${r.error || "Export failed"}. ${later}` });
      } else if (targeted.has(r.fileId)) {
        // Nothing was written for a failed file: its target must not be taken for its copy at the next start
        // (which checks the copy is there before it takes it, should this write fail too).
        await get()
          .updateFile(r.fileId, { export_target: null, export_target_rotation: null })
          .catch((err) => console.warn("[export] could not clear the target", r.fileId, err));
      }
    }
    records.patchManyInMemory(reasons);
    return results;
  };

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
      const { failureSummary } = await loadFileRuns();
      const summary = failureSummary(results, "Rename failed");
      if (summary) {
        const failed = results.filter((r) => r.outcome === "failed");
        console.error("[auto-rename] failures:", failed);
        for (const r of failed) {
          const error = r.error ?? "Rename failed";
          await get().updateFile(r.fileId, { error }).catch(() => records.patchInMemory(r.fileId, { error }));
        }
        internals.failureHandlers.rename?.(summary.count, summary.firstError);
      }
    } catch (err) {
      if (err instanceof RunBusyError) return;
      console.error("[auto-rename] sync error:", err);
      internals.failureHandlers.rename?.(selection.length, failureText(err, "Rename failed"));
    }
  };

  const runAutoExport = async (): Promise<void> => {
    const state = get();
    if (!state.autoExport || !isDesktop() || !state.outputDirectory || state.isExporting) return;
    const selection = new Set(state.files.filter((f) => f.auto_fields.length === 0).map((f) => f.id));
    try {
      const results = await exportRun(state.outputDirectory, selection, false);
      const { autoExportErrorPayload, filesExportedPayload } = await loadFileRuns();
      const exported = filesExportedPayload(results, "auto");
      if (exported) deps.trackEvent("files_exported", exported);
      const error = autoExportErrorPayload(results);
      if (error) {
        console.error("[auto-export] failures:", results.filter((r) => r.outcome === "failed"));
        deps.trackEvent("client_error", error);
        internals.failureHandlers.export?.(error.count, error.message);
      }
    } catch (err) {
      console.error("[auto-export] sync error:", err);
      internals.failureHandlers.export?.(1, failureText(err, "Export failed"));
    }
  };

  return {
    async renameFiles(ids) {
      const wantedIds = new Set(ids);
      const initial = get();
      // One run at a time: a second one would race the first on claims and existence tests.
      if (initial.isRenaming) throw new RunBusyError(RENAME_BUSY_ERROR);
      if (!initial.workflowRename) get().setWorkflowRename(true);
      set({ isRenaming: true });
      try {
        const runTime = nowIso();
        const noted = new Map(
          initial.files.filter((f) => wantedIds.has(f.id)).map((t) => [t.id, t.local_path ? lastPathSegment(t.local_path) : t.filename]),
        );
        const notSaved = new Map<string, unknown>();
        const beforeRename = (fileId: string, newPath: string) => recordTarget(fileId, { rename_target: newPath }, RENAME_NOT_RECORDED);
        const onResult = async (result: RenameResult): Promise<void> => {
          const patch: FilePatch = {
            local_path: result.newPath,
            filename: result.filename,
            renamed_at: runTime,
            rename_target: null,
          };
          try {
            await records.queue(result.fileId, async () => {
              const current = records.find(result.fileId);
              if (result.outcome === "renamed" && !current?.original_filename) {
                patch.original_filename = noted.get(result.fileId) ?? null;
              }
              await records.write(result.fileId, patch, true);
            });
          } catch (err) {
            if (result.outcome !== "renamed") throw err;
            // The file moved on disk: memory follows it, and the row is saved once the database takes it.
            records.patchInMemory(result.fileId, patch);
            saveLater(result.fileId, patch, "rename_error");
            notSaved.set(result.fileId, err);
          }
        };
        let results: RenameResult[];
        let counted: { count: number } | null = null;
        try {
          const { filesRenamedPayload, renameOnDisk, NOT_RENAMED_CHANGED } = await loadFileRuns();
          const byFile = new Map<string, RenameResult>();
          // Each pass names its files by the list as it is then (values that came meanwhile included).
          const pass = async (passIds: ReadonlySet<string>) => {
            const state = get();
            const targets = state.files.filter((f) => passIds.has(f.id));
            const done = await records.batch(() =>
              renameOnDisk(targets, state.files, state.filenameTemplate, state.prefixWidth, state.prefixStart, onResult, internals.runDeps(), beforeRename),
            );
            for (const r of done) byFile.set(r.fileId, r);
          };
          await inTurnOfReading(ctx, wantedIds, pass, (n) => waitingFor("rename", n));
          results = get().files.flatMap((f) => byFile.get(f.id) ?? []);
          counted = filesRenamedPayload(results);
          // An original that is no longer what was read fails, so that Retry reads it again.
          for (const r of results) {
            if (r.error !== NOT_RENAMED_CHANGED || records.find(r.fileId)?.error === CHANGED_SINCE_READ_ERROR) continue;
            const failed: FilePatch = { status: "failed", error: CHANGED_SINCE_READ_ERROR };
            await get().updateFile(r.fileId, failed).catch(() => records.patchInMemory(r.fileId, failed));
          }
        } catch (err) {
          const error = failureText(err, "Rename failed");
          results = get()
            .files.filter((t) => wantedIds.has(t.id))
            .map((t) => ({ fileId: t.id, filename: t.filename, newPath: null, outcome: "failed" as const, error }));
        }
        results = results.map((r): RenameResult =>
          notSaved.has(r.fileId)
            ? { ...r, outcome: "failed" as const, error: notSavedYet(`Renamed to ${r.filename}`, notSaved.get(r.fileId)) }
            : r,
        );
        // Files renamed on disk whose row could not be saved count as renamed.
        if (counted) deps.trackEvent("files_renamed", counted);
        records.patchManyInMemory(
          new Map(results.map((r) => [r.fileId, { rename_error: r.outcome === "failed" ? r.error || "Rename failed" : undefined }])),
        );
        return results;
      } finally {
        set({ isRenaming: false });
      }
    },

    async restoreOriginalName(id) {
      if (!isDesktop()) return false;
      const file = records.find(id);
      if (!file || !file.local_path || !file.original_filename) return false;
      if (lastPathSegment(file.local_path) === file.original_filename) return false;
      const { restoreOnDisk } = await loadFileRuns();
      const target = await restoreOnDisk(file.local_path, file.original_filename, internals.runDeps().fs, (newPath) =>
        recordTarget(id, { rename_target: newPath }, RENAME_NOT_RECORDED),
      );
      const patch: FilePatch = { local_path: target, filename: lastPathSegment(target), renamed_at: null, rename_target: null };
      try {
        await get().updateFile(id, patch);
      } catch (err) {
        // The file moved on disk: memory follows it, the row is saved later; the caller learns it is not saved yet.
        records.patchInMemory(id, patch);
        saveLater(id, patch, "rename_error");
        throw new Error(notSavedYet(`Renamed back to ${patch.filename}`, err));
      }
      return true;
    },

    async exportFiles(ids) {
      const initial = get();
      if (!isDesktop() || !initial.outputDirectory) return [];
      if (initial.isExporting) throw new RunBusyError(EXPORT_BUSY_ERROR);
      if (!initial.workflowExport) get().setWorkflowExport(true);
      const state = get();
      const results = await exportRun(state.outputDirectory as string, new Set(ids), true);
      const { filesExportedPayload } = await loadFileRuns();
      const exported = filesExportedPayload(results, "manual");
      if (exported) deps.trackEvent("files_exported", exported);
      return results;
    },

    setAutoRename(on) {
      set({ autoRename: on });
      internals.persistLater("auto_rename", on);
      if (on && !get().workflowRename) get().setWorkflowRename(true);
      if (on) get().syncAutoRename();
      else autoRenameTimer.cancel();
    },

    setAutoExport(on) {
      set({ autoExport: on });
      internals.persistLater("auto_export", on);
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
  };
}
