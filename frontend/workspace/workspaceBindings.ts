// The workspace page's ordered key bindings, rebuilt at each render.

import type { ReviewPanelHandle } from "../table/ReviewPanel";
import type { ViewerHandle } from "../viewer/types";
import { isEditableTarget, type KeyBinding } from "./keyboardShortcuts";
import type { Direction } from "./selectionModel";

export const PAN_STEP = 40;

export interface WorkspaceBindingContext {
  mac: boolean;
  fileIds: readonly string[];
  filteredIds: readonly string[];
  selectedId: string | null;
  /** The viewed file's `auto_fields` and raw `metadata`, or null when nothing is viewed. */
  viewed: { auto_fields: readonly string[]; metadata: Record<string, string | null | undefined> } | null;
  checkedCount: number;
  captureArmed: boolean;
  isRenaming: boolean;
  autoRename: boolean;
  viewer: () => ViewerHandle | null;
  panel: () => ReviewPanelHandle | null;
  acceptAndNext: () => void;
  flushAndAdvance: (direction: Direction) => void;
  clearReviewFields: () => void;
  renameTargets: (mode: "selection" | "all") => void;
  addFiles: () => void;
  toggleAllChecked: (ids: readonly string[]) => void;
  selectFile: (id: string) => void;
  removeTargets: () => void;
  openShortcuts: () => void;
  clearChecks: () => void;
  viewNone: () => void;
}

const REVIEW = "Review loop";
const TABLE = "Table";
const VIEWER = "Viewer";
const GLOBAL = "Global";

function isInsideCapturePanel(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest("[data-capture-panel]");
}

function isInsideFileTable(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest("[data-file-table]");
}

function hasFieldValue(metadata: Record<string, string | null | undefined>): boolean {
  return ["sheet_number", "sheet_title"].some((k) => (metadata[k] ?? "").trim() !== "");
}

