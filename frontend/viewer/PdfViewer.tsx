// Temporary minimal viewer; the viewer's own version replaces this file.

import { forwardRef, useImperativeHandle, useRef } from "react";
import type { ViewerDocument, ViewerHandle } from "./types";

export interface PdfViewerProps {
  document: ViewerDocument | null;
  captureActive: boolean;
  onLineClick: (line: { content: string }) => void;
  onError: (title: string, message: string) => void;
  onRotationChange: (degrees: number) => void;
  onContextMenu: (x: number, y: number) => void;
}

export const PdfViewer = forwardRef<ViewerHandle, PdfViewerProps>(function PdfViewer(props, ref) {
  const viewport = useRef<HTMLDivElement>(null);
  const noop = () => undefined;
  useImperativeHandle(ref, () => ({
    zoomIn: noop, zoomOut: noop, fitPage: noop, fitWidth: noop, actualSize: noop, toggleMarquee: noop,
    rotateCW: () => props.onRotationChange(((props.document?.rotation ?? 0) + 90) % 360),
    rotateCCW: () => props.onRotationChange(((props.document?.rotation ?? 0) + 270) % 360),
    pageNext: noop, pagePrev: noop,
    panBy: (dx, dy) => viewport.current?.scrollBy(dx, dy),
    viewportHasFocus: () => !!viewport.current?.contains(document.activeElement),
  }));
  if (!props.document) return <div>Select a file to preview it here</div>;
  return (
    <div
      ref={viewport}
      tabIndex={0}
      aria-label="Drawing"
      onContextMenu={(e) => {
        e.preventDefault();
        props.onContextMenu(e.clientX, e.clientY);
      }}
      style={{ height: "100%" }}
    >
      {props.document.filename}
    </div>
  );
});
