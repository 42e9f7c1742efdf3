import { afterEach, describe, expect, it, vi } from "vitest";
import type { DocumentSourceDeps, RangedFile } from "./documentSource";
import { DocumentPrefetch, PREPARED_WAIT_MS, type PageView } from "./documentPrefetch";
import type { PdfDocumentLike, PdfPageLike } from "./pageRenderer";
import type { PdfLoadingTask } from "./pdfjsLoader";
import type { ReadFailure } from "./readFailure";
import type { ViewerDocument } from "./types";

const PDF = new Uint8Array([37, 80, 68, 70, 45]);
const VIEW: PageView = { zoom: 1, rotation: 0, devicePixelRatio: 1 };

function viewerDoc(id: string, over: Partial<ViewerDocument> = {}): ViewerDocument {
  return { documentId: `d-${id}`, fileId: id, filename: `${id}.pdf`, status: "completed", fileSizeMb: 0, createdAt: "", localPath: `/d/${id}.pdf`, rotation: 0, ...over };
}

const never = new Promise<never>(() => undefined);

/** A host and a pdf.js stand-in that record what the prefetch asks of them; `hang` holds a step for ever. */
function world(hang: { opening?: boolean; render?: boolean; exists?: boolean } = {}) {
  const fetched: string[] = [];
  const opened: string[] = [];
  const destroyed: string[] = [];
  const renders: Array<{ file: string; width: number; height: number }> = [];
  const failures = new Map<string, ReadFailure>();
  let checks = 0;
  const existing = new Set(["/d/a.pdf", "/d/b.pdf", "/d/c.pdf", "/d/broken.pdf"]);
  const source: DocumentSourceDeps = {
    isDesktopShell: () => true,
    localFileExists: async (p) => (hang.exists && checks++ > 0 ? never : existing.has(p)),
    readLocalFile: async () => PDF,
    localFileUrl: (p) => `file-url:${p}`,
    fetch: async (url) => {
      fetched.push(url);
      return new Response(PDF as BlobPart, { status: 200 });
    },
    getServiceDocument: async () => {
      throw new Error("the prefetch never asks the service");
    },
  };
  let lastUrl = "";
  let openNow = () => {};
  let gate = Promise.resolve();
  const holdOpening = () => (gate = new Promise<void>((r) => (openNow = r)));
  if (hang.opening) holdOpening();
  const wrapped: DocumentSourceDeps = { ...source, fetch: async (url) => ((lastUrl = url), source.fetch(url)) };
  const open = async (_bytes: Uint8Array, _ranged: RangedFile | undefined, failure: ReadFailure): Promise<PdfLoadingTask> => {
    const file = lastUrl.replace("file-url:/d/", "");
    opened.push(file);
    failures.set(file, failure);
    const page: PdfPageLike = {
      rotate: 0,
      getViewport: ({ scale, rotation }) => (rotation % 180 === 0 ? { width: 612 * scale, height: 792 * scale } : { width: 792 * scale, height: 612 * scale }),
      render: ({ canvas }) => {
        renders.push({ file, width: canvas.width, height: canvas.height });
        return { promise: hang.render ? never : Promise.resolve(), cancel: () => undefined };
      },
    };
    const doc: PdfDocumentLike = { numPages: 2, getPage: async () => page, destroy: async () => undefined };
    const promise = file === "broken.pdf" ? Promise.reject(new Error("Invalid PDF structure")) : gate.then(() => doc);
    promise.catch(() => undefined);
    return { promise, destroy: async () => void destroyed.push(file) } as unknown as PdfLoadingTask;
  };
  const contexts: unknown[][] = [];
  const createCanvas = () => ({ width: 0, height: 0, getContext: (...args: unknown[]) => (contexts.push(args), {}) }) as unknown as HTMLCanvasElement;
  return { prefetch: new DocumentPrefetch({ source: wrapped, open, createCanvas }), fetched, opened, destroyed, renders, contexts, existing, failures, holdOpening, openNow: () => openNow() };
}

