// What the slices of the session store share: the store's own set/get, its
// dependencies, and the internal steps one slice offers the others.

import type { StoreApi } from "zustand";
import type { RunDeps } from "../fileRuns";
import type { StatusPoller } from "../statusPoller";
import type { FailureHandler, FilePatch, SessionDeps, SessionStore } from "./types";
import type { SessionFile } from "../sessionFile";
import type { RuleSet } from "../dataRules";

export interface FileRecords {
  find(id: string): SessionFile | undefined;
  /** The file's position in `files`, or -1. */
  indexOf(id: string): number;
  /**
   * Merges a patch into the record as it is now (memory only); `effective`
   * follows. Changes reach `files` at the end of the current turn, `held` ones
   * made during `batch` when it ends (or HELD_PATCH_MAX_MS later); `find` sees
   * every change at once.
   */
  patchInMemory(id: string, patch: FilePatch, held?: boolean): void;
  /** Merges patches into several records in one change (memory only). */
  patchManyInMemory(patches: ReadonlyMap<string, FilePatch>, held?: boolean): void;
  /** Runs work whose held changes reach `files` together when it ends (one copy of the list for a whole poll answer). */
  batch<T>(work: () => Promise<T>): Promise<T>;
  /** Persists a patch, then merges it; for use inside a queued step only. */
  write(id: string, patch: FilePatch, held?: boolean): Promise<void>;
  /** As `write`, but the patch is on disk when it resolves: for the record a file operation depends on. */
  writeDurably(id: string, patch: FilePatch, held?: boolean): Promise<void>;
  /** Runs a step for one file after every step queued for it before; a failed step rejects its own caller only. */
  queue<T>(id: string, step: () => Promise<T>): Promise<T>;
  /** Applies every change made so far to `files` now, held ones included, and a recomputation still waiting. */
  settle(): void;
  /** Replaces the list (membership or order changed). */
  replaceAll(files: SessionFile[]): void;
  /** Recomputes every `effective` under a rule set, setting `extra` in the same change. */
  recomputeAll(rules: RuleSet, extra?: Partial<SessionStore>): void;
  /** Recomputes every `effective` under the rules in force once no call has come for `pauseMs`. */
  recomputeLater(pauseMs: number): void;
  /** Drops a recomputation still waiting (a store that is thrown away). */
  cancelRecompute(): void;
  rulesInForce(): RuleSet;
  withEffective(file: SessionFile, rules: RuleSet): SessionFile;
}

export interface Internals {
  poller: StatusPoller;
  failureHandlers: { rename: FailureHandler | null; export: FailureHandler | null };
  acceptFile(id: string, auto: boolean): Promise<void>;
  bothSyncs(): void;
  runDeps(): RunDeps;
  /** Saves a setting without waiting (a flag as "1" or ""); a failure is logged. */
  persistLater(key: string, value: string | boolean): void;
  /** File ids added or removed in this page load: never treated as left over from an earlier session. */
  addedHere: Set<string>;
  removed: Set<string>;
  /** Settles when the start-up reconciliation of cut-short renames and exports has run; exports wait for it. */
  startupReconciled: Promise<void>;
  /** Cancels timers and stops the poller (a store that is thrown away). */
  disposers: Array<() => void>;
}

export interface SliceContext {
  set: StoreApi<SessionStore>["setState"];
  get: StoreApi<SessionStore>["getState"];
  /** The store's own subscription: every change, at once. */
  subscribe: StoreApi<SessionStore>["subscribe"];
  deps: SessionDeps;
  records: FileRecords;
  internals: Internals;
}

export type Slice = Partial<SessionStore>;
