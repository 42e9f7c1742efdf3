// Sizes of the split area (the top row of table and rail above the divider, the viewer and sidebar below) and where the toasts sit.

export const SIDE_PANEL_WIDTH = 300;
export const INITIAL_TOP_HEIGHT = 260;
export const MIN_TOP_HEIGHT = 140;
export const RAIL_MIN_TOP_HEIGHT = 360;
export const MIN_DIVIDER_LIMIT = 160;
export const BOTTOM_RESERVE = 200;
export const WINDOW_RESERVE = 320;
export const MIN_BOTTOM_HEIGHT = 180;
export const CAPTURE_REARM_DELAY_MS = 60;
/** The page's margin around the split area's cards, and the gap between two cards. */
export const PAGE_MARGIN = 10;
export const CARD_GAP = 8;

/** The toaster's distance from the window's bottom-right corner (Fluent's own). */
const TOASTS_IN_CORNER = { horizontal: 20, vertical: 16 };
/** Over the viewer's bottom-right corner, left of the review sidebar. */
const TOASTS_BESIDE_SIDEBAR = { horizontal: PAGE_MARGIN + SIDE_PANEL_WIDTH + CARD_GAP + PAGE_MARGIN, vertical: 16 };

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

/** Where the toasts sit: while the review sidebar shows, beside it, so that no toast covers its actions. */
export function toasterOffset(sidebarShown: boolean): { horizontal: number; vertical: number } {
  return sidebarShown ? TOASTS_BESIDE_SIDEBAR : TOASTS_IN_CORNER;
}
