import { useSyncExternalStore } from "react";

/**
 * The row being dragged, held apart from the table's state: a drag's start and end re-render
 * only the rows' area that reads it, not the grid, its header or the drag context around it.
 */
export interface ActiveDrag {
  get(): string | null;
  set(id: string | null): void;
  subscribe(listener: () => void): () => void;
}

export function createActiveDrag(): ActiveDrag {
  let id: string | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => id,
    set(next) {
      if (next === id) return;
      id = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export const useActiveDrag = (drag: ActiveDrag) => useSyncExternalStore(drag.subscribe, drag.get);
