// The cards' shadow drawn once into an image and painted as a nine-piece
// border image around each card. A blurred `box-shadow` is blurred again on
// every repaint of the card (every frame of a scrolling table when WebKit
// composites nothing); the image is only scaled. Same layers, same look.

import type { CSSProperties } from "react";

export interface ShadowLayer {
  x: number;
  y: number;
  blur: number;
  color: string;
}

/** Extent around the box, per side, in CSS px. */
export interface Sides {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface ShadowGeometry {
  /** How far the shadow reaches outside the card. */
  outset: Sides;
  /** How far each edge piece reaches into the card: past its corner and the corner's blur. */
  inset: number;
  /** The card drawn into the image: a box of side 2 × inset + MIDDLE_PX. */
  box: number;
}

/** Length of the stretched middle of each edge piece, in CSS px. */
const MIDDLE_PX = 4;

/** Parses a list of outer shadows as themes give them ("0 8px 16px rgba(0,0,0,0.14), …"); null for any other form. */
export function parseShadow(css: string): ShadowLayer[] | null {
  const layers: ShadowLayer[] = [];
  for (const part of css.split(/,(?![^(]*\))/)) {
    const m = /^\s*(-?[\d.]+)(?:px)?\s+(-?[\d.]+)(?:px)?\s+([\d.]+)(?:px)?\s+(rgba?\([^)]*\)|#[0-9a-fA-F]{3,8})\s*$/.exec(part);
    if (!m) return null;
    layers.push({ x: Number(m[1]), y: Number(m[2]), blur: Number(m[3]), color: m[4] });
  }
  return layers.length > 0 ? layers : null;
}

/** Where a blurred layer fades out: three standard deviations (the blur radius is two). */
const reach = (blur: number) => Math.ceil(1.5 * blur);

export function shadowGeometry(layers: readonly ShadowLayer[], radius: number): ShadowGeometry {
  const side = (f: (l: ShadowLayer) => number) => Math.max(0, ...layers.map((l) => Math.ceil(reach(l.blur) + f(l))));
  const outset = { top: side((l) => -l.y), right: side((l) => l.x), bottom: side((l) => l.y), left: side((l) => -l.x) };
  const inset = Math.ceil(radius) + Math.max(...layers.map((l) => reach(l.blur) + Math.max(Math.abs(l.x), Math.abs(l.y))));
  return { outset, inset, box: 2 * inset + MIDDLE_PX };
}

function roundedRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

/**
 * The shadow of one card of the geometry's box, outside the card only (inside
 * it is transparent, as a box shadow is), at `scale` image pixels per CSS px.
 */
export function drawShadow(canvas: HTMLCanvasElement, layers: readonly ShadowLayer[], radius: number, g: ShadowGeometry, scale: number): boolean {
  const width = g.outset.left + g.box + g.outset.right;
  const height = g.outset.top + g.box + g.outset.bottom;
  canvas.width = Math.round(width * scale);
  canvas.height = Math.round(height * scale);
  const ctx = canvas.getContext("2d");
  if (!ctx) return false;
  ctx.scale(scale, scale);
  // The shape is drawn outside the canvas and only its shadow falls inside (shadow offsets and
  // blur are in image pixels, untouched by the scale).
  const away = width + 10;
  for (const layer of layers) {
    ctx.save();
    ctx.shadowColor = layer.color;
    ctx.shadowBlur = layer.blur * scale;
    ctx.shadowOffsetX = (layer.x + away) * scale;
    ctx.shadowOffsetY = layer.y * scale;
    ctx.fillStyle = "#000";
    roundedRect(ctx, g.outset.left - away, g.outset.top, g.box, g.box, radius);
    ctx.fill();
    ctx.restore();
  }
  ctx.globalCompositeOperation = "destination-out";
  roundedRect(ctx, g.outset.left, g.outset.top, g.box, g.box, radius);
  ctx.fill();
  return true;
}

const px = (s: Sides, f: (n: number) => string) => `${f(s.top)} ${f(s.right)} ${f(s.bottom)} ${f(s.left)}`;

/**
 * CSS custom properties that paint `shadow` as a border image around a card
 * of corner `radius` (read by the `preparedShadow` card style); null where the
 * shadow cannot be prepared (no canvas, a form not parsed), and the card keeps
 * its box shadow.
 */
export function preparedShadowProperties(doc: Document, shadow: string, radius: number, scale: number): CSSProperties | null {
  const layers = parseShadow(shadow);
  if (!layers) return null;
  const g = shadowGeometry(layers, radius);
  const canvas = doc.createElement("canvas");
  let url: string;
  try {
    if (!drawShadow(canvas, layers, radius, g, scale)) return null;
    url = canvas.toDataURL("image/png");
  } catch {
    return null;
  }
  if (!url.startsWith("data:image/png")) return null;
  const widths: Sides = {
    top: g.outset.top + g.inset,
    right: g.outset.right + g.inset,
    bottom: g.outset.bottom + g.inset,
    left: g.outset.left + g.inset,
  };
  return {
    "--card-shadow-source": `url("${url}")`,
    "--card-shadow-slice": px(widths, (n) => String(Math.round(n * scale))),
    "--card-shadow-width": px(widths, (n) => `${n}px`),
    "--card-shadow-outset": px(g.outset, (n) => `${n}px`),
  } as CSSProperties;
}

/** The card style that paints the prepared image instead of the box shadow (used with the properties above). */
export const PREPARED_SHADOW_STYLE = {
  boxShadow: "none",
  borderTopStyle: "solid",
  borderRightStyle: "solid",
  borderBottomStyle: "solid",
  borderLeftStyle: "solid",
  borderTopWidth: 0,
  borderRightWidth: 0,
  borderBottomWidth: 0,
  borderLeftWidth: 0,
  borderImageSource: "var(--card-shadow-source)",
  borderImageSlice: "var(--card-shadow-slice)",
  borderImageWidth: "var(--card-shadow-width)",
  borderImageOutset: "var(--card-shadow-outset)",
  borderImageRepeat: "stretch",
} as const;
