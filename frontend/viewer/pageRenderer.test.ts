import { afterEach, describe, expect, it, vi } from "vitest";
import { PageRenderer, type PdfDocumentLike, type PdfPageLike, type RenderHost } from "./pageRenderer";
import { installStreamAsyncIterator } from "./streamPolyfill";

class Cancelled extends Error {
  name = "RenderingCancelledException";
}

interface Pending {
  resolve(): void;
  reject(e: unknown): void;
  cancelled: boolean;
  size: [number, number];
}

/** A pdf.js stand-in whose renders finish when the test says so. */
function fakeDocument(rotate = 0) {
  const renders: Pending[] = [];
  const page: PdfPageLike = {
    rotate,
    getViewport: ({ scale, rotation }) => {
      const turned = (rotation / 90) % 2 === 1;
      return { width: (turned ? 792 : 612) * scale, height: (turned ? 612 : 792) * scale };
    },
    render: ({ canvas }) => {
      let resolve!: () => void;
      let reject!: (e: unknown) => void;
      const promise = new Promise<void>((res, rej) => {
        resolve = res;
        reject = rej;
      });
      const entry: Pending = { resolve, reject, cancelled: false, size: [canvas.width, canvas.height] };
      renders.push(entry);
      return {
        promise,
        cancel: () => {
          entry.cancelled = true;
          reject(new Cancelled("cancelled"));
        },
      };
    },
  };
  const doc: PdfDocumentLike = { numPages: 3, getPage: async () => page, destroy: async () => undefined };
  return { doc, renders };
}

function fakeHost(over: Partial<RenderHost> = {}) {
  const frames: (() => void)[] = [];
  const canvas = { width: 0, height: 0, getContext: () => ({}) } as unknown as HTMLCanvasElement;
  const log = vi.fn();
  const host = {
    backCanvas: () => canvas,
    devicePixelRatio: () => 1,
    pageHidden: () => false,
    requestFrame: (cb: () => void) => frames.push(cb),
    onRendered: vi.fn(),
    onFailed: vi.fn(),
    log,
    ...over,
  };
  return { host, frames, canvas, log };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.useRealTimers());