describe("DocumentPrefetch", () => {
  it("reads, opens and draws page 1 of the upcoming file once, and hands it over", async () => {
    const w = world();
    w.prefetch.prepare(viewerDoc("a"), { zoom: 1.5, rotation: 90, devicePixelRatio: 2 });
    w.prefetch.prepare(viewerDoc("a"), { zoom: 1.5, rotation: 90, devicePixelRatio: 2 });
    const taken = await w.prefetch.take(viewerDoc("a"));
    expect(taken).toMatchObject({ key: "a", localPath: "/d/a.pdf", page: { zoom: 1.5, rotation: 90, devicePixelRatio: 2 } });
    expect(taken!.page!.canvas).toMatchObject({ width: 2376, height: 1836 });
    expect(w.fetched).toEqual(["file-url:/d/a.pdf"]);
    expect(w.opened).toEqual(["a.pdf"]);
    // A CPU canvas, as the viewer's own and pdf.js's (a canvas keeps the options of its first getContext).
    expect(w.contexts).toEqual([["2d", { willReadFrequently: true }]]);
    // Handed over once: the viewer owns it now.
    expect(await w.prefetch.take(viewerDoc("a"))).toBeNull();
    expect(w.destroyed).toEqual([]);
  });

  it("holds one file: preparing another destroys the first, and a take of a third finds nothing", async () => {
    const w = world();
    w.prefetch.prepare(viewerDoc("a"), VIEW);
    await new Promise((r) => setTimeout(r, 0));
    w.prefetch.prepare(viewerDoc("b"), VIEW);
    expect(await w.prefetch.take(viewerDoc("c"))).toBeNull();
    const b = await w.prefetch.take(viewerDoc("b"));
    expect(b?.key).toBe("b");
    expect(w.destroyed).toEqual(["a.pdf"]);
  });

  it("the same file at another zoom keeps its document and draws the page again", async () => {
    const w = world();
    w.prefetch.prepare(viewerDoc("a"), VIEW);
    w.prefetch.prepare(viewerDoc("a"), { ...VIEW, zoom: 2 });
    const taken = await w.prefetch.take(viewerDoc("a"));
    expect(w.opened).toEqual(["a.pdf"]);
    expect(taken!.page).toMatchObject({ zoom: 2 });
    expect(w.renders.at(-1)).toEqual({ file: "a.pdf", width: 1224, height: 1584 });
  });

  it.each([
    ["a file removed from disk since", "a", (w: ReturnType<typeof world>) => w.existing.delete("/d/a.pdf"), ["a.pdf"]],
    ["a file pdf.js cannot open", "broken", () => undefined, ["broken.pdf"]],
    ["a file whose local copy was gone from the start", "gone", () => undefined, []],
  ])("leaves %s to the viewer's own load", async (_name, id, meanwhile, destroyed) => {
    const w = world();
    w.prefetch.prepare(viewerDoc(id), VIEW);
    await new Promise((r) => setTimeout(r, 0));
    meanwhile(w);
    w.prefetch.switchingTo(viewerDoc(id), VIEW);
    expect(await w.prefetch.take(viewerDoc(id))).toBeNull();
    expect(w.destroyed).toEqual(destroyed);
  });

  it("a file moved on disk is not the one held", async () => {
    const w = world();
    w.prefetch.prepare(viewerDoc("a"), VIEW);
    expect(await w.prefetch.take(viewerDoc("a", { localPath: "/d/b.pdf" }))).toBeNull();
  });

  it.each([
    ["before the bytes are read", false],
    ["while pdf.js opens the document", true],
  ])("drop %s leaves no document open", async (_name, opening) => {
    const w = world();
    w.holdOpening();
    w.prefetch.prepare(viewerDoc("a"), VIEW);
    if (opening) await vi.waitFor(() => expect(w.opened).toEqual(["a.pdf"]));
    w.prefetch.drop();
    w.openNow();
    await new Promise((r) => setTimeout(r, 10));
    expect(await w.prefetch.take(viewerDoc("a"))).toBeNull();
    expect(w.opened).toEqual(opening ? ["a.pdf"] : []);
    expect(w.destroyed).toEqual(w.opened);
  });

  describe("never holds up the viewer", () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    it.each([
      ["pdf.js never opens the document", { opening: true }],
      ["page 1 is never drawn", { render: true }],
      ["the check that the local copy still exists never answers", { exists: true }],
    ])("when %s: the take gives up after its wait and what was prepared is freed", async (_name, stall) => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      const w = world(stall);
      w.prefetch.prepare(viewerDoc("a"), VIEW);
      await vi.waitFor(() => expect(w.opened).toEqual(["a.pdf"]));
      w.prefetch.switchingTo(viewerDoc("a"), VIEW);
      let taken: unknown = "waiting";
      void w.prefetch.take(viewerDoc("a")).then((t) => (taken = t));
      await vi.advanceTimersByTimeAsync(PREPARED_WAIT_MS - 1);
      expect(taken).toBe("waiting");
      await vi.advanceTimersByTimeAsync(1);
      expect(taken).toBeNull();
      // A document that opens after all is destroyed, never handed to anyone.
      w.openNow();
      await vi.waitFor(() => expect(w.destroyed).toEqual(["a.pdf"]));
    });

    it.each([
      ["while page 1 is drawn", { render: true }, false],
      ["while it is held, drawn", {}, true],
    ])("a failed range read %s leaves the file to the viewer's own load", async (_name, stall, drawn) => {
      const w = world(stall);
      w.prefetch.prepare(viewerDoc("a"), VIEW);
      await vi.waitFor(() => expect(w.renders).toHaveLength(1));
      if (drawn) await new Promise((r) => setTimeout(r, 0));
      w.failures.get("a.pdf")!.report(new Error("the file could no longer be read (HTTP 404)"));
      expect(await w.prefetch.take(viewerDoc("a"))).toBeNull();
      expect(w.destroyed).toEqual(["a.pdf"]);
    });
  });
});
