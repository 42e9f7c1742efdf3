// Where the OCR tooltip goes: above its anchor, else below, kept inside the
// viewport's rectangle cut to the window.

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const TOOLTIP_GAP = 6;
export const TOOLTIP_MARGIN = 4;

export function clipToWindow(bounds: Rect | null, innerWidth: number, innerHeight: number): Rect {
  if (!bounds) return { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  return {
    left: Math.max(0, bounds.left),
    top: Math.max(0, bounds.top),
    right: Math.min(innerWidth, bounds.right),
    bottom: Math.min(innerHeight, bounds.bottom),
  };
}

export function tooltipMaxWidth(bounds: Rect): number {
  return Math.max(40, Math.min(320, bounds.right - bounds.left - 8));
}

export function placeTooltip(bounds: Rect, anchor: Rect, size: { width: number; height: number }): { left: number; top: number } {
  let top = anchor.top - size.height - TOOLTIP_GAP;
  if (top < bounds.top + TOOLTIP_MARGIN) top = anchor.bottom + TOOLTIP_GAP;
  if (top + size.height > bounds.bottom - TOOLTIP_MARGIN) {
    top = Math.max(bounds.top + TOOLTIP_MARGIN, bounds.bottom - TOOLTIP_MARGIN - size.height);
  }
  const left = Math.max(bounds.left + TOOLTIP_MARGIN, Math.min(anchor.left, bounds.right - TOOLTIP_MARGIN - size.width));
  return { left, top };
}
