// Render runs: one page of a pdf.js document into the back canvas, raced
// against a time-out, with a small retry budget for runs that were stranded.
// Knows pdf.js only through the few members below.
import { pageContext } from "./pageCanvas";
import { MAX_CANVAS_SIDE, renderingRotation, renderSize } from "./renderScale";
import type { PageSize } from "./types";

export const RENDER_TIMEOUT_MS = 60_000;
export const MAX_RENDER_RETRIES = 2;
export const RENDER_LOG_TAG = "[pdfjs] render";

export interface PdfRenderTaskLike {
  promise: Promise<unknown>;
  cancel(): void;
}
export interface PdfViewportLike {
  width: number;
  height: number;
}
export interface PdfPageLike {
  rotate: number;
  getViewport(p: { scale: number; rotation: number }): PdfViewportLike;
  render(p: { canvas: HTMLCanvasElement; canvasContext: CanvasRenderingContext2D; viewport: PdfViewportLike }): PdfRenderTaskLike;
}
export interface PdfDocumentLike {
  numPages: number;
  getPage(n: number): Promise<PdfPageLike>;
  destroy(): Promise<void>;
}

export interface RenderInputs {
  doc: PdfDocumentLike;
  page: number;
  zoom: number;
  rotation: number;
}

export type RenderFailure = "error" | "timeout";

export interface RenderHost {
  backCanvas(): HTMLCanvasElement | null;
  devicePixelRatio(): number;
  pageHidden(): boolean;
  requestFrame(cb: () => void): void;
  /** The back canvas holds the page now; pageSize is its size at zoom 1. */
  onRendered(pageSize: PageSize): void;
  onFailed(kind: RenderFailure): void;
  /**
   * A page already drawn for these inputs at this pixel size (made ready ahead),
   * copied instead of rendered; the renderer frees its pixels after the copy.
   */
  takePreparedPage?(inputs: RenderInputs, width: number, height: number): HTMLCanvasElement | null;
  log(...args: unknown[]): void;
  timeoutMs?: number;
}

function isCancelled(err: unknown): boolean {
  return !!err && typeof err === "object" && (err as { name?: unknown }).name === "RenderingCancelledException";
}

function reasonOf(err: unknown): string {
  if (err instanceof Error) return `${err.name}: ${err.message}`;
  return String(err);
}

type Outcome = { kind: "done" } | { kind: "cancelled" } | { kind: "error"; error: unknown } | { kind: "timeout" };

function settle(p: Promise<unknown>): Promise<Outcome> {
  return p.then(
    () => ({ kind: "done" }) as Outcome,
    (error: unknown) => (isCancelled(error) ? { kind: "cancelled" } : { kind: "error", error }) as Outcome,
  );
}

export class PageRenderer {
  private latest = 0;
  private disposed = false;
  private task: PdfRenderTaskLike | null = null;
  private retryKey: RenderInputs | null = null;
  private retryCount = 0;

  constructor(private readonly host: RenderHost) {}

  /** Starts a run for these inputs; any earlier run is superseded. */
  render(inputs: RenderInputs): void {
    void this.run(inputs);
  }

  /** Cancels the current task and supersedes every run (document replaced or viewer gone). */
  cancel(): void {
    this.latest += 1;
    this.task?.cancel();
    this.task = null;
  }

  dispose(): void {
    this.disposed = true;
    this.cancel();
  }

  private sameInputs(a: RenderInputs | null, b: RenderInputs): boolean {
    return !!a && a.doc === b.doc && a.page === b.page && a.zoom === b.zoom && a.rotation === b.rotation;
  }

  private async run(inputs: RenderInputs): Promise<void> {
    const runNo = ++this.latest;
    const superseded = () => this.disposed || runNo !== this.latest;
    if (!this.sameInputs(this.retryKey, inputs)) {
      this.retryKey = inputs;
      this.retryCount = 0;
    }
    this.task?.cancel();
    this.task = null;
    try {
      const page = await inputs.doc.getPage(inputs.page);
      if (superseded()) return;
      const rotation = renderingRotation(page.rotate, inputs.rotation);
      const base = page.getViewport({ scale: 1, rotation });
      const size = renderSize(base, inputs.zoom, this.host.devicePixelRatio());
      const canvas = this.host.backCanvas();
      if (!canvas) {
        this.retry(runNo, inputs, "back canvas not mounted");
        return;
      }
      const viewport = page.getViewport({ scale: size.scale, rotation });
      canvas.width = Math.min(MAX_CANVAS_SIDE, Math.round(viewport.width));
      canvas.height = Math.min(MAX_CANVAS_SIDE, Math.round(viewport.height));
      const context = pageContext(canvas);
      if (!context) throw new Error("no 2D context");
      const prepared = this.host.takePreparedPage?.(inputs, canvas.width, canvas.height) ?? null;
      if (prepared) {
        context.drawImage(prepared, 0, 0);
        prepared.width = 0;
        prepared.height = 0;
        this.retryCount = 0;
        this.host.onRendered({ width: base.width, height: base.height });
        return;
      }
      const task = page.render({ canvas, canvasContext: context, viewport });
      this.task = task;
      const rendered = settle(task.promise);
      let timer: ReturnType<typeof setTimeout> | undefined;
      const timedOut = new Promise<Outcome>((resolve) => {
        timer = setTimeout(() => resolve({ kind: "timeout" }), this.host.timeoutMs ?? RENDER_TIMEOUT_MS);
      });
      let outcome = await Promise.race([rendered, timedOut]);
      clearTimeout(timer);
      if (superseded()) return;
      if (outcome.kind === "timeout" && this.host.pageHidden()) {
        outcome = await rendered;
        if (superseded()) return;
      }
      if (this.task === task) this.task = null;
      switch (outcome.kind) {
        case "cancelled":
          this.retry(runNo, inputs, "render cancelled while still the latest run");
          return;
        case "timeout":
          task.cancel();
          this.host.onFailed("timeout");
          return;
        case "error":
          this.host.log(RENDER_LOG_TAG, outcome.error);
          this.host.onFailed("error");
          return;
        case "done":
          this.retryCount = 0;
          this.host.onRendered({ width: base.width, height: base.height });
          return;
      }
    } catch (err) {
      if (!isCancelled(err)) this.host.log(RENDER_LOG_TAG, err);
      this.retry(runNo, inputs, reasonOf(err));
    }
  }

  private retry(runNo: number, inputs: RenderInputs, reason: string): void {
    if (this.disposed || runNo !== this.latest) return;
    if (this.retryCount >= MAX_RENDER_RETRIES) {
      this.host.log("[pdfjs] render run stranded; retry budget exhausted:", reason);
      return;
    }
    this.retryCount += 1;
    this.host.log("[pdfjs] render run stranded; retrying:", reason);
    this.host.requestFrame(() => {
      if (!this.disposed && runNo === this.latest) this.render(inputs);
    });
  }
}
