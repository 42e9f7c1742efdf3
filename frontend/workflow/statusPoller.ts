// The single-flight status poller: one tick at a time, each asking the service
// about every active file, the next tick scheduled after the previous one ends.

import { ApiException, UnreadableAnswerError, type DocumentStatus } from "../services/api";
import { failureText } from "../services/failureText";
import type { SessionFile } from "./sessionFile";

export const POLL_INTERVAL_MS = 1_500;
/** Pause before the next tick while the service moves files on (the last answer had a new stage or a final status). */
export const POLL_MOVING_INTERVAL_MS = 300;
export const POLL_DEADLINE_MS = 360_000;
/** A file past its deadline is still asked about, this often, so it never stays "processing" for ever. */
export const SLOW_POLL_INTERVAL_MS = 30_000;
/** Longest pause between ticks while the status route refuses every id. */
export const MAX_ROUTE_BACKOFF_MS = 600_000;
/** Most document ids in one status request. */
export const STATUS_BATCH_SIZE = 100;
/** Most requests about one document alone in flight at once. */
export const PROBE_CONCURRENCY = 4;
/** Why a poll failed, when its failure says nothing. */
export const POLL_FAILED = "The status request failed";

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
  /** Files whose status could not be asked about or read, with why. */
  pollFailed?(fileIds: string[], reason: string): void;
  /** Files whose poll had failed and no longer does: answered since, or no longer polled. */
  pollCleared?(fileIds: string[]): void;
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
  if (err instanceof UnreadableAnswerError || err instanceof SyntaxError) return true;
  return err instanceof Error && err.name === "TimeoutError";
}

/**
 * Whether an answer changes the file's record: a new stage, a failure, the
 * values, or a first "completed". A repeated "completed" still without values
 * moves nothing.
 */
function movesOn(file: SessionFile, item: DocumentStatus): boolean {
  if (item.status === "failed") return true;
  if (item.status === "completed" && (item.extractionMethod != null || file.status !== "completed")) return true;
  return (item.processingStage ?? null) !== (file.processing_stage ?? null);
}

/** The probes asked about the ids of failed batches in one tick; decides whether the route itself fails. */
interface ProbeRound {
  left: number;
  answered: boolean;
  /** Ids whose probe failed in a way the id may cause, with the time it failed. */
  refused: Array<[fileId: string, at: number, failure: unknown]>;
}

interface Probe {
  fileId: string;
  documentId: string;
  round: ProbeRound | null;
}

export class StatusPoller {
  /** File id → time after which the file is polled only on the slow cadence. */
  readonly deadlines = new Map<string, number>();
  /** File id → next time a file past its deadline is asked about. */
  readonly slowDue = new Map<string, number>();
  /**
   * File id → next time a file is asked about alone: its id was in a batch that
   * failed in a way one id may cause. It is never put in a batch again until a
   * request about it alone has been answered, so it cannot stall the others.
   */
  readonly isolated = new Map<string, number>();
  /** Files with a request about them alone waiting or in flight. */
  private readonly probing = new Set<string>();
  private readonly probeQueue: Probe[] = [];
  private probesInFlight = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private stopped = false;
  /** Ticks in a row in which the status route refused every id (0: it answers). */
  private routeRefusals = 0;
  /** Files whose last poll failed (told to `pollFailed`, not yet to `pollCleared`). */
  private readonly failing = new Set<string>();
  /** The last tick's answer moved a file on. */
  private moving = false;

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
    if (this.routeRefusals === 0) return this.moving ? POLL_MOVING_INTERVAL_MS : POLL_INTERVAL_MS;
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

