// Temporary minimal viewer types; the viewer's own version replaces this file.

import type { FileStatus } from "../workflow/sessionFile";

export interface ViewerDocument {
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
