// Heights of the split area: the top row (table and rail) above the divider.

export const SIDE_PANEL_WIDTH = 300;
export const INITIAL_TOP_HEIGHT = 260;
export const MIN_TOP_HEIGHT = 140;
export const RAIL_MIN_TOP_HEIGHT = 360;
export const MIN_DIVIDER_LIMIT = 160;
export const BOTTOM_RESERVE = 200;
export const WINDOW_RESERVE = 320;
export const MIN_BOTTOM_HEIGHT = 180;
export const CAPTURE_REARM_DELAY_MS = 60;

/** The lowest the top row may reach: the split area's height − 200 (window height − 320 without it). */
export function topRowLimit(splitAreaHeight: number | null, windowInnerHeight: number): number {
  return splitAreaHeight === null ? windowInnerHeight - WINDOW_RESERVE : splitAreaHeight - BOTTOM_RESERVE;
}

/** The top row's height during a divider drag. */
export function draggedTopHeight(startHeight: number, startY: number, y: number, limit: number): number {
  return Math.max(MIN_TOP_HEIGHT, Math.min(startHeight + (y - startY), Math.max(MIN_DIVIDER_LIMIT, limit)));
}

/** The top row grown by `delta` for the rail's content: never shrunk, never past the limit. */
export function grownTopHeight(topHeight: number, delta: number, limit: number): number {
  return Math.min(topHeight + delta, Math.max(topHeight, limit));
}

/** The top row's height once the rail opens. */
export function railOpenedTopHeight(topHeight: number): number {
  return Math.max(topHeight, RAIL_MIN_TOP_HEIGHT);
}
