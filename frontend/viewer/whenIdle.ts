// Work that may wait: it runs once the next frame has been drawn and the page
// has nothing else to do, so it never holds up what is about to be shown.

/** Longest an idle wait lasts where the page is never idle (a busy list). */
export const IDLE_WAIT_MAX_MS = 2000;
/** Where the engine has no idle callback: the pause after the drawn frame. */
export const IDLE_FALLBACK_MS = 150;

export interface IdleScheduler {
  requestAnimationFrame(callback: () => void): number;
  cancelAnimationFrame(handle: number): void;
  setTimeout(callback: () => void, ms: number): number;
  clearTimeout(handle: number): void;
  requestIdleCallback?(callback: () => void, options: { timeout: number }): number;
  cancelIdleCallback?(handle: number): void;
}

/** Runs `work` after the next frame, at the first idle time; the returned function cancels it. */
export function whenIdle(work: () => void, on: IdleScheduler = window as unknown as IdleScheduler): () => void {
  let cancel: () => void;
  const frame = on.requestAnimationFrame(() => {
    // The frame's own work (layout, paint) comes after this callback: wait a task past it.
    const timer = on.setTimeout(() => {
      if (typeof on.requestIdleCallback === "function") {
        const idle = on.requestIdleCallback(work, { timeout: IDLE_WAIT_MAX_MS });
        cancel = () => on.cancelIdleCallback?.(idle);
      } else {
        const later = on.setTimeout(work, IDLE_FALLBACK_MS);
        cancel = () => on.clearTimeout(later);
      }
    }, 0);
    cancel = () => on.clearTimeout(timer);
  });
  cancel = () => on.cancelAnimationFrame(frame);
  return () => cancel();
}
