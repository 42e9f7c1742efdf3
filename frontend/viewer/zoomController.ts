// Zoom gestures on the viewport: a change is previewed by transforming the page
// box already on screen and committed (re-rendered) after the input pauses,
// with the content under the focus point kept there.
import type { PageSize, ZoomGesture } from "./types";
import {
  MOVE_FREEZE_MS,
  SCROLLBAR_RETURN_MS,
  centringOffset,
  clampZoom,
  focusOffset,
  marqueeFactor,
  snapToDevice,
  zoomChanged,
} from "./zoomMath";

export interface ZoomTarget {
  viewport(): HTMLElement | null;
  pageBox(): HTMLElement | null;
  pageSize(): PageSize | null;
  zoom(): number;
  /** Sets the zoom and clears the slider preview, with the DOM updated on return. */
  commitZoomState(zoom: number): void;
  /** Drops the slider preview, with the DOM updated on return. */
  clearSliderPreview(): void;
  devicePixelRatio(): number;
  now(): number;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

export class ZoomController {
  private gesture: ZoomGesture | null = null;
  private commitTimer: ReturnType<typeof setTimeout> | undefined;
  private scrollbarTimer: ReturnType<typeof setTimeout> | undefined;
  private freezeUntil = 0;

  constructor(private readonly t: ZoomTarget) {}

  get running(): boolean {
    return this.gesture !== null;
  }

  /** Pauses position capture for ms; the deadline only moves later. */
  freeze(ms: number): void {
    this.freezeUntil = Math.max(this.freezeUntil, this.t.now() + ms);
  }

  frozen(): boolean {
    return this.t.now() < this.freezeUntil;
  }

  dispose(): void {
    clearTimeout(this.commitTimer);
    clearTimeout(this.scrollbarTimer);
    this.gesture = null;
  }

  /** Begins a gesture at a client point; false when there is nothing to zoom yet. */
  begin(clientX: number, clientY: number): boolean {
    if (this.gesture) this.commit();
    const v = this.t.viewport();
    const box = this.t.pageBox();
    const page = this.t.pageSize();
    if (!v || !box || !page) return false;
    clearTimeout(this.scrollbarTimer);
    v.dataset.scrollbars = "hidden";
    const rect = v.getBoundingClientRect();
    const cx = clientX - rect.left;
    const cy = clientY - rect.top;
    const zoom = this.t.zoom();
    const W = page.width * zoom;
    const H = page.height * zoom;
    const sl = v.scrollLeft;
    const st = v.scrollTop;
    const vw = v.clientWidth;
    const vh = v.clientHeight;
    const u0x = centringOffset(W, vw);
    const u0y = centringOffset(H, vh);
    this.freeze(MOVE_FREEZE_MS);
    v.scrollLeft = 0;
    v.scrollTop = 0;
    box.style.transform = `translate(${-sl}px, ${-st}px) scale(1)`;
    this.gesture = {
      base: zoom,
      target: zoom,
      fx: clamp01((sl + cx - u0x) / W),
      fy: clamp01((st + cy - u0y) / H),
      cx,
      cy,
      vw,
      vh,
      u0x,
      u0y,
    };
    return true;
  }

  /** Begins at the viewport's centre. */
  beginAtCentre(): boolean {
    const v = this.t.viewport();
    if (!v) return false;
    const r = v.getBoundingClientRect();
    return this.begin(r.left + r.width / 2, r.top + r.height / 2);
  }

  target(): number | null {
    return this.gesture ? this.gesture.target : null;
  }

  preview(scale: number, delayMs: number): void {
    const g = this.gesture;
    const box = this.t.pageBox();
    const page = this.t.pageSize();
    if (!g || !box || !page) return;
    g.target = scale;
    const dpr = this.t.devicePixelRatio();
    const x = snapToDevice(focusOffset(page.width * scale, g.vw, g.fx, g.cx), dpr);
    const y = snapToDevice(focusOffset(page.height * scale, g.vh, g.fy, g.cy), dpr);
    box.style.transform = `translate(${x - g.u0x}px, ${y - g.u0y}px) scale(${scale / g.base})`;
    clearTimeout(this.commitTimer);
    this.commitTimer = setTimeout(() => this.commit(), delayMs);
  }

  commit(): void {
    clearTimeout(this.commitTimer);
    clearTimeout(this.scrollbarTimer);
    this.scrollbarTimer = setTimeout(() => {
      const v = this.t.viewport();
      if (v) delete v.dataset.scrollbars;
    }, SCROLLBAR_RETURN_MS);
    const g = this.gesture;
    const box = this.t.pageBox();
    if (!g) {
      if (box) box.style.transform = "";
      this.t.clearSliderPreview();
      return;
    }
    this.gesture = null;
    const zoom = this.t.zoom();
    if (!zoomChanged(zoom, g.target)) {
      if (box) box.style.transform = "";
      this.t.clearSliderPreview();
      this.scrollFor(g, zoom);
      return;
    }
    this.t.commitZoomState(g.target);
    if (box) box.style.transform = "";
    this.scrollFor(g, g.target);
  }

  private scrollFor(g: ZoomGesture, scale: number): void {
    const v = this.t.viewport();
    const page = this.t.pageSize();
    if (!v || !page) return;
    const dpr = this.t.devicePixelRatio();
    this.freeze(MOVE_FREEZE_MS);
    v.scrollLeft = Math.max(0, -snapToDevice(focusOffset(page.width * scale, g.vw, g.fx, g.cx), dpr));
    v.scrollTop = Math.max(0, -snapToDevice(focusOffset(page.height * scale, g.vh, g.fy, g.cy), dpr));
  }

  /** Zooms to scale(current zoom, gesture) about the viewport's centre, at once. */
  zoomAroundCentre(scale: (zoom: number, g: ZoomGesture) => number): void {
    if (!this.beginAtCentre() || !this.gesture) return;
    this.gesture.target = clampZoom(scale(this.t.zoom(), this.gesture));
    this.commit();
  }

  /** Zooms so the box between two client points fills the viewport; false when it did not zoom. */
  marqueeZoom(x1: number, y1: number, x2: number, y2: number): boolean {
    const w = Math.abs(x2 - x1);
    const h = Math.abs(y2 - y1);
    if (w < 8 || h < 8) return false;
    if (!this.begin((x1 + x2) / 2, (y1 + y2) / 2) || !this.gesture) return false;
    const g = this.gesture;
    const factor = marqueeFactor(w, h, g.vw, g.vh);
    if (factor === null) return false;
    g.cx = g.vw / 2;
    g.cy = g.vh / 2;
    g.target = clampZoom(this.t.zoom() * factor);
    this.commit();
    return true;
  }
}
