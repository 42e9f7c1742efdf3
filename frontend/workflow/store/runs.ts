// The runs slice: rename and export runs, the restore, their automation, and
// the start-up reconciliation of a rename cut short between its two steps.

import { failureText } from "../../services/failureText";
import { lastPathSegment } from "../../services/paths";
import { effectiveFields } from "../dataRules";
import type { ExportResult, RenameResult, RunDeps } from "../fileRuns";
import { buildOutputName, nameMatches } from "../filenameTemplate";
import { isBeingRead, isExportable, isReviewedFile, type Rotation, type SessionFile } from "../sessionFile";
import type { Slice, SliceContext } from "./context";
import {
  AUTO_EXPORT_DEBOUNCE_MS,
  AUTO_RENAME_DEBOUNCE_MS,
  EXPORT_BUSY_ERROR,
  RENAME_BUSY_ERROR,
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

/**
 * Waits until none of the files named is still being read (a file the poller
 * asks about only rarely, its deadline passed, is not waited for), at most
 * READ_WAIT_MS; then every change made so far is in `files`.
 */
async function untilRead(ctx: SliceContext, ids: ReadonlySet<string>): Promise<void> {
  const { records, internals } = ctx;
  const waiting = () =>
    [...ids].some((id) => {
      const file = records.find(id);
      return !!file && isBeingRead(file) && !file.past_deadline;
    });
  if (waiting()) {
    await new Promise<void>((resolve) => {
      const end = () => {
        clearTimeout(timer);
        unsubscribe();
        const at = internals.disposers.indexOf(end);
        if (at >= 0) internals.disposers.splice(at, 1);
        resolve();
      };
      const timer = setTimeout(end, READ_WAIT_MS);
      const unsubscribe = ctx.subscribe(() => {
        if (!waiting()) end();
      });
      internals.disposers.push(end);
    });
  }
  records.settle();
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
  const nowIso = () => new Date(deps.clock.now()).toISOString();

  // A run's own record changes reach `files` together, at most every HELD_PATCH_MAX_MS (inside `records.batch`),
  // so the list is not drawn again for every file of a run.
  const runUpdate = (id: string, patch: FilePatch) => records.queue(id, () => records.write(id, patch, true));

  const recordExport = async (result: ExportResult): Promise<void> => {
    if (!records.find(result.fileId)) return;
    const patch: FilePatch = {
      exported_path: result.exportedPath,
      exported_at: nowIso(),
      export_target: null,
      export_target_rotation: null,
    };
    if (result.exportedRotation !== null && result.exportedRotation !== undefined) {
      patch.exported_rotation = result.exportedRotation;
    }
    await runUpdate(result.fileId, patch);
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
    // Best effort, as for renames: a database that cannot take the target cannot take the outcome either.
    const beforeWrite = (fileId: string, path: string, rotation: Rotation | null) => {
      targeted.add(fileId);
      return runUpdate(fileId, { export_target: path, export_target_rotation: rotation }).catch(
        // see above: the outcome's own write then fails and is reported
        (err) =>
        console.warn("[export] could not record the target", fileId, err),
      );
    };
    let results: ExportResult[];
    let state = get();
    try {
      await internals.startupReconciled;
      if (waitForReading) await untilRead(ctx, selection);
      const { exportCopies, NOT_EXPORTED_STILL_READING } = await loadFileRuns();
      state = get();
      const copies = await records.batch(() =>
        exportCopies(
          state.files,
          folder,
          state.filenameTemplate,
          state.prefixWidth,
          state.prefixStart,
          recordExport,
          selection,
          runDepsOf(ctx, abort.signal),
          beforeWrite,
        ),
      );
      // A file asked for that is still being read has no copy yet: it says so, in list order.
      const byFile = new Map(copies.map((r) => [r.fileId, r]));
      const unread = (f: SessionFile): ExportResult => ({
        fileId: f.id,
        filename: f.filename,
        exportedPath: null,
        outcome: "failed",
        exportedRotation: null,
        error: NOT_EXPORTED_STILL_READING,
      });
      results = !waitForReading
        ? copies
        : state.files.flatMap((f) => byFile.get(f.id) ?? (selection.has(f.id) && isBeingRead(f) ? [unread(f)] : []));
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
        await recordExport(r).catch((err) => console.warn("[export] could not record the copy", r.fileId, err));
      } else if (targeted.has(r.fileId)) {
        // Nothing was written for a failed file: its target must not be taken for its copy at the next start.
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
        await untilRead(ctx, wantedIds);
        const state = get();
        const all = state.files;
        const targets = all.filter((f) => wantedIds.has(f.id));
        const runTime = nowIso();
        const noted = new Map(targets.map((t) => [t.id, t.local_path ? lastPathSegment(t.local_path) : t.filename]));
        const unsaved = new Map<string, string>();
        // Best effort: a database that cannot take the target cannot take the outcome either, and the run reports that.
        const beforeRename = (fileId: string, newPath: string) =>
          runUpdate(fileId, { rename_target: newPath }).catch((err) => console.warn("[rename] could not record the target", fileId, err));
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
            // The file moved on disk: memory follows it even though the row could not be saved.
            records.patchInMemory(result.fileId, patch);
            unsaved.set(result.fileId, failureText(err, "the database write failed"));
          }
        };
        let results: RenameResult[];
        let counted: { count: number } | null = null;
        try {
          const { filesRenamedPayload, renameOnDisk } = await loadFileRuns();
          results = await records.batch(() =>
            renameOnDisk(targets, all, state.filenameTemplate, state.prefixWidth, state.prefixStart, onResult, internals.runDeps(), beforeRename),
          );
          counted = filesRenamedPayload(results);
        } catch (err) {
          const error = failureText(err, "Rename failed");
          results = targets.map((t) => ({ fileId: t.id, filename: t.filename, newPath: null, outcome: "failed" as const, error }));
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
        get()
          .updateFile(id, { rename_target: newPath })
          // As for renames: the outcome's own write below fails as well and rejects the restore.
          .catch((err) => console.warn("[restore] could not record the target", id, err)),
      );
      const patch: FilePatch = { local_path: target, filename: lastPathSegment(target), renamed_at: null, rename_target: null };
      try {
        await get().updateFile(id, patch);
      } catch (err) {
        // The file moved on disk: memory follows it; the caller learns the row could not be saved.
        records.patchInMemory(id, patch);
        throw new Error(
          `Renamed back to ${patch.filename}, but the new name could not be saved: ${failureText(err, "the database write failed")}`,
        );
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
