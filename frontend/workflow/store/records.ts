// The records slice: the files of the session indexed by id, the per-file
// write queue every record change goes through, and the row actions.

import type { SessionFilePatch } from "../../db/database";
import { randomId } from "../../services/ids";
import { applyDataRules, type RuleSet } from "../dataRules";
import { buildOutputName } from "../filenameTemplate";
import { normalizeRotation, type FieldValues, type FileStatus, type SessionFile } from "../sessionFile";
import type { FileRecords, SliceContext, Slice } from "./context";
import type { FilePatch, SessionStore } from "./types";

type SetState = SliceContext["set"];
type GetState = SliceContext["get"];

/** Longest time a change made during `batch` waits before it reaches `files`. */
export const HELD_PATCH_MAX_MS = 100;

/** Keys of a record that live in memory only. */
const MEMORY_ONLY = [
  "effective",
  "processing_stage",
  "upload_progress",
  "processing_since",
  "past_deadline",
  "poll_error",
  "rename_error",
  "export_error",
] as const;

/** The column part of a patch, for the database; a cleared `error` is written as NULL. */
export function columnsOf(patch: FilePatch): SessionFilePatch {
  const columns: Record<string, unknown> = { ...patch };
  for (const key of MEMORY_ONLY) delete columns[key];
  if ("error" in patch && patch.error === undefined) columns.error = null;
  return columns as SessionFilePatch;
}

/** A record as the store holds it, from a database row. */
export function recordFromRow(row: object, rules: RuleSet, withEffective: FileRecords["withEffective"]): SessionFile {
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

/** True when every key of the patch already holds that very value (a cleared `error` counts as absent). */
export function changesNothing(file: SessionFile, patch: FilePatch): boolean {
  const record = file as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(patch)) {
    if (key === "error" && value === undefined) {
      if ("error" in file) return false;
    } else if (record[key] !== value) return false;
  }
  return true;
}

export function createFileRecords(set: SetState, get: GetState, deps: SliceContext["deps"]): FileRecords {
  let indexed: SessionFile[] | null = null;
  const positions = new Map<string, number>();
  const tails = new Map<string, Promise<unknown>>();

  const index = (): Map<string, number> => {
    const files = get().files;
    if (files !== indexed) {
      positions.clear();
      files.forEach((f, i) => positions.set(f.id, i));
      indexed = files;
    }
    return positions;
  };

  const rulesInForce = (): RuleSet => get().draftRules ?? get().dataRules;

  const withEffective = (file: SessionFile, rules: RuleSet): SessionFile => ({
    ...file,
    effective: applyDataRules(file.metadata ?? {}, rules, file.pinned_fields ?? []),
  });

  const merged = (file: SessionFile, patch: FilePatch, rules: RuleSet): SessionFile => {
    // A patch that changes nothing keeps the record, so its row is not drawn again.
    if (changesNothing(file, patch)) return file;
    const next = { ...file, ...patch } as SessionFile;
    if ("error" in patch && patch.error === undefined) delete next.error;
    // Only a change of the values or the pins changes what the rules give.
    if ("metadata" in patch || "pinned_fields" in patch) return withEffective(next, rules);
    return next;
  };

  // Memory patches of one turn of the event loop are applied in one change of
  // `files` (one copy of the list, not one per patch); `find` already sees them.
  const pending = new Map<string, FilePatch>();
  let flushQueued = false;
  let holds = 0;
  let heldTimer: ReturnType<typeof setTimeout> | null = null;

  let recomputeTimer: ReturnType<typeof setTimeout> | null = null;
  const cancelRecompute = (): void => {
    if (recomputeTimer !== null) clearTimeout(recomputeTimer);
    recomputeTimer = null;
  };
  const recomputeAll = (rules: RuleSet, extra: Partial<SessionStore> = {}): void => {
    cancelRecompute();
    set((state) => ({ ...extra, files: state.files.map((f) => withEffective(f, rules)) }));
  };

  const flush = (): void => {
    flushQueued = false;
    if (heldTimer !== null) clearTimeout(heldTimer);
    heldTimer = null;
    if (pending.size === 0) return;
    const at = index();
    const files = get().files.slice();
    const rules = rulesInForce();
    let changed = false;
    for (const [id, patch] of pending) {
      const i = at.get(id);
      if (i === undefined) continue;
      const next = merged(files[i], patch, rules);
      if (next === files[i]) continue;
      files[i] = next;
      changed = true;
    }
    pending.clear();
    if (!changed) return;
    set({ files });
    indexed = files;
  };

  const patchManyInMemory = (patches: ReadonlyMap<string, FilePatch>, held = false): void => {
    const at = index();
    for (const [id, patch] of patches) {
      if (!at.has(id)) continue;
      const before = pending.get(id);
      pending.set(id, before ? { ...before, ...patch } : patch);
    }
    if (pending.size === 0) return;
    if (held && holds > 0) {
      // Held changes still show within HELD_PATCH_MAX_MS, e.g. while an answer waits for the service.
      heldTimer ??= setTimeout(flush, HELD_PATCH_MAX_MS);
    } else if (!flushQueued) {
      flushQueued = true;
      queueMicrotask(flush);
    }
  };

  const records: FileRecords = {
    find(id) {
      const i = index().get(id);
      if (i === undefined) return undefined;
      const file = get().files[i];
      const patch = pending.get(id);
      return patch ? merged(file, patch, rulesInForce()) : file;
    },
    indexOf(id) {
      return index().get(id) ?? -1;
    },
    patchInMemory(id, patch, held) {
      patchManyInMemory(new Map([[id, patch]]), held);
    },
    patchManyInMemory,
    async batch<T>(work: () => Promise<T>): Promise<T> {
      holds += 1;
      try {
        return await work();
      } finally {
        holds -= 1;
        if (holds === 0) flush();
      }
    },
    async write(id, patch, held) {
      await deps.db.updateSessionFile(id, columnsOf(patch));
      records.patchInMemory(id, patch, held);
    },
    async writeDurably(id, patch, held) {
      await deps.db.updateSessionFile(id, columnsOf(patch), { durable: true });
      records.patchInMemory(id, patch, held);
    },
    queue<T>(id: string, step: () => Promise<T>): Promise<T> {
      const run = (tails.get(id) ?? Promise.resolve()).then(step);
      // The caller has the failure through `run`; the next step runs all the same.
      const tail = run.catch(() => undefined);
      tails.set(id, tail);
      void tail.then(() => {
        if (tails.get(id) === tail) tails.delete(id);
      });
      return run;
    },
    settle() {
      flush();
      if (recomputeTimer !== null) recomputeAll(rulesInForce());
    },
    replaceAll(files) {
      set({ files });
    },
    recomputeAll,
    recomputeLater(pauseMs) {
      cancelRecompute();
      recomputeTimer = setTimeout(() => {
        recomputeTimer = null;
        recomputeAll(rulesInForce());
      }, pauseMs);
    },
    cancelRecompute,
    rulesInForce,
    withEffective,
  };
  return records;
}

