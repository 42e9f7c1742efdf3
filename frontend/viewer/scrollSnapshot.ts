// The remembered scroll position, shared by every viewer of the page: per axis
// whether the view sat at the start, the end or around a content fraction.
import type { AxisSnapshot, ScrollSnapshot } from "./types";

export const INITIAL_SCROLL_SNAPSHOT: ScrollSnapshot = {
  scale: 1,
  x: { mode: "end", frac: 1 },
  y: { mode: "end", frac: 1 },
};

let shared: ScrollSnapshot = INITIAL_SCROLL_SNAPSHOT;

export function getScrollSnapshot(): ScrollSnapshot {
  return shared;
}

export function setScrollSnapshot(next: ScrollSnapshot): void {
  shared = next;
}

/** Both axes at their end, the zoom kept: the title-block corner. */
export function cornerSnapshot(scale: number): ScrollSnapshot {
  return { scale, x: { mode: "end", frac: 1 }, y: { mode: "end", frac: 1 } };
}

/** c: content length, v: client length, p: scroll position. */
export function captureAxis(c: number, v: number, p: number): AxisSnapshot {
  const range = Math.max(0, c - v);
  if (range <= 0.5) return { mode: "center", frac: 0.5 };
  if (p <= 0.05 * range) return { mode: "start", frac: 0 };
  if (p >= 0.95 * range) return { mode: "end", frac: 1 };
  return { mode: "center", frac: (p + v / 2) / c };
}

export function restoreAxis(axis: AxisSnapshot, c: number, v: number): number {
  const range = Math.max(0, c - v);
  if (axis.mode === "start") return 0;
  if (axis.mode === "end") return range;
  return Math.min(range, Math.max(0, axis.frac * c - v / 2));
}

export interface ViewportMetrics {
  scrollLeft: number;
  scrollTop: number;
  clientWidth: number;
  clientHeight: number;
}

export function captureScrollSnapshot(
  viewport: ViewportMetrics,
  zoom: number,
  page: { width: number; height: number },
): ScrollSnapshot {
  return {
    scale: zoom,
    x: captureAxis(page.width * zoom, viewport.clientWidth, viewport.scrollLeft),
    y: captureAxis(page.height * zoom, viewport.clientHeight, viewport.scrollTop),
  };
}