  /** Asks about a file again from the next tick, with a fresh deadline (also when it is asked about alone). */
  askAgain(fileId: string): void {
    this.deadlines.delete(fileId);
    this.slowDue.delete(fileId);
    if (this.isolated.has(fileId)) this.isolated.set(fileId, this.now());
    this.ensurePolling([fileId]);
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
      for (const map of [this.deadlines, this.slowDue, this.isolated]) {
        for (const id of [...map.keys()]) if (!activeIds.has(id)) map.delete(id);
      }
      this.cleared([...this.failing].filter((id) => !activeIds.has(id)));
      if (active.length === 0) {
        reschedule = false;
        return;
      }

      const candidates: SessionFile[] = [];
      const justPassed: string[] = [];
      for (const file of active) {
        if (this.probing.has(file.id)) continue;
        const alone = this.isolated.get(file.id);
        if (alone !== undefined) {
          if (alone <= now) this.enqueueProbe({ fileId: file.id, documentId: file.document_id as string, round: null });
          continue;
        }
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
      const fileOf = new Map<string, SessionFile>();
      for (const file of candidates) {
        byDocument.set(file.document_id as string, file.id);
        fileOf.set(file.document_id as string, file);
      }
      this.moving = false;
      try {
        const answer = await this.fetchAll([...byDocument.keys()], byDocument);
        this.moving = answer.some((item) => {
          const file = item ? fileOf.get(item.documentId) : undefined;
          return file !== undefined && movesOn(file, item);
        });
        await this.applyAnswer(answer, byDocument);
      } catch (err) {
        // The files stay active: the next tick asks again and applies the answer then (a write the disk refused shows in the session banner).
        console.error("[poll] batch status error:", err);
      }
    } finally {
      this.running = false;
      if (reschedule && !this.stopped && this.timer === null) this.schedule(this.nextDelayMs);
    }
  }

  /** Stages in one change, then the final results (side by side). */
  private async applyAnswer(answer: DocumentStatus[], byDocument: ReadonlyMap<string, string>): Promise<void> {
    const finals: Array<[string, DocumentStatus]> = [];
    const stages = new Map<string, string | null>();
    for (const item of answer) {
      const fileId = item?.documentId ? byDocument.get(item.documentId) : undefined;
      if (fileId === undefined) continue;
      if (item.status === "completed" || item.status === "failed") finals.push([fileId, item]);
      else stages.set(fileId, item.processingStage ?? null);
    }
    if (stages.size === 0 && finals.length === 0) return;
    const apply = async () => {
      if (stages.size > 0) this.hooks.applyStages(stages);
      // Each file's results go through its own queue: the files of one answer are applied side by side.
      const applied = await Promise.allSettled(finals.map(([fileId, item]) => this.hooks.applyResult(fileId, item)));
      const failed = applied.find((r): r is PromiseRejectedResult => r.status === "rejected");
      if (failed) throw failed.reason;
    };
    await (this.hooks.batch ? this.hooks.batch(apply) : apply());
  }

  /**
   * Asks in chunks. A chunk of several ids failing in a way one id may cause
   * hands its ids to requests about each alone, which run beside the ticks, so
   * the tick ends after one failed request and the good ids answer at once.
   */
  private async fetchAll(ids: string[], byDocument: Map<string, string>): Promise<DocumentStatus[]> {
    const out: DocumentStatus[] = [];
    const refused: string[] = [];
    const suspects: string[] = [];
    let lastRefusal: unknown = null;
    const split = this.routeRefusals === 0;
    const filesOf = (documentIds: string[]) => documentIds.map((d) => byDocument.get(d) as string);
    for (let i = 0; i < ids.length; i += STATUS_BATCH_SIZE) {
      const chunk = ids.slice(i, i + STATUS_BATCH_SIZE);
      try {
        out.push(...(await this.hooks.fetchStatuses(chunk)));
        this.cleared(filesOf(chunk));
      } catch (err) {
        if (!mayBeCausedByAnId(err)) {
          this.failed(filesOf(ids.slice(i)), err);
          throw err;
        }
        lastRefusal = err;
        if (split && chunk.length > 1) suspects.push(...chunk);
        else refused.push(...chunk);
      }
    }
    if (suspects.length > 0) {
      const round: ProbeRound = { left: suspects.length, answered: false, refused: [] };
      for (const documentId of suspects) {
        const fileId = byDocument.get(documentId) as string;
        this.isolated.set(fileId, this.now());
        if (!this.enqueueProbe({ fileId, documentId, round })) round.left -= 1;
      }
    }
    if (refused.length === 0) {
      if (suspects.length === 0) this.routeRefusals = 0;
      return out;
    }
    if (refused.length === ids.length && (ids.length > 1 || this.routeRefusals > 0)) {
      // Every id refused: the route itself fails. Back off rather than ask about each id alone.
      this.routeRefusals += 1;
      this.failed(filesOf(refused), lastRefusal);
      console.warn("[poll] the status route refuses every document; next try in", this.nextDelayMs, "ms", lastRefusal);
      return out;
    }
    this.routeRefusals = 0;
    const at = this.now();
    for (const documentId of refused) this.refuse(byDocument.get(documentId), documentId, at, lastRefusal);
    return out;
  }

  /** Tells the files' rows why their poll failed. */
  private failed(fileIds: string[], failure: unknown): void {
    if (fileIds.length === 0) return;
    for (const id of fileIds) this.failing.add(id);
    this.hooks.pollFailed?.(fileIds, failureText(failure, POLL_FAILED));
  }

