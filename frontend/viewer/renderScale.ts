// The device-pixel scale of a render, with the canvas's longer side capped.

export const MAX_CANVAS_SIDE = 4096;

export interface RenderSize {
  scale: number;
  width: number;
  height: number;
}

/** base: the page's size at scale 1 with its rendering rotation. */
export function renderSize(base: { width: number; height: number }, zoom: number, dpr: number | undefined): RenderSize {
  let scale = zoom * (dpr && dpr > 0 ? dpr : 1);
  const longer = Math.max(base.width, base.height) * scale;
  if (longer > MAX_CANVAS_SIDE) scale *= MAX_CANVAS_SIDE / longer;
  return { scale, width: Math.round(base.width * scale), height: Math.round(base.height * scale) };
}

/** The rotation pdf.js renders with: the page's own /Rotate plus the user's. */
export function renderingRotation(pageRotate: number, userRotation: number): number {
  return (((pageRotate + userRotation) % 360) + 360) % 360;
}
