// Zoom arithmetic: limits, the logarithmic slider, placement offsets and the
// scale factors of the wheel, the fits and the marquee.

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 20;
export const ZOOM_IN_STEP = 1.25;
export const ZOOM_OUT_STEP = 0.8;
export const FIT_PADDING = 24;
export const MIN_MARQUEE_SIZE = 8;
export const WHEEL_DELTA_LIMIT = 40;
export const WHEEL_ZOOM_RATE = 0.0015;
export const MIN_ZOOM_CHANGE = 0.005;
export const ZOOM_COMMIT_DELAYS = { slider: 200, wheel: 160, pinch: 120 } as const;
export const SCROLLBAR_RETURN_MS = 250;
export const SWITCH_FREEZE_MS = 1500;
export const MOVE_FREEZE_MS = 300;
export const SLIDER_STEP = 0.25;

const LN_MIN = Math.log(MIN_ZOOM);
const LN_SPAN = Math.log(MAX_ZOOM) - LN_MIN;

export function clampZoom(s: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, s));
}

export function zoomToSlider(s: number): number {
  return Math.round((100 * (Math.log(clampZoom(s)) - LN_MIN)) / LN_SPAN);
}

export function sliderToZoom(v: number): number {
  return Math.exp(LN_MIN + (v / 100) * LN_SPAN);
}

export function zoomLabel(zoom: number, sliderPreview: number | null): string {
  const z = sliderPreview === null ? zoom : sliderToZoom(sliderPreview);
  return `${Math.round(100 * z)}%`;
}

/** Where a content of length c starts in a viewport of length v when it is smaller (centred), else 0. */
export function centringOffset(c: number, v: number): number {
  return Math.max(0, (v - c) / 2);
}

/** The content's leading edge relative to the viewport when content fraction f lies under viewport point p. */
export function focusOffset(c: number, v: number, f: number, p: number): number {
  if (c <= v) return centringOffset(c, v);
  return -Math.min(Math.max(0, f * c - p), c - v);
}

export function snapToDevice(x: number, dpr: number): number {
  return Math.round(x * dpr) / dpr;
}

/** The zoom after one Ctrl/Cmd wheel event. */
export function wheelZoom(target: number, deltaY: number): number {
  const d = Math.min(WHEEL_DELTA_LIMIT, Math.max(-WHEEL_DELTA_LIMIT, deltaY));
  return clampZoom(target * Math.exp(-WHEEL_ZOOM_RATE * d));
}

export function fitWidthZoom(clientWidth: number, pageWidth: number): number {
  return (clientWidth - FIT_PADDING) / pageWidth;
}

export function fitPageZoom(clientWidth: number, clientHeight: number, page: { width: number; height: number }): number {
  return Math.min((clientWidth - FIT_PADDING) / page.width, (clientHeight - FIT_PADDING) / page.height);
}

/** The marquee's zoom factor, or null when the box is too small to zoom. */
export function marqueeFactor(boxWidth: number, boxHeight: number, vw: number, vh: number): number | null {
  if (boxWidth < MIN_MARQUEE_SIZE || boxHeight < MIN_MARQUEE_SIZE) return null;
  return Math.min((vw - FIT_PADDING) / boxWidth, (vh - FIT_PADDING) / boxHeight);
}

/** True when a commit from `zoom` to `target` is worth a re-render. */
export function zoomChanged(zoom: number, target: number): boolean {
  return Math.abs(target - zoom) / zoom >= MIN_ZOOM_CHANGE;
}
