import { makeStyles, mergeClasses, tokens } from "@fluentui/react-components";
import { forwardRef, memo, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { flushSync } from "react-dom";
import type { OcrLine } from "../services/api";
import { api } from "../services/api";
import { saveBytesWithDialog, saveFileCopyWithDialog } from "../services/fileAccess";
import { failureReason } from "../services/failureText";
import { useSessionStore } from "../workflow/sessionStore";
import { normalizeRotation } from "../workflow/sessionFile";
import { loadKey, serviceDocumentId } from "./documentSource";
import { sameView, type PreparedPage } from "./documentPrefetch";
import { DOWNLOAD_FAILED_TITLE, DOWNLOAD_LOG_TAG, downloadPdf } from "./downloadPdf";
import { OcrLineOverlay } from "./OcrLineOverlay";
import { ocrPageFor } from "./ocrData";
import { PageRenderer, type PdfDocumentLike, type RenderFailure } from "./pageRenderer";
import { committedPage, cleanPageText } from "./pageInput";
import {
  captureScrollSnapshot,
  cornerSnapshot,
  getScrollSnapshot,
  restoreAxis,
  setScrollSnapshot,
} from "./scrollSnapshot";
import type { PageSize, PdfViewerProps, ViewerDocument, ViewerHandle } from "./types";
import { RESET_FLAGS, useDocumentLoad, type LoadedPdf, type LoadFlags } from "./useDocumentLoad";
import { newViewerPrefetch, PAGE_FADE_MS, useDocumentPrefetch } from "./useDocumentPrefetch";
import { useOcrResult } from "./useOcrResult";
import { warmUpPdfjs } from "./pdfjsWarmUp";
import { useSettledKey } from "./useSettledKey";
import { NO_DOCUMENT_TEXT, OCR_FAILED_TEXT, viewportContent } from "./viewerMessages";
import { ViewerMessage } from "./ViewerMessage";
import { ViewerToolbar } from "./ViewerToolbar";
import { whenIdle } from "./whenIdle";
import { ZoomController } from "./zoomController";
import {
  MOVE_FREEZE_MS,
  SWITCH_FREEZE_MS,
  ZOOM_COMMIT_DELAYS,
  ZOOM_IN_STEP,
  ZOOM_OUT_STEP,
  clampZoom,
  fitPageZoom,
  fitWidthZoom,
  sliderToZoom,
  wheelZoom,
  zoomLabel,
  zoomToSlider,
} from "./zoomMath";

const useStyles = makeStyles({
  root: {
    display: "flex",
    flexDirection: "column",
    height: "100%",
    width: "100%",
    minHeight: 0,
    minWidth: 0,
    backgroundColor: tokens.colorNeutralBackground1,
  },
  empty: { height: "100%", width: "100%" },
  viewportFrame: { position: "relative", flexGrow: 1, minHeight: 0, display: "flex" },
  viewport: {
    position: "relative",
    flexGrow: 1,
    minHeight: 0,
    minWidth: 0,
    overflow: "auto",
    cursor: "grab",
    userSelect: "none",
    touchAction: "none",
    outlineStyle: "none",
    backgroundImage: `linear-gradient(to bottom, ${tokens.colorNeutralBackground3}, ${tokens.colorNeutralBackground4})`,
    ":focus-visible": { outline: `2px solid ${tokens.colorBrandStroke1}`, outlineOffset: "-2px" },
    // Scroll bars of their own width beside the page, never laid over it: an overlay bar would take
    // the clicks meant for a text line drawn under it at the page's edge.
    "::-webkit-scrollbar": { width: "10px", height: "10px" },
    "::-webkit-scrollbar-track": { backgroundColor: "transparent" },
    "::-webkit-scrollbar-corner": { backgroundColor: "transparent" },
    "::-webkit-scrollbar-thumb": {
      backgroundColor: tokens.colorNeutralStroke1,
      borderRadius: "5px",
      border: "2px solid transparent",
      backgroundClip: "content-box",
    },
    "::-webkit-scrollbar-thumb:hover": { backgroundColor: tokens.colorNeutralStroke1Hover },
    '&[data-scrollbars="hidden"]': { scrollbarWidth: "none" },
    '&[data-scrollbars="hidden"]::-webkit-scrollbar': { width: 0, height: 0, display: "none" },
  },
  marqueeMode: { cursor: "crosshair" },
  // A compositing layer of its own for good, so that a fade in neither makes nor drops one (each a repaint of the page).
  pageArea: { display: "flex", minWidth: "100%", minHeight: "100%", width: "max-content", boxSizing: "border-box", willChange: "opacity" },
  pageBox: { position: "relative", margin: "auto", flexShrink: 0, transformOrigin: "0 0" },
  canvas: { position: "absolute", left: 0, top: 0, width: "100%", height: "100%", display: "block" },
  centred: { position: "absolute", inset: 0, pointerEvents: "none" },
  stickyWrap: { position: "sticky", top: 0, left: 0, height: 0, width: "100%", zIndex: 30, pointerEvents: "none" },
  ocrNotice: {
    position: "absolute",
    top: "8px",
    left: "50%",
    transform: "translateX(-50%)",
    backgroundColor: tokens.colorNeutralBackground1,
    border: `1px solid ${tokens.colorPaletteRedBorder1}`,
    color: tokens.colorPaletteRedForeground1,
    borderRadius: "4px",
    padding: "4px 10px",
    fontSize: "12px",
    boxShadow: tokens.shadow8,
    whiteSpace: "nowrap",
  },
  marqueeBox: {
    position: "absolute",
    zIndex: 20,
    pointerEvents: "none",
    border: `1.5px dashed ${tokens.colorBrandStroke1}`,
    boxSizing: "border-box",
  },
});

type Drag =
  | { kind: "pan"; pointerId: number; x0: number; y0: number; sl: number; st: number }
  | { kind: "marquee"; pointerId: number; x0: number; y0: number };

interface MarqueeRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** An element's box size, scroll bars included. */
const boxSize = (el: HTMLElement) => `${el.offsetWidth}x${el.offsetHeight}`;

const dpr = () => (typeof window !== "undefined" && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1);

const PdfViewerImpl = forwardRef<ViewerHandle, PdfViewerProps>(function PdfViewer(props, ref) {
  const { document: doc, upcoming = null, captureActive, onLineClick, onError, onRotationChange, onContextMenu } = props;
  const styles = useStyles();
  const pinLowerRight = useSessionStore((s) => s.pinLowerRight);
  const setPinLowerRight = useSessionStore((s) => s.setPinLowerRight);

  const key = loadKey(doc);
  const appliedKey = useSettledKey(key);
  const settledDoc = doc && key === appliedKey ? doc : null;

  const [pageCount, setPageCount] = useState(1);
  const [page, setPage] = useState(1);
  const [pageText, setPageText] = useState<string | null>(null);
  const [pageSize, setPageSize] = useState<PageSize | null>(null);
  const [zoom, setZoom] = useState(1);
  const [rotation, setRotation] = useState(0);
  const [flags, setFlags] = useState<LoadFlags>(RESET_FLAGS);
  const [renderFailure, setRenderFailure] = useState<RenderFailure | null>(null);
  const [front, setFront] = useState(0);
  const [marquee, setMarquee] = useState(false);
  const [sliderPreview, setSliderPreview] = useState<number | null>(null);
  const [marqueeRect, setMarqueeRect] = useState<MarqueeRect | null>(null);

  const viewportRef = useRef<HTMLDivElement>(null);
  const pageBoxRef = useRef<HTMLDivElement>(null);
  const canvasRefs = [useRef<HTMLCanvasElement>(null), useRef<HTMLCanvasElement>(null)];
  const docRef = useRef(doc);
  docRef.current = doc;
  const live = useRef({ zoom: 1, pageSize: null as PageSize | null, shown: false, front: 0, pin: pinLowerRight, marquee: false, restore: false, rotation: 0, preparedPage: null as (PreparedPage & { doc: PdfDocumentLike }) | null });
  live.current.zoom = zoom;
  live.current.pageSize = pageSize;
  live.current.shown = flags.shown;
  /** The viewport's box size the scroll position belongs to; a resize puts the position back. */
  const viewportSize = useRef("");
  live.current.pin = pinLowerRight;
  live.current.marquee = marquee;
  live.current.rotation = rotation;

  const zoomer = useMemo(
    () =>
      new ZoomController({
        viewport: () => viewportRef.current,
        pageBox: () => pageBoxRef.current,
        pageSize: () => live.current.pageSize,
        zoom: () => live.current.zoom,
        commitZoomState: (z) => {
          live.current.zoom = z;
          flushSync(() => {
            setZoom(z);
            setSliderPreview(null);
          });
        },
        clearSliderPreview: () => flushSync(() => setSliderPreview(null)),
        devicePixelRatio: dpr,
        now: () => performance.now(),
      }),
    [],
  );

  const scrollToCorner = useCallback(() => {
    const v = viewportRef.current;
    const ps = live.current.pageSize;
    if (!v || !ps) return;
    v.scrollLeft = Math.max(0, ps.width * live.current.zoom - v.clientWidth);
    v.scrollTop = Math.max(0, ps.height * live.current.zoom - v.clientHeight);
  }, []);

  const restorePosition = useCallback(() => {
    const v = viewportRef.current;
    const ps = live.current.pageSize;
    // Drawn in this frame, so that the fade starts with it.
    const show = () => flushSync(() => setFlags((f) => ({ ...f, shown: true })));
    if (!v || !ps) return show();
    zoomer.freeze(MOVE_FREEZE_MS);
    const snap = getScrollSnapshot();
    const z = live.current.zoom;
    v.scrollLeft = restoreAxis(snap.x, ps.width * z, v.clientWidth);
    v.scrollTop = restoreAxis(snap.y, ps.height * z, v.clientHeight);
    if (live.current.pin) scrollToCorner();
    show();
  }, [zoomer, scrollToCorner]);

  const renderer = useMemo(
    () =>
      new PageRenderer({
        backCanvas: () => canvasRefs[1 - live.current.front].current,
        devicePixelRatio: dpr,
        pageHidden: () => typeof document !== "undefined" && document.visibilityState === "hidden",
        requestFrame: (cb) => requestAnimationFrame(cb),
        onRendered: (size) => {
          live.current.pageSize = size;
          live.current.front = 1 - live.current.front;
          // The page box has its size before the restore frame reads the scroll range.
          flushSync(() => {
            setPageSize(size);
            setFront(live.current.front);
          });
          if (live.current.restore) {
            live.current.restore = false;
            requestAnimationFrame(restorePosition);
          }
        },
        takePreparedPage: (inputs, width, height) => {
          const ready = live.current.preparedPage;
          if (!ready || ready.doc !== inputs.doc) return null;
          live.current.preparedPage = null;
          if (inputs.page !== 1 || !sameView(ready, inputs.zoom, inputs.rotation, dpr()) || ready.canvas.width !== width || ready.canvas.height !== height) {
            ready.canvas.width = 0;
            ready.canvas.height = 0;
            return null;
          }
          return ready.canvas;
        },
        onFailed: (kind) => {
          setRenderFailure(kind);
          setFlags((f) => ({ ...f, shown: true }));
        },
        log: (...args) => console.warn(...args),
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  // Leaving a file: its position is remembered, and nothing of its view is
  // left (both canvases are emptied, which also gives their memory back).
  const onSwitch = useCallback(
    (next: ViewerDocument | null) => {
      const v = viewportRef.current;
      if (live.current.shown && live.current.pageSize && v) {
        setScrollSnapshot(captureScrollSnapshot(v, live.current.zoom, live.current.pageSize));
      }
      if (live.current.pin) setScrollSnapshot(cornerSnapshot(getScrollSnapshot().scale));
      zoomer.freeze(SWITCH_FREEZE_MS);
      for (const c of canvasRefs) {
        if (c.current) {
          c.current.width = 0;
          c.current.height = 0;
        }
      }
      live.current.restore = false;
      live.current.pageSize = null;
      if (live.current.preparedPage) {
        live.current.preparedPage.canvas.width = 0;
        live.current.preparedPage = null;
      }
      setRenderFailure(null);
      setPageSize(null);
      setPage(1);
      setPageText(null);
      setPageCount(1);
      const rot = normalizeRotation(next?.rotation ?? 0);
      live.current.rotation = rot;
      setRotation(rot);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [zoomer],
  );

  const onOpened = useCallback((next: LoadedPdf, preparedPage: PreparedPage | null) => {
    live.current.preparedPage = preparedPage ? { ...preparedPage, doc: next.doc } : null;
    live.current.restore = true;
    const z = clampZoom(getScrollSnapshot().scale);
    live.current.zoom = z;
    setZoom(z);
    setPageCount(next.doc.numPages);
  }, []);

  const prefetch = useMemo(newViewerPrefetch, []);
  const pdf = useDocumentLoad({
    appliedKey,
    currentDocument: () => docRef.current,
    prefetch,
    setFlags,
    onSwitch,
    onOpened,
    onDrop: () => renderer.cancel(),
  });

  useDocumentPrefetch(prefetch, {
    key,
    appliedKey,
    upcoming,
    loadEnded: pageSize !== null || flags.shown || flags.originalMissing || flags.fileEmpty || flags.loadError !== null,
    zoom,
    currentDocument: () => docRef.current,
    currentZoom: () => live.current.zoom,
    devicePixelRatio: dpr,
  });

  // pdf.js is made ready once the viewer is on screen and the page idle, so the first drawing opens as fast as the next.
  useEffect(() => whenIdle(() => void warmUpPdfjs()), []);

  useEffect(
    () => () => {
      renderer.dispose();
      zoomer.dispose();
    },
    [renderer, zoomer],
  );

  // A render run whenever the document, page, zoom or rotation changes.
  useEffect(() => {
    if (!pdf) return;
    setRenderFailure(null);
    renderer.render({ doc: pdf.doc, page, zoom, rotation });
  }, [pdf, page, zoom, rotation, renderer]);

  // Position capture on scroll, at most once per frame.
  useEffect(() => {
    const v = viewportRef.current;
    if (!v) return;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (zoomer.running || zoomer.frozen()) return;
        // A resize not yet handled: the position is put back for the new size, not taken from it.
        if (viewportSize.current !== "" && boxSize(v) !== viewportSize.current) return;
        const ps = live.current.pageSize;
        if (live.current.shown && ps) setScrollSnapshot(captureScrollSnapshot(v, live.current.zoom, ps));
      });
    };
    v.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      v.removeEventListener("scroll", onScroll);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [zoomer, doc === null]);

  // A resized viewport keeps the part of the sheet it showed: the remembered position is put
  // back for the new size. Only the viewport's own box counts, not its client area, which the
  // scrollbars hidden during a zoom gesture change.
  useEffect(() => {
    const v = viewportRef.current;
    if (!v || typeof ResizeObserver === "undefined") return;
    viewportSize.current = "";
    const observer = new ResizeObserver(() => {
      const next = boxSize(v);
      const resized = viewportSize.current !== "" && next !== viewportSize.current;
      viewportSize.current = next;
      const ps = live.current.pageSize;
      if (!resized || !ps || !live.current.shown || zoomer.running) return;
      zoomer.freeze(MOVE_FREEZE_MS);
      const snap = getScrollSnapshot();
      const z = live.current.zoom;
      v.scrollLeft = restoreAxis(snap.x, ps.width * z, v.clientWidth);
      v.scrollTop = restoreAxis(snap.y, ps.height * z, v.clientHeight);
    });
    observer.observe(v, { box: "border-box" });
    return () => observer.disconnect();
  }, [zoomer, doc === null]);

  // Ctrl/Cmd with the wheel, and pinch where the web view sends gesture events.
  useEffect(() => {
    const v = viewportRef.current;
    if (!v) return;
    const onWheel = (e: WheelEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      if (!zoomer.running && !zoomer.begin(e.clientX, e.clientY)) return;
      const target = wheelZoom(zoomer.target() ?? live.current.zoom, e.deltaY);
      setSliderPreview(zoomToSlider(target));
      zoomer.preview(target, ZOOM_COMMIT_DELAYS.wheel);
    };
    let pinchBase = 1;
    type GestureEventLike = Event & { clientX: number; clientY: number; scale: number };
    const onGestureStart = (e: Event) => {
      e.preventDefault();
      const g = e as GestureEventLike;
      pinchBase = live.current.zoom;
      zoomer.begin(g.clientX, g.clientY);
    };
    const onGestureChange = (e: Event) => {
      if (!zoomer.running) return;
      e.preventDefault();
      const target = clampZoom(pinchBase * (e as GestureEventLike).scale);
      setSliderPreview(zoomToSlider(target));
      zoomer.preview(target, ZOOM_COMMIT_DELAYS.pinch);
    };
    const onGestureEnd = (e: Event) => {
      e.preventDefault();
      zoomer.commit();
    };
    v.addEventListener("wheel", onWheel, { passive: false });
    v.addEventListener("gesturestart", onGestureStart);
    v.addEventListener("gesturechange", onGestureChange);
    v.addEventListener("gestureend", onGestureEnd);
    return () => {
      v.removeEventListener("wheel", onWheel);
      v.removeEventListener("gesturestart", onGestureStart);
      v.removeEventListener("gesturechange", onGestureChange);
      v.removeEventListener("gestureend", onGestureEnd);
    };
  }, [zoomer, doc === null]);

  const commitRunning = useCallback(() => {
    if (zoomer.running) zoomer.commit();
  }, [zoomer]);

  // Pan and marquee drags: moves and releases are followed on the window.
  const dragRef = useRef<Drag | null>(null);
  const endDrag = useRef<(e: PointerEvent | null, zoom: boolean) => void>(() => undefined);
  const onPointerDown = useCallback(
    (e: ReactPointerEvent<HTMLDivElement>) => {
      const v = viewportRef.current;
      if (e.button !== 0 || !v || dragRef.current) return;
      if ((e.target as Element).closest?.("[data-no-pan]")) return;
      commitRunning();
      const marqueeDrag = live.current.marquee || e.shiftKey;
      const drag: Drag = marqueeDrag
        ? { kind: "marquee", pointerId: e.pointerId, x0: e.clientX, y0: e.clientY }
        : { kind: "pan", pointerId: e.pointerId, x0: e.clientX, y0: e.clientY, sl: v.scrollLeft, st: v.scrollTop };
      dragRef.current = drag;
      const toContent = (x: number, y: number) => {
        const r = v.getBoundingClientRect();
        return { x: x - r.left + v.scrollLeft, y: y - r.top + v.scrollTop };
      };
      if (drag.kind === "marquee") {
        const p = toContent(e.clientX, e.clientY);
        setMarqueeRect({ left: p.x, top: p.y, width: 0, height: 0 });
      } else {
        v.style.cursor = "grabbing";
      }
      try {
        v.setPointerCapture(e.pointerId);
      } catch {
        // Capture is a convenience; the window listeners follow the drag anyway.
      }
      const onMove = (m: PointerEvent) => {
        const d = dragRef.current;
        if (!d || m.pointerId !== d.pointerId) return;
        if (d.kind === "pan") {
          v.scrollLeft = d.sl - (m.clientX - d.x0);
          v.scrollTop = d.st - (m.clientY - d.y0);
        } else {
          const a = toContent(d.x0, d.y0);
          const b = toContent(m.clientX, m.clientY);
          setMarqueeRect({ left: Math.min(a.x, b.x), top: Math.min(a.y, b.y), width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) });
        }
      };
      const finish = (up: PointerEvent | null, zoomOnRelease: boolean) => {
        const d = dragRef.current;
        if (!d || (up && up.pointerId !== d.pointerId)) return;
        dragRef.current = null;
        window.removeEventListener("pointermove", onMove);
        window.removeEventListener("pointerup", onUp);
        window.removeEventListener("pointercancel", onCancel);
        v.removeEventListener("lostpointercapture", onCancel);
        if (d.kind === "pan") {
          v.style.cursor = "";
          return;
        }
        setMarqueeRect(null);
        if (zoomOnRelease && up && zoomer.marqueeZoom(d.x0, d.y0, up.clientX, up.clientY) && live.current.marquee) {
          setMarquee(false);
        }
      };
      const onUp = (u: PointerEvent) => finish(u, true);
      const onCancel = (c: PointerEvent) => finish(c, false);
      endDrag.current = finish;
      window.addEventListener("pointermove", onMove);
      window.addEventListener("pointerup", onUp);
      window.addEventListener("pointercancel", onCancel);
      v.addEventListener("lostpointercapture", onCancel);
    },
    [commitRunning, zoomer],
  );
  useEffect(() => () => endDrag.current(null, false), []);

  const rotateBy = useCallback(
    (d: number) => {
      commitRunning();
      const next = (live.current.rotation + d) % 360;
      live.current.rotation = next;
      setRotation(next);
      onRotationChange?.(next);
    },
    [commitRunning, onRotationChange],
  );

  const goToPage = useCallback((n: number) => {
    setPage(n);
  }, []);

  const pageCountRef = useRef(pageCount);
  pageCountRef.current = pageCount;
  const handle = useMemo<ViewerHandle>(
    () => ({
      zoomIn: () => zoomer.zoomAroundCentre((z) => z * ZOOM_IN_STEP),
      zoomOut: () => zoomer.zoomAroundCentre((z) => z * ZOOM_OUT_STEP),
      fitPage: () => zoomer.zoomAroundCentre((_, g) => (live.current.pageSize ? fitPageZoom(g.vw, g.vh, live.current.pageSize) : 1)),
      fitWidth: () => zoomer.zoomAroundCentre((_, g) => (live.current.pageSize ? fitWidthZoom(g.vw, live.current.pageSize.width) : 1)),
      actualSize: () => zoomer.zoomAroundCentre(() => 1),
      toggleMarquee: () => setMarquee((m) => !m),
      rotateCW: () => rotateBy(90),
      rotateCCW: () => rotateBy(270),
      pageNext: () => setPage((p) => Math.min(p + 1, Math.max(1, pageCountRef.current))),
      pagePrev: () => setPage((p) => Math.max(1, p - 1)),
      panBy: (dx, dy) => {
        commitRunning();
        const v = viewportRef.current;
        if (!v) return;
        v.scrollLeft += dx;
        v.scrollTop += dy;
      },
      viewportHasFocus: () => {
        const v = viewportRef.current;
        const active = typeof document !== "undefined" ? document.activeElement : null;
        return !!v && !!active && (active === v || v.contains(active));
      },
    }),
    [zoomer, rotateBy, commitRunning],
  );
  useImperativeHandle(ref, () => handle, [handle]);

  const onSliderChange = useCallback(
    (value: number) => {
      setSliderPreview(value);
      if (!zoomer.running && !zoomer.beginAtCentre()) return;
      zoomer.preview(sliderToZoom(value), ZOOM_COMMIT_DELAYS.slider);
    },
    [zoomer],
  );

  const onTogglePin = useCallback(() => {
    const next = !live.current.pin;
    setPinLowerRight(next);
    if (next && live.current.pageSize) {
      zoomer.freeze(MOVE_FREEZE_MS);
      scrollToCorner();
      setScrollSnapshot(cornerSnapshot(live.current.zoom));
    }
  }, [setPinLowerRight, zoomer, scrollToCorner]);

  const onDownload = useCallback(() => {
    const current = docRef.current;
    if (!current) return;
    downloadPdf(current, {
      getServiceDocument: (id) => api.getDocument(id),
      fetch: (url) => fetch(url),
      saveBytesWithDialog,
      saveFileCopyWithDialog,
    }).catch((err: unknown) => {
      console.error(DOWNLOAD_LOG_TAG, err);
      onError?.(DOWNLOAD_FAILED_TITLE, failureReason(`${current.filename} was not saved`, err, String(err)));
    });
  }, [onError]);

  const ocr = useOcrResult(settledDoc ? serviceDocumentId(settledDoc) : null, settledDoc?.status ?? null);

  if (!doc) {
    return (
      <div className={styles.root}>
        <ViewerMessage className={styles.empty} icon="📄" text={NO_DOCUMENT_TEXT} />
      </div>
    );
  }

  const content = viewportContent({ ...flags, renderFailed: renderFailure === "error", tooLarge: flags.tooLarge || renderFailure === "timeout" });
  // The overlay belongs to the document on screen: same file, rendered and visible.
  const ocrForShown = ocr.documentId !== null && settledDoc !== null && ocr.documentId === serviceDocumentId(settledDoc) ? ocr : null;
  const boxWidth = pageSize ? pageSize.width * zoom : 1;
  const boxHeight = pageSize ? pageSize.height * zoom : 1;
  const showOverlay = captureActive && content.pageVisible && pageSize !== null && ocrForShown !== null;

  return (
    <div className={styles.root}>
      <ViewerToolbar
        filename={doc.filename}
        pageCount={pageCount}
        page={page}
        pageText={pageText}
        onPageText={(t) => setPageText(cleanPageText(t))}
        onPageCommit={() => {
          if (pageText === null) return;
          const n = committedPage(pageText, pageCount);
          if (n !== null) goToPage(n);
          setPageText(null);
        }}
        onPrevPage={handle.pagePrev}
        onNextPage={handle.pageNext}
        sliderValue={sliderPreview ?? zoomToSlider(zoom)}
        zoomLabel={zoomLabel(zoom, sliderPreview)}
        onSliderChange={onSliderChange}
        onSliderRelease={commitRunning}
        onZoomIn={handle.zoomIn}
        onZoomOut={handle.zoomOut}
        onFitWidth={handle.fitWidth}
        onFitPage={handle.fitPage}
        marquee={marquee}
        onToggleMarquee={handle.toggleMarquee}
        pinLowerRight={pinLowerRight}
        onTogglePin={onTogglePin}
        onRotate={handle.rotateCW}
        canDownload={doc.status === "completed"}
        onDownload={onDownload}
      />
      <div className={styles.viewportFrame}>
        <div
          ref={viewportRef}
          className={mergeClasses(styles.viewport, marquee && styles.marqueeMode)}
          role="region"
          aria-label="Document page"
          tabIndex={0}
          data-viewer-viewport=""
          data-document-key={appliedKey ?? undefined}
          onPointerDown={onPointerDown}
          onContextMenu={
            onContextMenu
              ? (e) => {
                  e.preventDefault();
                  onContextMenu(e.clientX, e.clientY);
                }
              : undefined
          }
        >
          {captureActive && ocrForShown?.failed && (
            <div className={styles.stickyWrap}>
              <div className={styles.ocrNotice} role="alert">
                {OCR_FAILED_TEXT}
              </div>
            </div>
          )}
          {marqueeRect && (
            <div
              className={styles.marqueeBox}
              data-marquee-box=""
              style={{ left: marqueeRect.left, top: marqueeRect.top, width: marqueeRect.width, height: marqueeRect.height }}
            />
          )}
          {content.replacement ? (
            <ViewerMessage className={styles.centred} icon={content.replacement.icon} text={content.replacement.text} />
          ) : (
            <div
              className={styles.pageArea}
              data-page-area=""
              data-shown={content.pageVisible ? "true" : "false"}
              style={{
                opacity: content.pageVisible ? 1 : 0,
                visibility: content.pageVisible ? "visible" : "hidden",
                transition: content.pageVisible ? `opacity ${PAGE_FADE_MS}ms ease` : "none",
                pointerEvents: content.pageVisible ? undefined : "none",
              }}
            >
              <div ref={pageBoxRef} className={styles.pageBox} data-page-box="" style={{ width: boxWidth, height: boxHeight }}>
                {[0, 1].map((i) => (
                  <canvas
                    key={i}
                    ref={canvasRefs[i]}
                    className={styles.canvas}
                    data-canvas={i}
                    data-front={front === i ? "true" : "false"}
                    style={{ opacity: front === i ? 1 : 0, zIndex: front === i ? 1 : 0 }}
                  />
                ))}
                {showOverlay && (
                  <OcrLineOverlay
                    key={page}
                    page={ocrPageFor(ocrForShown.result, page)}
                    canvasWidth={boxWidth}
                    canvasHeight={boxHeight}
                    rotation={rotation}
                    onLineClick={(line: OcrLine) => onLineClick(line)}
                    boundsRef={viewportRef}
                  />
                )}
              </div>
            </div>
          )}
        </div>
        {/* Over the viewport's visible area, whatever its scroll. */}
        {content.overlay && <ViewerMessage className={styles.centred} icon={content.overlay.icon} text={content.overlay.text} />}
      </div>
    </div>
  );
});

export const PdfViewer = memo(PdfViewerImpl);
