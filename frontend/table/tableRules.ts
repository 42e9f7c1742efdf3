// Pure rules of the file table: keys, moves, the tab stop and the select-all state.

export interface KeyState {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export type RowKeyAction =
  | { kind: "move"; delta: -1 | 1 }
  | { kind: "range"; delta: -1 | 1 }
  | { kind: "view"; delta: -1 | 1 }
  | { kind: "toggle" }
  | { kind: "open" }
  | { kind: "first" }
  | { kind: "last" };

/** The table's action for a key on a row, or null when the table leaves the key alone. Mod is Ctrl or Command. */
export function rowKeyAction(e: KeyState): RowKeyAction | null {
  const mod = e.ctrlKey || e.metaKey;
  const vertical = e.key === "ArrowUp" ? -1 : e.key === "ArrowDown" ? 1 : 0;
  if (vertical !== 0) {
    if (e.altKey) return null;
    if (mod) return e.shiftKey ? { kind: "move", delta: vertical } : null;
    return e.shiftKey ? { kind: "range", delta: vertical } : { kind: "view", delta: vertical };
  }
  if (e.key === " ") return { kind: "toggle" };
  if (e.key === "Enter") return mod ? null : { kind: "open" };
  if (e.key === "Home") return { kind: "first" };
  if (e.key === "End") return { kind: "last" };
  return null;
}

/** The ids with `id` moved by delta places, or null when it cannot move. */
export function moveIdBy(ids: readonly string[], id: string, delta: number): string[] | null {
  const from = ids.indexOf(id);
  const to = from + delta;
  if (from < 0 || to < 0 || to >= ids.length) return null;
  return moveIdTo(ids, from, to);
}

/** Takes the id at `from` out and inserts it at `to`. */
export function moveIdTo(ids: readonly string[], from: number, to: number): string[] {
  const next = ids.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

/** The dropped row's new list, or null when the drop changes nothing. */
export function dropOrder(ids: readonly string[], activeId: string, overId: string | null): string[] | null {
  if (overId === null || overId === activeId) return null;
  const from = ids.indexOf(activeId);
  const to = ids.indexOf(overId);
  if (from < 0 || to < 0) return null;
  return moveIdTo(ids, from, to);
}

export function tabStopId(visibleIds: readonly string[], selectedId: string | null): string | null {
  if (selectedId !== null && visibleIds.includes(selectedId)) return selectedId;
  return visibleIds[0] ?? null;
}

export type SelectAllState = boolean | "mixed";

export function selectAllState(visibleIds: readonly string[], checked: ReadonlySet<string>): SelectAllState {
  let count = 0;
  for (const id of visibleIds) if (checked.has(id)) count++;
  if (count === 0) return false;
  return count === visibleIds.length ? true : "mixed";
}

export function clampIndex(i: number, length: number): number {
  return Math.max(0, Math.min(length - 1, i));
}
