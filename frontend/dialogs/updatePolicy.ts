// When the update controller checks, when a staged update may install itself, and how
// user activity is counted. Plain rules, driven by the controller in UpdateStore.ts.

export const FIRST_UPDATE_CHECK_DELAY_MS = 15_000;
export const UPDATE_CHECK_INTERVAL_MS = 3_600_000;
export const FOCUS_RECHECK_AFTER_MS = 900_000;
export const AUTO_APPLY_TICK_MS = 60_000;
export const STAGED_MIN_AGE_MS = 43_200_000;
export const IDLE_BEFORE_INSTALL_MS = 1_800_000;
export const ACTIVITY_MOVE_THROTTLE_MS = 3_000;

/** A window focus starts a check when nothing is staged and the last check began 15 min ago or more (wall clock). */
export function focusShouldCheck(updateReady: string | null, lastCheckStartedAt: number, wallNow: number): boolean {
  return updateReady === null && wallNow - lastCheckStartedAt >= FOCUS_RECHECK_AFTER_MS;
}

export interface AutoInstallFacts {
  staged: boolean;
  /** Monotonic time of the first staging, null before it. */
  stagedAt: number | null;
  isInstalling: boolean;
  /** Monotonic now. */
  now: number;
  idleMs: number;
  /** Asked last, only when everything else holds. */
  isQuiet: () => boolean;
}

/** The automatic-install test, its conditions in this order. */
export function mayAutoInstall(f: AutoInstallFacts): boolean {
  if (!f.staged || f.stagedAt === null) return false;
  if (f.isInstalling) return false;
  if (f.now - f.stagedAt < STAGED_MIN_AGE_MS) return false;
  if (f.idleMs < IDLE_BEFORE_INSTALL_MS) return false;
  return f.isQuiet();
}

export interface SessionActivity {
  isRenaming: boolean;
  isExporting: boolean;
  files: readonly { status: string }[];
}

/** No rename or export run and no file uploading or waiting to upload; processing files do not count. */
export function sessionIsQuiet(s: SessionActivity): boolean {
  return !s.isRenaming && !s.isExporting && !s.files.some((f) => f.status === "uploading" || f.status === "pending");
}

export interface ActivityTracker {
  /** A press, key or wheel turn. */
  activity(): void;
  /** A pointer move: counts at most once per ACTIVITY_MOVE_THROTTLE_MS. */
  pointerMove(): void;
  idleMs(): number;
  /** Listens on `target` (capture phase, passive); once only. */
  attach(target: Pick<EventTarget, "addEventListener">): void;
}

/** `clock` is monotonic; the tracker counts the page's load as the first activity. */
export function createActivityTracker(clock: () => number): ActivityTracker {
  let lastActivityAt = clock();
  let lastMoveAt = 0;
  let attached = false;
  const tracker: ActivityTracker = {
    activity() {
      lastActivityAt = clock();
    },
    pointerMove() {
      const now = clock();
      if (now - lastMoveAt < ACTIVITY_MOVE_THROTTLE_MS) return;
      lastMoveAt = now;
      lastActivityAt = now;
    },
    idleMs: () => clock() - lastActivityAt,
    attach(target) {
      if (attached) return;
      attached = true;
      const options = { capture: true, passive: true };
      for (const type of ["pointerdown", "keydown", "wheel"]) target.addEventListener(type, () => tracker.activity(), options);
      target.addEventListener("pointermove", () => tracker.pointerMove(), options);
    },
  };
  return tracker;
}
