// When the upcoming file is made ready: once the viewed file is drawn (or its
// load has ended otherwise) and the page has faded in, at the current zoom; and
// at once when the viewer switches to a file (see readyAtSwitch), if it had not
// started yet, so that the switch's settle does that work.
import { useEffect, useRef } from "react";
import { normalizeRotation } from "../workflow/sessionFile";
import { loadKey } from "./documentSource";
import { DocumentPrefetch, type PageView } from "./documentPrefetch";
import { openPdfDocument } from "./pdfjsLoader";
import type { ViewerDocument } from "./types";
import { viewerSourceDeps } from "./useDocumentLoad";

/** The page area's fade-in when a document is shown. */
export const PAGE_FADE_MS = 140;

/**
 * How long after the viewed file is drawn the upcoming one starts to be made
 * ready: once the page has faded in, since parsing and drawing run on this
 * thread and would hold up the fade's frames.
 */
export const PREFETCH_DELAY_MS = PAGE_FADE_MS + 60;

export interface DocumentPrefetchHost {
  /** The viewed document's load key now, and the one applied (settled). */
  key: string | null;
  appliedKey: string | null;
  /** The file most likely viewed next. */
  upcoming: ViewerDocument | null;
  /** The viewed file is drawn, or its load has ended otherwise. */
  loadEnded: boolean;
  /** The committed zoom (the upcoming page is drawn again when it changes). */
  zoom: number;
  /** The viewed document as it is now. */
  currentDocument(): ViewerDocument | null;
  /** The zoom the viewer would open a file with now. */
  currentZoom(): number;
  devicePixelRatio(): number;
}

/**
 * Whether a change of the viewed key starts making the new file ready at once:
 * a switch to the file predicted, or the first change after the viewer had
 * settled (a click on a row, a single move; the first file of a session too).
 * The later changes of a burst (a key held down) wait for the settle, as the
 * viewer's own load does.
 */
export function readyAtSwitch(change: { key: string | null; previousKey: string | null; appliedKey: string | null; predictedKey: string | null }): boolean {
  const { key, previousKey, appliedKey, predictedKey } = change;
  if (key === null || key === appliedKey) return false;
  return key === predictedKey || previousKey === appliedKey;
}

/** The viewer's prefetch (one per mounted viewer): host files opened with pdf.js, pages drawn on detached canvases. */
export function newViewerPrefetch(): DocumentPrefetch {
  return new DocumentPrefetch({ source: viewerSourceDeps, open: openPdfDocument, createCanvas: () => document.createElement("canvas") });
}

/** Schedules the viewer's prefetch from its state; drops what it holds on unmount. */
export function useDocumentPrefetch(prefetch: DocumentPrefetch, host: DocumentPrefetchHost): void {
  const hostRef = useRef(host);
  hostRef.current = host;
  const { key, appliedKey, upcoming, loadEnded, zoom } = host;
  const upcomingKey = loadKey(upcoming);
  const predicted = useRef<ViewerDocument | null>(null);
  const previousKey = useRef<string | null>(appliedKey);

  const viewFor = (next: ViewerDocument): PageView => ({
    zoom: hostRef.current.currentZoom(),
    rotation: normalizeRotation(next.rotation ?? 0),
    devicePixelRatio: hostRef.current.devicePixelRatio(),
  });

  useEffect(() => {
    if (key === appliedKey) predicted.current = upcoming;
    // Not while a switch settles: the file being switched to may be the one held.
    if (!upcoming || !loadEnded || key !== appliedKey || upcomingKey === appliedKey) return;
    const timer = setTimeout(() => prefetch.prepare(upcoming, viewFor(upcoming)), PREFETCH_DELAY_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [prefetch, upcoming, upcomingKey, loadEnded, key, appliedKey, zoom]);

  useEffect(() => {
    const next = hostRef.current.currentDocument();
    const change = { key, previousKey: previousKey.current, appliedKey, predictedKey: loadKey(predicted.current) };
    previousKey.current = key;
    if (next && readyAtSwitch(change)) prefetch.switchingTo(next, viewFor(next));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  useEffect(() => () => prefetch.drop(), [prefetch]);
}