  /** Clears the reason of those of the files whose poll had failed. */
  private cleared(fileIds: string[]): void {
    const cleared = fileIds.filter((id) => this.failing.delete(id));
    if (cleared.length > 0) this.hooks.pollCleared?.(cleared);
  }

  /** This id alone is refused: it is asked about alone, on the slow cadence counted from the refusal. */
  private refuse(fileId: string | undefined, documentId: string, at: number, failure: unknown): void {
    console.warn("[poll] status refused for document", documentId);
    if (fileId === undefined) return;
    this.failed([fileId], failure);
    const passed = this.slowDue.has(fileId);
    this.deadlines.set(fileId, at);
    this.slowDue.set(fileId, at + SLOW_POLL_INTERVAL_MS);
    this.isolated.set(fileId, at + SLOW_POLL_INTERVAL_MS);
    if (!passed) this.hooks.pastDeadline?.([fileId]);
  }

  /** False when the file already has a request about it alone waiting or in flight. */
  private enqueueProbe(probe: Probe): boolean {
    if (this.probing.has(probe.fileId)) return false;
    this.probing.add(probe.fileId);
    this.probeQueue.push(probe);
    this.startProbes();
    return true;
  }

  private startProbes(): void {
    while (!this.stopped && this.probesInFlight < PROBE_CONCURRENCY && this.probeQueue.length > 0) {
      const probe = this.probeQueue.shift() as Probe;
      this.probesInFlight += 1;
      void this.runProbe(probe).finally(() => {
        this.probesInFlight -= 1;
        this.probing.delete(probe.fileId);
        this.startProbes();
      });
    }
  }

  /** One request about one document alone; its answer is applied as soon as it comes. */
  private async runProbe({ fileId, documentId, round }: Probe): Promise<void> {
    let answer: DocumentStatus[] | null = null;
    let failure: unknown = null;
    try {
      answer = await this.hooks.fetchStatuses([documentId]);
    } catch (err) {
      failure = err;
    }
    if (this.stopped) return;
    const at = this.now();
    if (answer !== null) {
      this.isolated.delete(fileId);
      this.cleared([fileId]);
      if (round) round.answered = true;
      const current = this.hooks.activeFiles().find((f) => f.id === fileId);
      // A file given a new document meanwhile (a retried upload) takes no answer about its old one.
      if (current?.document_id === documentId) {
        try {
          await this.applyAnswer(answer, new Map([[documentId, fileId]]));
        } catch (err) {
          // As for a tick: the file stays active and its answer is applied when it is asked about again.
          console.error("[poll] batch status error:", err);
        }
      }
    } else if (mayBeCausedByAnId(failure)) {
      if (round) {
        // Asked about again once the round has told an id's fault from the route's.
        this.isolated.set(fileId, Infinity);
        round.refused.push([fileId, at, failure]);
      } else {
        this.refuse(fileId, documentId, at, failure);
      }
    } else {
      // The service could not be asked at all: try this id alone again later.
      console.error("[poll] batch status error:", failure);
      this.failed([fileId], failure);
      this.isolated.set(fileId, at + SLOW_POLL_INTERVAL_MS);
    }
    if (round && --round.left === 0) this.endRound(round);
  }

  private endRound(round: ProbeRound): void {
    if (round.answered || round.refused.length <= 1) {
      if (round.answered) this.routeRefusals = 0;
      for (const [fileId, at, failure] of round.refused) {
        const documentId = this.hooks.activeFiles().find((f) => f.id === fileId)?.document_id;
        if (documentId) this.refuse(fileId, documentId, at, failure);
      }
      return;
    }
    // Not one id answered alone: the route itself fails. Its ids go back into the batch, which backs off.
    for (const [fileId] of round.refused) this.isolated.delete(fileId);
    this.failed(round.refused.map(([fileId]) => fileId), round.refused[0][2]);
    this.routeRefusals += 1;
    console.warn("[poll] the status route refuses every document; next try in", this.nextDelayMs, "ms");
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.schedule(this.nextDelayMs);
    }
  }

  /** Forgets everything and cancels the scheduled tick; a running tick or request schedules nothing more. */
  stop(): void {
    this.stopped = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.deadlines.clear();
    this.slowDue.clear();
    this.isolated.clear();
    this.probeQueue.length = 0;
    this.probing.clear();
    this.failing.clear();
  }
}
