// The file the user will most likely view next, made ready while the current
// one is reviewed: its local bytes read, its pdf.js document opened and its
// first page drawn off screen, so that the viewer only has to copy the page
// when that file's key settles. One file is held at a time; only the happy
// road is prepared (a local copy that opens): anything else is left to the
// viewer's own load, which shows the right message. A preparation that fails
// (a range read included) or stalls never holds up the viewer.

import { loadKey, readLocalBytes, type DocumentSourceDeps, type RangedFile } from "./documentSource";
import { pageContext } from "./pageCanvas";
import type { PdfDocumentLike } from "./pageRenderer";
import type { PdfLoadingTask } from "./pdfjsLoader";
import { isTooLargeToPreview } from "./previewGuard";
import { ReadFailure } from "./readFailure";
import { MAX_CANVAS_SIDE, renderingRotation, renderSize } from "./renderScale";
import type { ViewerDocument } from "./types";

/** How the prepared page is drawn: the zoom and user rotation the viewer will open it with. */
export interface PageView {
  zoom: number;
  rotation: number;
  devicePixelRatio: number;
}

/** Page 1 drawn off screen for one view. */
export interface PreparedPage extends PageView {
  canvas: HTMLCanvasElement;
}

/**
 * How long a switch to the file held waits for its preparation (and for the
 * check that its local copy still exists); past that the viewer loads the file
 * itself and what was prepared is dropped.
 */
export const PREPARED_WAIT_MS = 2000;

export interface PreparedDocument {
  key: string;
  localPath: string;
  task: PdfLoadingTask;
  doc: PdfDocumentLike;
  page: PreparedPage | null;
  /** A failed range read of the document, told to its holder. */
  readFailure: ReadFailure;
}

export interface PrefetchDeps {
  source: DocumentSourceDeps;
  open(bytes: Uint8Array, ranged: RangedFile | undefined, failure: ReadFailure): Promise<PdfLoadingTask>;
  createCanvas(): HTMLCanvasElement;
}

interface Slot {
  key: string;
  localPath: string;
  view: PageView;
  cancelled: boolean;
  ready: Promise<PreparedDocument | null>;
  /** Set once `ready` has a document, so that dropping the slot can destroy it. */
  prepared: PreparedDocument | null;
  /** Whether the local copy still exists, asked when the viewer switches to the file. */
  stillThere: Promise<boolean> | null;
}

/** Frees what was prepared: the page's pixels and the pdf.js document. */
export function releasePrepared(prepared: PreparedDocument | null): void {
  if (!prepared) return;
  if (prepared.page) {
    prepared.page.canvas.width = 0;
    prepared.page.canvas.height = 0;
  }
  void prepared.task.destroy();
}

/** True when a page drawn for `view` is what a render of `zoom`, `rotation` at `dpr` would draw. */
export function sameView(view: PageView, zoom: number, rotation: number, dpr: number): boolean {
  return view.zoom === zoom && view.rotation === rotation && view.devicePixelRatio === dpr;
}

async function drawFirstPage(doc: PdfDocumentLike, view: PageView, deps: PrefetchDeps, cancelled: () => boolean): Promise<PreparedPage | null> {
  const page = await doc.getPage(1);
  if (cancelled()) return null;
  const rotation = renderingRotation(page.rotate, view.rotation);
  const base = page.getViewport({ scale: 1, rotation });
  const size = renderSize(base, view.zoom, view.devicePixelRatio);
  const viewport = page.getViewport({ scale: size.scale, rotation });
  const canvas = deps.createCanvas();
  canvas.width = Math.min(MAX_CANVAS_SIDE, Math.round(viewport.width));
  canvas.height = Math.min(MAX_CANVAS_SIDE, Math.round(viewport.height));
  const context = pageContext(canvas);
  if (!context) return null;
  await page.render({ canvas, canvasContext: context, viewport }).promise;
  return { canvas, ...view };
}

export class DocumentPrefetch {
  private slot: Slot | null = null;

  constructor(private readonly deps: PrefetchDeps) {}