export function recordsSlice(ctx: SliceContext): Slice {
  const { set, get, deps, records, internals } = ctx;

  const sendFeedback = (documentId: string | null, fields: Record<string, string | null>, event: "confirmed" | "corrected") => {
    if (!documentId) return;
    // Feedback only helps the service learn; the values are saved here whatever it answers.
    void deps.api.submitMetadata(documentId, fields, event).catch(() => undefined);
  };

  internals.acceptFile = async (id, auto) => {
    const accepted = await records.queue(id, async () => {
      const file = records.find(id);
      if (!file) return null;
      await records.write(id, { auto_fields: [], auto_accepted: auto });
      return file;
    });
    if (!accepted) return;
    internals.bothSyncs();
    sendFeedback(
      accepted.document_id,
      { sheet_number: accepted.metadata?.sheet_number ?? null, sheet_title: accepted.metadata?.sheet_title ?? null },
      "confirmed",
    );
  };

  const actions: Partial<SessionStore> = {
    getRenderedFilename(index, fields, originalName) {
      const { filenameTemplate, prefixWidth, prefixStart } = get();
      return buildOutputName(filenameTemplate, index, prefixWidth, prefixStart, fields, originalName);
    },

    async addFileEntries(entries, onFailed) {
      const added: SessionFile[] = [];
      const rules = records.rulesInForce();
      for (const entry of entries) {
        try {
          const id = randomId();
          internals.addedHere.add(id);
          const row = await deps.db.insertSessionFile(id, entry.name, entry.localPath, 0);
          added.push(records.withEffective({ ...(row as SessionFile), processing_stage: null, upload_progress: null, effective: {} }, rules));
        } catch (err) {
          console.error("[add] entry failed", entry.name, err);
          onFailed?.(entry, err);
        }
      }
      if (added.length === 0) return [];
      // A start-up read running meanwhile may have listed some of these rows already.
      const ids = new Set(added.map((f) => f.id));
      set((state) => ({ files: [...state.files.filter((f) => !ids.has(f.id)), ...added] }));
      return added;
    },

    updateFile(id, patch) {
      return records.queue(id, () => records.write(id, patch));
    },

    async setFileMetadataField(id, key, value) {
      const file = await records.queue(id, async () => {
        if (!records.find(id)) return null;
        // Only this field is written: values saved meanwhile by anyone else stay.
        const row = await deps.db.setSessionFileField(id, key, value);
        if (!row) return null;
        const metadata: FieldValues = row.metadata ?? {};
        records.patchInMemory(id, { metadata, auto_fields: row.auto_fields ?? [], auto_accepted: false });
        return records.find(id) ?? null;
      });
      if (!file) return;
      internals.bothSyncs();
      if (key === "sheet_number" || key === "sheet_title") {
        sendFeedback(file.document_id, { [key]: value === null || value === "" ? null : value }, "corrected");
      }
    },

    async toggleFieldPin(id, key) {
      const changed = await records.queue(id, async () => {
        const file = records.find(id);
        if (!file) return false;
        const pinned = file.pinned_fields.includes(key)
          ? file.pinned_fields.filter((k) => k !== key)
          : [...file.pinned_fields, key];
        await records.write(id, { pinned_fields: pinned });
        return true;
      });
      if (changed) internals.bothSyncs();
    },

    async setFileRotation(id, degrees) {
      const changed = await records.queue(id, async () => {
        const file = records.find(id);
        if (!file) return false;
        const r = normalizeRotation(degrees);
        if (file.rotation === r) return false;
        await records.write(id, { rotation: r });
        return true;
      });
      if (changed) get().syncAutoExport();
    },

    confirmFile(id) {
      return internals.acceptFile(id, false);
    },

    async reorderFiles(ids) {
      const files = ids
        .map((id) => records.find(id))
        .filter((f): f is SessionFile => f !== undefined)
        .map((f, index) => (f.sort_order === index ? f : { ...f, sort_order: index }));
      records.replaceAll(files);
      await deps.db.reorderSessionFiles(ids);
      internals.bothSyncs();
    },

    async removeFiles(ids) {
      for (const id of ids) internals.removed.add(id);
      try {
        await deps.db.deleteSessionFiles(ids);
      } catch (err) {
        for (const id of ids) internals.removed.delete(id);
        throw err;
      }
      const gone = new Set(ids);
      set((state) => ({ files: state.files.filter((f) => !gone.has(f.id)) }));
    },
  };
  return actions;
}
