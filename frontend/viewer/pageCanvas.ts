// The 2D context every page is drawn into (the viewer's canvases, a page drawn
// ahead, the warm-up sheet). pdf.js asks for its own canvases with
// `willReadFrequently: !enableHWA` (enableHWA is off by default), and a canvas
// keeps the options of its first getContext: asked first without them, the page
// would draw through the GPU (on a machine without one, through software GL), and
// every canvas pdf.js draws into it (images, masks, patterns) would be uploaded.

/** The options a page canvas's context is made with: a CPU canvas, as pdf.js's own. */
export const PAGE_CONTEXT_OPTIONS: CanvasRenderingContext2DSettings = { willReadFrequently: true };

/** The page canvas's 2D context, made on first use with PAGE_CONTEXT_OPTIONS. */
export function pageContext(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null {
  return canvas.getContext("2d", PAGE_CONTEXT_OPTIONS);
}