  /** Starts making `doc` ready for `view`, in place of whatever was held; the same file and view again is kept. */
  prepare(doc: ViewerDocument, view: PageView): void {
    const key = loadKey(doc);
    const localPath = doc.localPath;
    if (!key || !localPath) return;
    const held = this.slot;
    if (held && held.key === key && held.localPath === localPath) {
      if (sameView(held.view, view.zoom, view.rotation, view.devicePixelRatio)) return;
      // Same file, another zoom or rotation: the document stays, the page is drawn again.
      held.view = view;
      const cancelled = () => held.cancelled || held.view !== view;
      held.ready = held.ready.then(async (prepared) => {
        if (!prepared || cancelled()) return prepared;
        if (prepared.page) {
          prepared.page.canvas.width = 0;
          prepared.page.canvas.height = 0;
        }
        prepared.page = await prepared.readFailure.race(drawFirstPage(prepared.doc, view, this.deps, cancelled)).catch(() => null);
        return prepared;
      });
      return;
    }
    this.drop();
    const slot: Slot = { key, localPath, view, cancelled: false, ready: Promise.resolve(null), prepared: null, stillThere: null };
    slot.ready = this.load(doc, slot).catch(() => null);
    this.slot = slot;
  }

  /**
   * The viewer switches to `doc`: it is made ready (if it is not held yet) and
   * its local copy is checked now, so that `take` has nothing left to ask.
   */
  switchingTo(doc: ViewerDocument, view: PageView): void {
    this.prepare(doc, view);
    const slot = this.slot;
    if (slot && slot.key === loadKey(doc)) slot.stillThere = this.deps.source.localFileExists(slot.localPath).catch(() => false);
  }

  /**
   * Hands over what was prepared for this file (the caller then owns the
   * document), waiting up to PREPARED_WAIT_MS for a preparation under way; null
   * when nothing fits, when the preparation failed or took longer. The local copy
   * must still exist.
   */
  take(doc: ViewerDocument): Promise<PreparedDocument | null> {
    const slot = this.slot;
    if (!slot || slot.key !== loadKey(doc) || slot.localPath !== doc.localPath) return Promise.resolve(null);
    this.slot = null;
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        cancelSlot(slot);
        resolve(null);
      }, PREPARED_WAIT_MS);
      const done = (prepared: PreparedDocument | null) => {
        clearTimeout(timer);
        resolve(prepared);
      };
      this.handOver(slot).then(done, () => done(null));
    });
  }

  /** Drops what is held (destroying its document). */
  drop(): void {
    const slot = this.slot;
    this.slot = null;
    if (slot) cancelSlot(slot);
  }

  /** What the slot has prepared, once it is ready, if it is still sound; released otherwise. */
  private async handOver(slot: Slot): Promise<PreparedDocument | null> {
    const prepared = await slot.ready;
    if (!prepared) return null;
    const sound = !slot.cancelled && !prepared.readFailure.error && (await (slot.stillThere ?? this.deps.source.localFileExists(prepared.localPath)));
    // Checked again after the wait: a take that gave up meanwhile has dropped it.
    if (!sound || slot.cancelled || prepared.readFailure.error) {
      releasePrepared(prepared);
      return null;
    }
    return prepared;
  }

  private async load(doc: ViewerDocument, slot: Slot): Promise<PreparedDocument | null> {
    const cancelled = () => slot.cancelled;
    const local = await readLocalBytes(doc, this.deps.source);
    if (!local || local === "empty" || cancelled() || isTooLargeToPreview(local.bytes)) return null;
    const readFailure = new ReadFailure();
    const task = await this.deps.open(local.bytes, local.ranged, readFailure);
    let opened: PdfDocumentLike;
    try {
      opened = (await readFailure.race(task.promise)) as unknown as PdfDocumentLike;
    } catch {
      void task.destroy();
      return null;
    }
    const prepared: PreparedDocument = { key: slot.key, localPath: slot.localPath, task, doc: opened, page: null, readFailure };
    if (cancelled()) {
      releasePrepared(prepared);
      return null;
    }
    slot.prepared = prepared;
    try {
      prepared.page = await readFailure.race(drawFirstPage(opened, slot.view, this.deps, cancelled));
    } catch {
      prepared.page = null;
    }
    if (cancelled()) return null;
    if (readFailure.error) {
      cancelSlot(slot);
      return null;
    }
    return prepared;
  }
}

/** Ends a slot's preparation and frees what it has prepared. */
function cancelSlot(slot: Slot): void {
  slot.cancelled = true;
  releasePrepared(slot.prepared);
  slot.prepared = null;
}