describe("render runs", () => {
  it("renders at the device scale with the page's own rotation added, and reports the size at zoom 1", async () => {
    const { doc, renders } = fakeDocument(90);
    const { host, canvas } = fakeHost({ devicePixelRatio: () => 2 });
    new PageRenderer(host).render({ doc, page: 1, zoom: 1.5, rotation: 270 });
    await settle();
    // /Rotate 90 + 270 renders upright: 612 × 792 at scale 3.
    expect([canvas.width, canvas.height]).toEqual([1836, 2376]);
    renders[0].resolve();
    await settle();
    expect(host.onRendered).toHaveBeenCalledWith({ width: 612, height: 792 });
  });

  it("copies a page drawn ahead for the same inputs instead of rendering, and frees it", async () => {
    const { doc, renders } = fakeDocument();
    const drawn: unknown[] = [];
    const canvas = { width: 0, height: 0, getContext: () => ({ drawImage: (src: unknown) => drawn.push(src) }) } as unknown as HTMLCanvasElement;
    const ahead = { width: 612, height: 792 } as HTMLCanvasElement;
    const asked: Array<[number, number]> = [];
    const { host } = fakeHost({
      backCanvas: () => canvas,
      takePreparedPage: (_inputs, width, height) => (asked.push([width, height]), ahead),
    });
    new PageRenderer(host).render({ doc, page: 1, zoom: 1, rotation: 0 });
    await settle();
    expect(asked).toEqual([[612, 792]]);
    expect(drawn).toEqual([ahead]);
    expect(renders).toHaveLength(0);
    expect(host.onRendered).toHaveBeenCalledWith({ width: 612, height: 792 });
    expect([ahead.width, ahead.height]).toEqual([0, 0]);
  });

  // pdf.js makes its own canvases as CPU canvases; a canvas keeps the options of its first getContext.
  it.each([
    { road: "a render", ahead: null },
    { road: "a copy of a page drawn ahead", ahead: { width: 612, height: 792 } as HTMLCanvasElement },
  ])("asks for the back canvas's context as a CPU canvas on $road", async ({ ahead }) => {
    const { doc } = fakeDocument();
    const asked: unknown[][] = [];
    const canvas = { width: 0, height: 0, getContext: (...args: unknown[]) => (asked.push(args), { drawImage: () => undefined }) } as unknown as HTMLCanvasElement;
    const { host } = fakeHost({ backCanvas: () => canvas, takePreparedPage: () => ahead });
    new PageRenderer(host).render({ doc, page: 1, zoom: 1, rotation: 0 });
    await settle();
    expect(asked).toEqual([["2d", { willReadFrequently: true }]]);
  });

  it("renders as usual when nothing drawn ahead fits", async () => {
    const { doc, renders } = fakeDocument();
    const { host } = fakeHost({ takePreparedPage: () => null });
    new PageRenderer(host).render({ doc, page: 1, zoom: 2, rotation: 0 });
    await settle();
    expect(renders).toHaveLength(1);
    renders[0].resolve();
    await settle();
    expect(host.onRendered).toHaveBeenCalledOnce();
  });

  it("cancels the task of a superseded run and reports only the latest", async () => {
    const { doc, renders } = fakeDocument();
    const { host } = fakeHost();
    const r = new PageRenderer(host);
    r.render({ doc, page: 1, zoom: 1, rotation: 0 });
    await settle();
    r.render({ doc, page: 2, zoom: 1, rotation: 0 });
    await settle();
    expect(renders[0].cancelled).toBe(true);
    renders[1].resolve();
    await settle();
    expect(host.onRendered).toHaveBeenCalledTimes(1);
    expect(host.log).not.toHaveBeenCalled();
  });

  it("turns a render error into a failure, without retrying", async () => {
    const { doc, renders } = fakeDocument();
    const { host, frames } = fakeHost();
    new PageRenderer(host).render({ doc, page: 1, zoom: 1, rotation: 0 });
    await settle();
    renders[0].reject(new Error("bad image"));
    await settle();
    expect(host.onFailed).toHaveBeenCalledWith("error");
    expect(frames).toHaveLength(0);
  });

  it("times out while the page is visible and cancels the task", async () => {
    const { doc, renders } = fakeDocument();
    const { host } = fakeHost({ timeoutMs: 20 });
    new PageRenderer(host).render({ doc, page: 1, zoom: 1, rotation: 0 });
    await new Promise((r) => setTimeout(r, 60));
    expect(host.onFailed).toHaveBeenCalledWith("timeout");
    expect(renders[0].cancelled).toBe(true);
  });

  it("waits past the time-out while the page is hidden", async () => {
    const { doc, renders } = fakeDocument();
    const { host } = fakeHost({ timeoutMs: 10, pageHidden: () => true });
    new PageRenderer(host).render({ doc, page: 1, zoom: 1, rotation: 0 });
    await new Promise((r) => setTimeout(r, 40));
    expect(host.onFailed).not.toHaveBeenCalled();
    renders[0].resolve();
    await settle();
    expect(host.onRendered).toHaveBeenCalledOnce();
  });

  it("retries a stranded run twice on later frames, then gives up", async () => {
    const { doc } = fakeDocument();
    const { host, frames, log } = fakeHost({ backCanvas: () => null });
    new PageRenderer(host).render({ doc, page: 1, zoom: 1, rotation: 0 });
    for (let i = 0; i < 3; i++) {
      await settle();
      frames.shift()?.();
    }
    await settle();
    const messages = log.mock.calls.map((c) => c[0]);
    expect(messages).toEqual([
      "[pdfjs] render run stranded; retrying:",
      "[pdfjs] render run stranded; retrying:",
      "[pdfjs] render run stranded; retry budget exhausted:",
    ]);
    expect(log.mock.calls[0][1]).toBe("back canvas not mounted");
  });

  it("changes nothing once disposed", async () => {
    const { doc, renders } = fakeDocument();
    const { host } = fakeHost();
    const r = new PageRenderer(host);
    r.render({ doc, page: 1, zoom: 1, rotation: 0 });
    await settle();
    r.dispose();
    renders[0].resolve();
    await settle();
    expect(host.onRendered).not.toHaveBeenCalled();
    expect(renders[0].cancelled).toBe(true);
  });
});

describe("stream async iteration", () => {
  it("is defined from getReader where the engine lacks it", async () => {
    const chunks = ["a", "b"];
    const released = vi.fn();
    const proto = {
      getReader: () => ({
        read: async () => (chunks.length ? { done: false, value: chunks.shift() } : { done: true, value: undefined }),
        releaseLock: released,
      }),
    } as unknown as { getReader(): ReadableStreamDefaultReader<unknown> };
    expect(installStreamAsyncIterator(proto)).toBe(true);
    const seen: unknown[] = [];
    for await (const c of proto as unknown as AsyncIterable<unknown>) seen.push(c);
    expect(seen).toEqual(["a", "b"]);
    expect(released).toHaveBeenCalledOnce();
    expect(installStreamAsyncIterator(proto)).toBe(false);
  });
});
