// The page's selection model: one viewed file, or a set of checked rows.
// Plain functions over ids and list indexes, so the page and its tests share them.

import { needsReview } from "../table/cellRules";
import type { SessionFile } from "../workflow/sessionFile";

export type Direction = "next" | "prev";

/** Checks after toggling one row, or a range from the anchor to `index` (full-list order). */
export function toggledChecks(
  checked: ReadonlySet<string>,
  ids: readonly string[],
  id: string,
  index: number,
  range: boolean,
  anchorIndex: number | null,
): Set<string> {
  const next = new Set(checked);
  const anchor = clampAnchor(anchorIndex, ids.length);
  if (range && anchor !== null) {
    const from = Math.min(anchor, index);
    const to = Math.min(Math.max(anchor, index), ids.length - 1);
    for (let i = Math.max(0, from); i <= to; i += 1) next.add(ids[i]);
  } else if (next.has(id)) {
    next.delete(id);
  } else {
    next.add(id);
  }
  return next;
}

/** Every given id unchecked when all are checked, else all checked; other checks stay. */
export function toggledAllChecks(checked: ReadonlySet<string>, ids: readonly string[]): Set<string> {
  const next = new Set(checked);
  const allChecked = ids.length > 0 && ids.every((id) => checked.has(id));
  for (const id of ids) {
    if (allChecked) next.delete(id);
    else next.add(id);
  }
  return next;
}

/** The checks without ids that left the list; the same object when nothing is dropped. */
export function prunedChecks<T extends ReadonlySet<string>>(checked: T, files: readonly Pick<SessionFile, "id">[]): T | Set<string> {
  if (checked.size === 0) return checked;
  const present = new Set(files.map((f) => f.id));
  let dropped = false;
  for (const id of checked) {
    if (!present.has(id)) {
      dropped = true;
      break;
    }
  }
  if (!dropped) return checked;
  return new Set([...checked].filter((id) => present.has(id)));
}

/** The range anchor kept inside a list of `length` rows (null for an empty list). */
export function clampAnchor(anchorIndex: number | null, length: number): number | null {
  if (anchorIndex === null || length <= 0) return null;
  return Math.min(Math.max(0, anchorIndex), length - 1);
}

/** The checked files in list order when any row is checked, else the viewed file, else nothing. */
export function pageTargets<F extends Pick<SessionFile, "id">>(
  files: readonly F[],
  checked: ReadonlySet<string>,
  viewed: F | null,
): F[] {
  if (checked.size > 0) return files.filter((f) => checked.has(f.id));
  return viewed ? [viewed] : [];
}

/**
 * The file to view after accepting `acceptedId`: the first after it whose row says
 * "Review", else the first from the top; null when none does.
 */
export function nextFileToReview<F extends SessionFile>(
  files: readonly F[],
  acceptedId: string,
): F | null {
  const at = files.findIndex((f) => f.id === acceptedId);
  const after = files.slice(at + 1).find(needsReview);
  return after ?? files.find(needsReview) ?? null;
}

/** Index of the neighbour in `direction`, or null outside the list; no viewed file (−1) and "next" gives 0. */
export function neighbourIndex(viewedIndex: number, direction: Direction, length: number): number | null {
  const target = direction === "next" ? viewedIndex + 1 : viewedIndex - 1;
  return target >= 0 && target < length ? target : null;
}