export function buildWorkspaceBindings(c: WorkspaceBindingContext): KeyBinding[] {
  const shown = () => c.viewed !== null;
  const viewer = (op: (v: ViewerHandle) => void) => () => {
    const v = c.viewer();
    if (v) op(v);
  };
  const viewedIndex = () => (c.selectedId === null ? -1 : c.fileIds.indexOf(c.selectedId));
  const step = (direction: Direction) => (e: KeyboardEvent) => {
    if (c.fileIds.length === 0 || isInsideFileTable(e.target)) return false;
    const at = viewedIndex();
    const target = direction === "next" ? at + 1 : at < 0 ? -1 : at - 1;
    if (target >= 0 && target < c.fileIds.length) c.selectFile(c.fileIds[target]);
    return true;
  };
  const canRename = () => !c.isRenaming && !c.autoRename;
  const remove = () => {
    if (c.checkedCount === 0 && c.selectedId === null) return false;
    c.removeTargets();
    return true;
  };

  return [
    {
      key: "Enter", mod: true, allowInEditable: true, group: REVIEW, description: "Accept & move to the next file",
      run: () => {
        if (!c.viewed) return false;
        // Decided once, here, from the file as the page last drew it: what the sidebar's button shows.
        if (c.viewed.auto_fields.length > 0) c.acceptAndNext();
        else c.flushAndAdvance("next");
      },
    },
    { key: "ArrowUp", mod: true, allowInEditable: true, group: REVIEW, description: "Previous file (works while typing)", run: () => c.flushAndAdvance("prev") },
    { key: "ArrowDown", mod: true, allowInEditable: true, group: REVIEW, description: "Next file (works while typing)", run: () => c.flushAndAdvance("next") },
    { key: "ArrowLeft", alt: true, allowInEditable: true, run: () => c.flushAndAdvance("prev") },
    { key: "ArrowRight", alt: true, allowInEditable: true, run: () => c.flushAndAdvance("next") },
    {
      key: "Backspace", mod: true, allowInEditable: true, group: REVIEW, description: "Clear all capture fields",
      run: (e) => {
        if (!c.viewed) return false;
        if (isEditableTarget(e.target) && !isInsideCapturePanel(e.target)) return false;
        if (!hasFieldValue(c.viewed.metadata)) return false;
        c.clearReviewFields();
      },
    },
    {
      key: "s", mod: true, allowInEditable: true, group: GLOBAL, description: "Rename the selected files on disk",
      run: () => {
        if (canRename() && (c.checkedCount > 0 || c.selectedId !== null)) c.renameTargets("selection");
      },
    },
    {
      key: "s", mod: true, shift: true, allowInEditable: true, group: GLOBAL, description: "Rename all files on disk",
      run: () => {
        if (canRename()) c.renameTargets("all");
      },
    },
    { key: "o", mod: true, allowInEditable: true, group: GLOBAL, description: "Add PDF files", run: () => c.addFiles() },
    {
      key: "a", mod: true, when: () => c.fileIds.length > 0, group: GLOBAL, description: "Check all rows",
      run: () => c.toggleAllChecked(c.filteredIds),
    },
    { key: "?", shift: true, group: GLOBAL, description: "Show keyboard shortcuts (also F1)", display: "?", run: () => c.openShortcuts() },
    { key: "?", run: () => c.openShortcuts() },
    { key: "F1", allowInEditable: true, run: () => c.openShortcuts() },
    { key: "=", mod: true, allowInEditable: true, group: VIEWER, description: "Zoom in", display: "Mod+=", run: viewer((v) => v.zoomIn()) },
    { key: "+", mod: true, allowInEditable: true, run: viewer((v) => v.zoomIn()) },
    { key: "+", mod: true, shift: true, allowInEditable: true, run: viewer((v) => v.zoomIn()) },
    { key: "-", mod: true, allowInEditable: true, group: VIEWER, description: "Zoom out", display: "Mod+-", run: viewer((v) => v.zoomOut()) },
    { key: "=", when: shown, run: viewer((v) => v.zoomIn()) },
    { key: "+", when: shown, run: viewer((v) => v.zoomIn()) },
    { key: "+", shift: true, when: shown, run: viewer((v) => v.zoomIn()) },
    { key: "-", when: shown, run: viewer((v) => v.zoomOut()) },
    { key: "0", mod: true, allowInEditable: true, group: VIEWER, description: "Fit page", display: "Mod+0", run: viewer((v) => v.fitPage()) },
    { key: "1", mod: true, allowInEditable: true, group: VIEWER, description: "Actual size (100%)", display: "Mod+1", run: viewer((v) => v.actualSize()) },
    { key: "2", mod: true, allowInEditable: true, group: VIEWER, description: "Fit width", display: "Mod+2", run: viewer((v) => v.fitWidth()) },
    { key: "z", when: shown, group: VIEWER, description: "Marquee zoom — drag a box", display: "Z", run: viewer((v) => v.toggleMarquee()) },
    {
      key: "c", when: shown, group: VIEWER, description: "Capture sheet number from the drawing", display: "C",
      run: () => c.panel()?.armField("sheet_number"),
    },
    { key: "r", when: shown, group: VIEWER, description: "Rotate 90° clockwise", display: "R", run: viewer((v) => v.rotateCW()) },
    { key: "r", shift: true, when: shown, group: VIEWER, description: "Rotate 90° counter-clockwise", display: "Shift+R", run: viewer((v) => v.rotateCCW()) },
    { key: "PageDown", when: shown, group: VIEWER, description: "Next PDF page", run: viewer((v) => v.pageNext()) },
    { key: "PageUp", when: shown, group: VIEWER, description: "Previous PDF page", run: viewer((v) => v.pagePrev()) },
    ...(
      [
        ["ArrowUp", 0, -PAN_STEP],
        ["ArrowDown", 0, PAN_STEP],
        ["ArrowLeft", -PAN_STEP, 0],
        ["ArrowRight", PAN_STEP, 0],
      ] as const
    ).map(([key, dx, dy], i): KeyBinding => ({
      key,
      when: () => !!c.viewer()?.viewportHasFocus(),
      ...(i === 0 ? { group: VIEWER, description: "Pan the page (when it has focus)", display: "Arrow keys" } : {}),
      run: viewer((v) => v.panBy(dx, dy)),
    })),
    { key: "ArrowUp", group: TABLE, description: "View the previous file", display: "Up", run: step("prev") },
    { key: "ArrowDown", group: TABLE, description: "View the next file", display: "Down", run: step("next") },
    {
      key: "Delete", group: TABLE, description: "Remove from the list (files on disk are kept)",
      display: c.mac ? "Backspace" : "Delete", run: remove,
    },
    { key: "Backspace", run: remove },
    {
      key: "Escape", allowInEditable: true, group: GLOBAL, description: "Leave field → clear checks → close viewer",
      run: (e) => {
        if (c.captureArmed) {
          c.panel()?.disarmCapture();
          return true;
        }
        if (isEditableTarget(e.target)) {
          (e.target as HTMLElement).blur();
          return true;
        }
        if (c.checkedCount > 0) {
          c.clearChecks();
          return true;
        }
        if (c.selectedId !== null) {
          c.viewNone();
          return true;
        }
        return false;
      },
    },
  ];
}
