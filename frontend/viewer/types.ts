// Shared types of the PDF viewer.
import type { OcrLine } from "../services/api";
import type { FileStatus } from "../workflow/sessionFile";

/** What the viewer needs of one session file; built by the page, never written by the viewer. */
export interface ViewerDocument {
  /** The file's `document_id`; its row id while it has none. */
  documentId: string;
  fileId: string;
  filename: string;
  status: FileStatus;
  fileSizeMb: number;
  pages?: number;
  createdAt: string;
  localPath?: string;
  rotation: number | null;
}

export interface ViewerHandle {
  zoomIn(): void;
  zoomOut(): void;
  fitPage(): void;
  fitWidth(): void;
  actualSize(): void;
  toggleMarquee(): void;
  rotateCW(): void;
  rotateCCW(): void;
  pageNext(): void;
  pagePrev(): void;
  panBy(dx: number, dy: number): void;
  viewportHasFocus(): boolean;
}

export interface PdfViewerProps {
  document: ViewerDocument | null;
  /** The file most likely viewed next; it is made ready (read, opened, page 1 drawn) while `document` is on screen. */
  upcoming?: ViewerDocument | null;
  captureActive: boolean;
  onLineClick: (line: OcrLine) => void;
  onError?: (title: string, message: string) => void;
  onRotationChange?: (degrees: number) => void;
  onContextMenu?: (x: number, y: number) => void;
}

/** Width and height in CSS pixels of a page at zoom 1 with its rotation applied. */
export interface PageSize {
  width: number;
  height: number;
}

export type AxisMode = "start" | "end" | "center";

export interface AxisSnapshot {
  mode: AxisMode;
  frac: number;
}

export interface ScrollSnapshot {
  scale: number;
  x: AxisSnapshot;
  y: AxisSnapshot;
}

export interface ZoomGesture {
  base: number;
  target: number;
  fx: number;
  fy: number;
  cx: number;
  cy: number;
  vw: number;
  vh: number;
  u0x: number;
  u0y: number;
}
