import { createContext, useContext } from "react";

/**
 * Light rows (mounted while the table scrolls) listen here for the moment they should
 * become full rows: when the scrolling settles or a drag starts.
 */
export interface RowWake {
  /** True while rows mounted now start light. */
  lightNow(): boolean;
  /** Calls `listener` once the rows should be full; `urgent` when it cannot wait for idle time. */
  subscribe(listener: (urgent: boolean) => void): () => void;
}

export interface RowWakeControl extends RowWake {
  /** Records the table's committed state; leaving the light state wakes every light row. */
  set(light: boolean, urgent: boolean): void;
}

export function createRowWake(): RowWakeControl {
  let light = false;
  const listeners = new Set<(urgent: boolean) => void>();
  return {
    lightNow: () => light,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(next, urgent) {
      const woke = light && !next;
      light = next;
      if (!woke) return;
      for (const listener of [...listeners]) listener(urgent);
    },
  };
}

const idle: RowWake = { lightNow: () => false, subscribe: () => () => {} };

export const RowWakeContext = createContext<RowWake>(idle);

export const useRowWake = () => useContext(RowWakeContext);
