// Keeps trying what the session database refused: the session's start-up
// while the database does not open, a small write while it takes none. Each
// try that succeeds ends the fault, so the page recovers without a restart.

import { checkSessionWrites } from "../db/database";
import { databaseHealth } from "../db/databaseHealth";
import { failureText } from "../services/failureText";

export const DATABASE_RETRY_MS = 3000;

export interface SessionRecoveryDeps {
  initialize: () => Promise<void>;
  isInitialized: () => boolean;
  checkWrites?: () => Promise<void>;
  /** The start-up's failure text while it fails, null once it has run. */
  onStartup: (failure: string | null) => void;
  retryMs?: number;
}

/** Starts the session and watches the database; the returned function stops the tries. */
export function watchSessionDatabase(d: SessionRecoveryDeps): () => void {
  const retryMs = d.retryMs ?? DATABASE_RETRY_MS;
  const checkWrites = d.checkWrites ?? checkSessionWrites;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let trying = false;

  const start = async (): Promise<void> => {
    try {
      await d.initialize();
      if (!stopped) d.onStartup(null);
    } catch (err) {
      console.error("Session start-up failed:", err);
      // The page shows the failure; the next try comes with the timer below.
      if (!stopped) d.onStartup(failureText(err, "the session could not be read"));
    }
  };

  const tryAgain = async (): Promise<void> => {
    timer = null;
    if (stopped || trying) return;
    trying = true;
    try {
      if (!d.isInitialized()) await start();
      else if (databaseHealth.getState().fault !== null) {
        // A write that fails again renews the fault (and its reason) shown meanwhile.
        await checkWrites().catch((err) => console.warn("[db] still not writable:", err));
      }
    } finally {
      trying = false;
      schedule();
    }
  };

  const schedule = (): void => {
    if (stopped || timer !== null) return;
    if (d.isInitialized() && databaseHealth.getState().fault === null) return;
    timer = setTimeout(() => void tryAgain(), retryMs);
  };

  const unsubscribe = databaseHealth.subscribe(() => schedule());
  void start().then(schedule);
  return () => {
    stopped = true;
    unsubscribe();
    if (timer !== null) clearTimeout(timer);
  };
}
