// The single-flight status poller: one tick at a time, each asking the service
// about every active file, the next tick scheduled after the previous one ends.

import { ApiException, type DocumentStatus } from "../services/api";
import type { SessionFile } from "./sessionFile";

export const POLL_INTERVAL_MS = 1_500;
export const POLL_DEADLINE_MS = 360_000;
/** A file past its deadline is still asked about, this often, so it never stays "processing" for ever. */
export const SLOW_POLL_INTERVAL_MS = 30_000;
/** Longest pause between ticks while the status route refuses every id. */
export const MAX_ROUTE_BACKOFF_MS = 600_000;
/** Most document ids in one status request. */
export const STATUS_BATCH_SIZE = 100;

export interface PollerHooks {
  /** The active files, in list order. */
  activeFiles(): SessionFile[];
  /** Whether one file is active (looked up by id). */
  isActive?(fileId: string): boolean;
  fetchStatuses(documentIds: string[]): Promise<DocumentStatus[]>;
  /** Memory-only stage changes, file id → stage, applied in one change. */
  applyStages(stages: Map<string, string | null>): void;
  applyResult(fileId: string, status: DocumentStatus): Promise<void>;
  /** Files whose deadline has just passed (asked about on the slow cadence from now on). */
  pastDeadline?(fileIds: string[]): void;
  /** Files given a fresh deadline after it had passed. */
  renewed?(fileIds: string[]): void;
  /** Runs the application of one answer (its memory changes may be gathered into one). */
  batch?<T>(work: () => Promise<T>): Promise<T>;
  now?(): number;
}

/**
 * A failed status request that may be caused by one of its ids: any error
 * answer but those about the account or the rate, a time-out, an unreadable
 * answer. A network failure is not split (every id would fail alike).
 */
function mayBeCausedByAnId(err: unknown): boolean {
  if (err instanceof ApiException) {
    return err.status !== 401 && err.status !== 403 && err.status !== 429 && err.status >= 400;
  }
  if (err instanceof SyntaxError) return true;
  return err instanceof Error && err.name === "TimeoutError";
}

export class StatusPoller {
  /** File id → time after which the file is polled only on the slow cadence. */
  readonly deadlines = new Map<string, number>();
  /** File id → next time a file past its deadline is asked about. */
  readonly slowDue = new Map<string, number>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private stopped = false;
  /** Ticks in a row in which the status route refused every id (0: it answers). */
  private routeRefusals = 0;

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

  /** Pause before the next tick: the interval, or a growing back-off while the route refuses every id. */
  get nextDelayMs(): number {
    if (this.routeRefusals === 0) return POLL_INTERVAL_MS;
    return Math.min(SLOW_POLL_INTERVAL_MS * 2 ** (this.routeRefusals - 1), MAX_ROUTE_BACKOFF_MS);
  }

  /**
   * Gives a fresh deadline to the files named (all active files when none are
   * named) and to every file whose deadline has passed, then makes sure a tick
   * is coming.
   */
  ensurePolling(fileIds?: readonly string[]): void {
    if (this.stopped) return;
    const now = this.now();
    const renewed: string[] = [];
    const renew = (id: string) => {
      const deadline = this.deadlines.get(id);
      if (deadline !== undefined && deadline > now) return;
      if (deadline !== undefined) renewed.push(id);
      this.deadlines.set(id, now + POLL_DEADLINE_MS);
      this.slowDue.delete(id);
    };
    let anyActive: boolean;
    if (fileIds === undefined) {
      const active = this.hooks.activeFiles();
      for (const file of active) renew(file.id);
      anyActive = active.length > 0;
    } else {
      const isActive = this.hooks.isActive ?? ((id: string) => this.hooks.activeFiles().some((f) => f.id === id));
      for (const id of fileIds) if (isActive(id)) renew(id);
      for (const id of [...this.slowDue.keys()]) renew(id);
      anyActive = this.deadlines.size > 0;
    }
    if (renewed.length > 0) this.hooks.renewed?.(renewed);
    if (this.timer === null && !this.running && anyActive) this.schedule(POLL_INTERVAL_MS);
  }

  private schedule(delayMs: number): void {
    this.timer = setTimeout(() => void this.tick(), delayMs);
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
      const justPassed: string[] = [];
      for (const file of active) {
        const deadline = this.deadlines.get(file.id);
        if (deadline === undefined || deadline > now) {
          candidates.push(file);
          continue;
        }
        const due = this.slowDue.get(file.id);
        if (due === undefined) justPassed.push(file.id);
        if ((due ?? 0) <= now) {
          candidates.push(file);
          this.slowDue.set(file.id, now + SLOW_POLL_INTERVAL_MS);
        }
      }
      if (justPassed.length > 0) this.hooks.pastDeadline?.(justPassed);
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
        const apply = async () => {
          if (stages.size > 0) this.hooks.applyStages(stages);
          for (const [fileId, item] of finals) await this.hooks.applyResult(fileId, item);
        };
        await (this.hooks.batch ? this.hooks.batch(apply) : apply());
      } catch (err) {
        console.error("[poll] batch status error:", err);
      }
    } finally {
      this.running = false;
      if (reschedule && !this.stopped && this.timer === null) this.schedule(this.nextDelayMs);
    }
  }

  /** Asks in chunks; a chunk failing in a way one id may cause is split until the refused ids stand alone. */
  private async fetchAll(ids: string[], byDocument: Map<string, string>, now: number): Promise<DocumentStatus[]> {
    const out: DocumentStatus[] = [];
    const refused: string[] = [];
    let lastRefusal: unknown = null;
    const split = this.routeRefusals === 0;
    for (let i = 0; i < ids.length; i += STATUS_BATCH_SIZE) {
      const chunk = ids.slice(i, i + STATUS_BATCH_SIZE);
      try {
        out.push(...(split ? await this.fetchSplitting(chunk, refused) : await this.hooks.fetchStatuses(chunk)));
      } catch (err) {
        if (split || !mayBeCausedByAnId(err)) throw err;
        refused.push(...chunk);
        lastRefusal = err;
      }
    }
    if (refused.length === 0) {
      this.routeRefusals = 0;
      return out;
    }
    if (refused.length === ids.length && (ids.length > 1 || this.routeRefusals > 0)) {
      // Every id refused: the route itself fails. Back off rather than ask about each id alone.
      this.routeRefusals += 1;
      console.warn("[poll] the status route refuses every document; next try in", this.nextDelayMs, "ms", lastRefusal);
      return out;
    }
    this.routeRefusals = 0;
    for (const documentId of refused) {
      // This id alone is refused: keep asking about it on the slow cadence only.
      const fileId = byDocument.get(documentId);
      console.warn("[poll] status refused for document", documentId);
      if (fileId === undefined) continue;
      const passed = this.slowDue.has(fileId);
      this.deadlines.set(fileId, now);
      this.slowDue.set(fileId, now + SLOW_POLL_INTERVAL_MS);
      if (!passed) this.hooks.pastDeadline?.([fileId]);
    }
    return out;
  }

  private async fetchSplitting(ids: string[], refused: string[]): Promise<DocumentStatus[]> {
    try {
      return await this.hooks.fetchStatuses(ids);
    } catch (err) {
      if (!mayBeCausedByAnId(err)) throw err;
      if (ids.length === 1) {
        refused.push(ids[0]);
        return [];
      }
      const half = Math.ceil(ids.length / 2);
      const first = await this.fetchSplitting(ids.slice(0, half), refused);
      const second = await this.fetchSplitting(ids.slice(half), refused);
      return [...first, ...second];
    }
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
