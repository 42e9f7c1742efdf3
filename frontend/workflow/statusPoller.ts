// The single-flight status poller: one tick at a time, each asking the service
// about every active file, the next tick scheduled after the previous one ends.

import { ApiException, type DocumentStatus } from "../services/api";
import type { SessionFile } from "./sessionFile";

export const POLL_INTERVAL_MS = 1_500;
export const POLL_DEADLINE_MS = 360_000;
/** A file past its deadline is still asked about, this often, so it never stays "processing" for ever. */
export const SLOW_POLL_INTERVAL_MS = 30_000;
/** Most document ids in one status request. */
export const STATUS_BATCH_SIZE = 100;

export interface PollerHooks {
  /** The active files, in list order. */
  activeFiles(): SessionFile[];
  fetchStatuses(documentIds: string[]): Promise<DocumentStatus[]>;
  /** Memory-only stage changes, file id → stage, applied in one change. */
  applyStages(stages: Map<string, string | null>): void;
  applyResult(fileId: string, status: DocumentStatus): Promise<void>;
  now?(): number;
}

/** A 4xx answer that says something about the ids asked for (not about the account or the rate). */
function rejectsIds(err: unknown): boolean {
  return (
    err instanceof ApiException &&
    err.status >= 400 &&
    err.status < 500 &&
    err.status !== 401 &&
    err.status !== 403 &&
    err.status !== 408 &&
    err.status !== 429
  );
}

export class StatusPoller {
  /** File id → time after which the file is polled only on the slow cadence. */
  readonly deadlines = new Map<string, number>();
  /** File id → next time a file past its deadline is asked about. */
  readonly slowDue = new Map<string, number>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private stopped = false;

  constructor(private readonly hooks: PollerHooks) {}

  private now(): number {
    return this.hooks.now ? this.hooks.now() : Date.now();
  }

  get isScheduled(): boolean {
    return this.timer !== null;
  }

  get isRunning(): boolean {
    return this.running;
  }

  ensurePolling(): void {
    if (this.stopped) return;
    const now = this.now();
    const active = this.hooks.activeFiles();
    for (const file of active) {
      const deadline = this.deadlines.get(file.id);
      if (deadline === undefined || deadline <= now) {
        this.deadlines.set(file.id, now + POLL_DEADLINE_MS);
        this.slowDue.delete(file.id);
      }
    }
    if (this.timer === null && !this.running && active.length > 0) this.schedule();
  }

  private schedule(): void {
    this.timer = setTimeout(() => void this.tick(), POLL_INTERVAL_MS);
  }

  /** One tick; exposed so a caller can await it. */
  async tick(): Promise<void> {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    if (this.running || this.stopped) return;
    this.running = true;
    let reschedule = true;
    try {
      const now = this.now();
      const active = this.hooks.activeFiles();
      const activeIds = new Set(active.map((f) => f.id));
      for (const id of [...this.deadlines.keys()]) if (!activeIds.has(id)) this.deadlines.delete(id);
      for (const id of [...this.slowDue.keys()]) if (!activeIds.has(id)) this.slowDue.delete(id);
      if (active.length === 0) {
        reschedule = false;
        return;
      }

      const candidates: SessionFile[] = [];
      for (const file of active) {
        const deadline = this.deadlines.get(file.id);
        if (deadline === undefined || deadline > now) {
          candidates.push(file);
        } else if ((this.slowDue.get(file.id) ?? 0) <= now) {
          candidates.push(file);
          this.slowDue.set(file.id, now + SLOW_POLL_INTERVAL_MS);
        }
      }
      if (candidates.length === 0) return;

      const byDocument = new Map<string, string>();
      for (const file of candidates) byDocument.set(file.document_id as string, file.id);
      try {
        const answer = await this.fetchAll([...byDocument.keys()], byDocument, now);
        const finals: Array<[string, DocumentStatus]> = [];
        const stages = new Map<string, string | null>();
        for (const item of answer) {
          const fileId = item?.documentId ? byDocument.get(item.documentId) : undefined;
          if (fileId === undefined) continue;
          if (item.status === "completed" || item.status === "failed") finals.push([fileId, item]);
          else stages.set(fileId, item.processingStage ?? null);
        }
        if (stages.size > 0) this.hooks.applyStages(stages);
        for (const [fileId, item] of finals) await this.hooks.applyResult(fileId, item);
      } catch (err) {
        console.error("[poll] batch status error:", err);
      }
    } finally {
      this.running = false;
      if (reschedule && !this.stopped && this.timer === null) this.schedule();
    }
  }

  /** Asks in chunks; a chunk the service rejects as a whole is split until the rejected ids stand alone. */
  private async fetchAll(ids: string[], byDocument: Map<string, string>, now: number): Promise<DocumentStatus[]> {
    const out: DocumentStatus[] = [];
    for (let i = 0; i < ids.length; i += STATUS_BATCH_SIZE) {
      out.push(...(await this.fetchChunk(ids.slice(i, i + STATUS_BATCH_SIZE), byDocument, now)));
    }
    return out;
  }

  private async fetchChunk(ids: string[], byDocument: Map<string, string>, now: number): Promise<DocumentStatus[]> {
    try {
      return await this.hooks.fetchStatuses(ids);
    } catch (err) {
      if (!rejectsIds(err)) throw err;
      if (ids.length === 1) {
        // This id alone is refused: keep asking about it on the slow cadence only.
        const fileId = byDocument.get(ids[0]);
        console.warn("[poll] status refused for document", ids[0], err);
        if (fileId !== undefined) {
          this.deadlines.set(fileId, now);
          this.slowDue.set(fileId, now + SLOW_POLL_INTERVAL_MS);
        }
        return [];
      }
      const half = Math.ceil(ids.length / 2);
      const first = await this.fetchChunk(ids.slice(0, half), byDocument, now);
      const second = await this.fetchChunk(ids.slice(half), byDocument, now);
      return [...first, ...second];
    }
  }

  /** Forgets every deadline and the scheduled tick; the poller is idle and usable again. */
  reset(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.running = false;
    this.stopped = false;
    this.deadlines.clear();
    this.slowDue.clear();
  }

  /** Forgets everything and cancels the scheduled tick; a running tick schedules nothing more. */
  stop(): void {
    this.stopped = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.deadlines.clear();
    this.slowDue.clear();
  }
}
