// React's view of a store: `getState` holds every change at once, but the
// components hear of changes at most once per frame, so a burst of changes
// (an intake, a poll answer, a run) is drawn once.

import type { StoreApi } from "zustand";

/** Runs a callback before the next frame is drawn. */
export type FrameScheduler = (callback: () => void) => void;

export const nextAnimationFrame: FrameScheduler = (callback) => {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => callback());
  else setTimeout(callback, 0);
};

type Listener<T> = (state: T, previous: T) => void;

/**
 * A subscribe function over the store's own one that tells its listeners of
 * the latest state once per frame, and only when the state changed since they
 * were last told.
 */
export function perFrameSubscribe<T>(api: Pick<StoreApi<T>, "getState" | "subscribe">, schedule: FrameScheduler): StoreApi<T>["subscribe"] {
  const listeners = new Set<Listener<T>>();
  let told = api.getState();
  let scheduled = false;
  let upstream: (() => void) | null = null;

  const tell = () => {
    scheduled = false;
    const state = api.getState();
    if (state === told) return;
    const previous = told;
    told = state;
    for (const listener of Array.from(listeners)) listener(state, previous);
  };

  return (listener) => {
    if (listeners.size === 0) {
      told = api.getState();
      upstream = api.subscribe(() => {
        if (scheduled) return;
        scheduled = true;
        schedule(tell);
      });
    }
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0) {
        upstream?.();
        upstream = null;
      }
    };
  };
}
