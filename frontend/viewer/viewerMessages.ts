// Which message the viewport shows for the viewer's load and render flags.

export const NO_DOCUMENT_TEXT = "Select a file to preview it here";
export const ORIGINAL_MISSING_TEXT = "This file’s original is no longer available — it may have been moved, renamed, or deleted.";
export const EMPTY_FILE_TEXT = "This file is empty (0 bytes) — there is no drawing to show.";
export const LOAD_ERROR_PREFIX = "Couldn’t open this PDF: ";
export const TOO_LARGE_TEXT =
  "This sheet can’t be previewed — its embedded scan is too high-resolution to render here. It will still be renamed and saved normally.";
export const RENDER_FAILED_TEXT = "This page couldn’t be drawn. Change the page, zoom or rotation to try again.";
export const LOADING_CLOUD_TEXT = "Loading from the cloud…";
export const LOADING_TEXT = "Loading…";
export const OCR_FAILED_TEXT = "Couldn’t load OCR text for capture — check your connection and reselect the file.";

export interface ViewerFlags {
  shown: boolean;
  loadingCloud: boolean;
  originalMissing: boolean;
  /** The local copy has no bytes and the service has no copy. */
  fileEmpty: boolean;
  tooLarge: boolean;
  /** The last render of the current page, zoom and rotation failed or timed out. */
  renderFailed: boolean;
  loadError: string | null;
}

export interface ViewerMessageContent {
  icon: string | null;
  text: string;
}

export interface ViewportContent {
  /** Shown in place of the page area. */
  replacement: ViewerMessageContent | null;
  /** Shown over the (then invisible) page area. */
  overlay: ViewerMessageContent | null;
  pageVisible: boolean;
}

export function viewportContent(f: ViewerFlags): ViewportContent {
  if (f.originalMissing) return { replacement: { icon: "⚠️", text: ORIGINAL_MISSING_TEXT }, overlay: null, pageVisible: false };
  if (f.fileEmpty) return { replacement: { icon: "⚠️", text: EMPTY_FILE_TEXT }, overlay: null, pageVisible: false };
  if (f.loadError !== null) {
    return { replacement: { icon: "⚠️", text: LOAD_ERROR_PREFIX + f.loadError }, overlay: null, pageVisible: false };
  }
  if (f.tooLarge && f.shown) return { replacement: null, overlay: { icon: "🖼️", text: TOO_LARGE_TEXT }, pageVisible: false };
  if (f.renderFailed && f.shown) return { replacement: null, overlay: { icon: "⚠️", text: RENDER_FAILED_TEXT }, pageVisible: false };
  if (!f.shown) {
    return { replacement: null, overlay: { icon: null, text: f.loadingCloud ? LOADING_CLOUD_TEXT : LOADING_TEXT }, pageVisible: false };
  }
  return { replacement: null, overlay: null, pageVisible: true };
}
