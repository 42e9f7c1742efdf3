// Loading the viewed document each time its key settles: a document made ready
// ahead, else its bytes (local copy, else the service's) opened with pdf.js.
// Holds the loaded pdf.js document; the outcome goes into the viewer's flags. A
// range read that fails after the document was opened ends it with a load error.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { flushSync } from "react-dom";
import { api } from "../services/api";
import { isDesktopShell } from "../services/environment";
import { errorText, localFileExists, readLocalFile } from "../services/fileAccess";
import { loadDocumentBytes, type DocumentSourceDeps } from "./documentSource";
import { releasePrepared, type DocumentPrefetch, type PreparedPage } from "./documentPrefetch";
import { localFileUrl } from "./localFileUrl";
import type { PdfDocumentLike } from "./pageRenderer";
import { openPdfDocument, type PdfLoadingTask } from "./pdfjsLoader";
import { isTooLargeToPreview } from "./previewGuard";
import { ReadFailure } from "./readFailure";
import type { ViewerDocument } from "./types";

export interface LoadFlags {
  shown: boolean;
  loadingCloud: boolean;
  originalMissing: boolean;
  fileEmpty: boolean;
  tooLarge: boolean;
  loadError: string | null;
}

export const RESET_FLAGS: LoadFlags = { shown: false, loadingCloud: false, originalMissing: false, fileEmpty: false, tooLarge: false, loadError: null };

export interface LoadedPdf {
  doc: PdfDocumentLike;
  task: PdfLoadingTask;
  readFailure: ReadFailure;
}

/** Where the viewer's documents come from in this shell. */
export const viewerSourceDeps: DocumentSourceDeps = {
  isDesktopShell,
  localFileExists,
  readLocalFile,
  localFileUrl,
  fetch: (url, init) => fetch(url, init),
  getServiceDocument: (id) => api.getDocument(id),
};

export interface DocumentLoadHost {
  /** The settled load key; each change starts a load. */
  appliedKey: string | null;
  /** The viewed document as it is now. */
  currentDocument(): ViewerDocument | null;
  prefetch: DocumentPrefetch;
  setFlags: Dispatch<SetStateAction<LoadFlags>>;
  /** A load starts (in the same task as the key's change): the viewer lets go of the previous file's view. */
  onSwitch(doc: ViewerDocument | null): void;
  /** Called while the opened document is drawn: the viewer takes its zoom, page count and the page made ready ahead. */
  onOpened(next: LoadedPdf, preparedPage: PreparedPage | null): void;
  /** The loaded document is let go: its render is cancelled. */
  onDrop(): void;
}

/** The loaded document of the settled key, or null. */
export function useDocumentLoad(host: DocumentLoadHost): LoadedPdf | null {
  const [pdf, setPdf] = useState<LoadedPdf | null>(null);
  const loaded = useRef<LoadedPdf | null>(null);
  const hostRef = useRef(host);
  hostRef.current = host;
  const { appliedKey, prefetch, setFlags } = host;

  const dropDocument = useCallback(() => {
    hostRef.current.onDrop();
    const old = loaded.current;
    loaded.current = null;
    if (old) void old.task.destroy();
    setPdf(null);
  }, []);

  // The opened document replaces the loaded one; drawn at once, so that its
  // render run (and a page made ready ahead, copied by it) starts in this task.
  // A read it needs later fails: the document goes, and the viewer says why.
  const applyLoaded = useCallback(
    (next: LoadedPdf, preparedPage: PreparedPage | null) => {
      loaded.current = next;
      flushSync(() => {
        hostRef.current.onOpened(next, preparedPage);
        setPdf(next);
      });
      next.readFailure.listen((err) => {
        if (loaded.current !== next) return;
        dropDocument();
        hostRef.current.setFlags((f) => ({ ...f, loadError: err.message }));
      });
    },
    [dropDocument],
  );

  // A layout effect: the reset is drawn with the key that caused it, and a
  // document made ready ahead is taken and drawn in the same task (all of it
  // before the next paint).
  useLayoutEffect(() => {
    const current = hostRef.current.currentDocument();
    // A new file never shows the previous file's drawing: it is dropped at once.
    dropDocument();
    hostRef.current.onSwitch(current);
    setFlags(RESET_FLAGS);
    if (!appliedKey || !current) return;

    let cancelled = false;
    const superseded = () => cancelled;
    void (async () => {
      try {
        // Made ready while the previous file was reviewed: nothing left but drawing.
        const prepared = await prefetch.take(current);
        if (prepared && cancelled) {
          releasePrepared(prepared);
          return;
        }
        if (prepared) {
          applyLoaded({ doc: prepared.doc, task: prepared.task, readFailure: prepared.readFailure }, prepared.page);
          return;
        }
        if (cancelled) return;
        const bytes = await loadDocumentBytes(current, viewerSourceDeps, superseded, () =>
          setFlags((f) => ({ ...f, loadingCloud: true })),
        );
        if (bytes.kind === "superseded" || cancelled) return;
        if (bytes.kind === "missing" || bytes.kind === "empty") {
          setFlags((f) => ({ ...f, loadingCloud: false, originalMissing: bytes.kind === "missing", fileEmpty: bytes.kind === "empty" }));
          return;
        }
        setFlags((f) => ({ ...f, loadingCloud: false }));
        if (isTooLargeToPreview(bytes.bytes)) {
          setFlags((f) => ({ ...f, tooLarge: true, shown: true }));
          return;
        }
        const readFailure = new ReadFailure();
        const task = await openPdfDocument(bytes.bytes, bytes.ranged, readFailure);
        let opened: PdfDocumentLike;
        try {
          opened = (await readFailure.race(task.promise)) as unknown as PdfDocumentLike;
        } catch (err) {
          void task.destroy();
          throw err;
        }
        if (cancelled) {
          void task.destroy();
          return;
        }
        applyLoaded({ doc: opened, task, readFailure }, null);
      } catch (err) {
        if (cancelled) return;
        setFlags((f) => ({ ...f, loadingCloud: false, loadError: errorText(err, String(err)) }));
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [appliedKey, prefetch, setFlags, dropDocument, applyLoaded]);

  useEffect(
    () => () => {
      const old = loaded.current;
      loaded.current = null;
      if (old) void old.task.destroy();
    },
    [],
  );

  return pdf;
}
