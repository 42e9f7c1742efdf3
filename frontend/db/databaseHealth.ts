// Whether the session database opens and takes writes, as its last statements
// found it. A failure of the disk (full, read-only, refused) is a fault; the
// first statement that succeeds again ends it.

import { createStore } from "zustand/vanilla";
import { failureText, plainCause, plainReason } from "../services/failureText";

export const DATABASE_FILE = "ambrel.db";

/** open: the database could not be opened or read; write: it could not be written. */
export type DatabaseFaultKind = "open" | "write";

export interface DatabaseFault {
  kind: DatabaseFaultKind;
  /** What failed and why, in plain words, the system's own text after it. */
  reason: string;
}

export const databaseHealth = createStore<{ fault: DatabaseFault | null }>(() => ({ fault: null }));

/** A failure that comes from the disk or the database file rather than from the statement. */
export function isStorageFailure(err: unknown): boolean {
  return plainCause(failureText(err)) !== null;
}

const WHAT: Record<DatabaseFaultKind, string> = {
  open: `The session database (${DATABASE_FILE}) could not be opened`,
  write: `The session database (${DATABASE_FILE}) could not be written`,
};

/** Records a failed open or write; a failure of the statement itself is no fault. */
export function noteDatabaseFailure(kind: DatabaseFaultKind, err: unknown): void {
  if (kind === "write" && !isStorageFailure(err)) return;
  // A database that does not open cannot be written either: the open fault says more.
  if (kind === "write" && databaseHealth.getState().fault?.kind === "open") return;
  databaseHealth.setState({ fault: { kind, reason: plainReason(WHAT[kind], err) } });
}

/** Ends the fault a succeeding statement disproves: a write ends any, an open ends an open fault. */
export function noteDatabaseWorks(kind: DatabaseFaultKind): void {
  const fault = databaseHealth.getState().fault;
  if (fault && (kind === "write" || fault.kind === "open")) databaseHealth.setState({ fault: null });
}

/** Resolves once the database has no fault (at once when it has none). */
export function whenDatabaseWorks(): Promise<void> {
  if (databaseHealth.getState().fault === null) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = databaseHealth.subscribe((state) => {
      if (state.fault !== null) return;
      stop();
      resolve();
    });
  });
}

/** Forgets any fault (tests). */
export function resetDatabaseHealth(): void {
  databaseHealth.setState({ fault: null });
}
