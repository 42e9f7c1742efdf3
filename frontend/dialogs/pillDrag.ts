// Moving a pill of the filename-format editor by dragging it with the pointer:
// a ghost follows the pointer, a bar shows where the pill will land, and a
// release inside the editor moves the pill there.

import { isDropIndicator, isPill } from "./filenameFormatContent";

export const DRAG_THRESHOLD_PX = 5;
const GHOST_LAYER = "1000000";
const COPIED_STYLES = [
  "fontFamily",
  "fontSize",
  "fontWeight",
  "lineHeight",
  "color",
  "backgroundColor",
  "borderRadius",
  "padding",
  "display",
  "alignItems",
  "whiteSpace",
  "boxSizing",
] as const;

export interface PillDragOptions {
  editor: HTMLElement;
  pill: HTMLElement;
  event: PointerEvent;
  indicatorClass: string;
  /** Called after the pill was moved (the editor focused, the caret after the pill). */
  onMoved(): void;
}

type CaretDocument = Document & {
  caretPositionFromPoint?(x: number, y: number): { offsetNode: Node; offset: number } | null;
  caretRangeFromPoint?(x: number, y: number): Range | null;
};

function insideBox(el: HTMLElement, x: number, y: number): boolean {
  const r = el.getBoundingClientRect();
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

function caretAt(doc: CaretDocument, x: number, y: number): { node: Node; offset: number } | null {
  if (typeof doc.caretPositionFromPoint === "function") {
    const p = doc.caretPositionFromPoint(x, y);
    return p ? { node: p.offsetNode, offset: p.offset } : null;
  }
  if (typeof doc.caretRangeFromPoint === "function") {
    const r = doc.caretRangeFromPoint(x, y);
    return r ? { node: r.startContainer, offset: r.startOffset } : null;
  }
  return null;
}

/** The drop position under the pointer, as a collapsed range inside the editor. */
export function dropRangeAt(editor: HTMLElement, x: number, y: number): Range {
  const doc = editor.ownerDocument as CaretDocument;
  const range = doc.createRange();
  const atEnd = (): Range => {
    range.selectNodeContents(editor);
    range.collapse(false);
    return range;
  };
  const caret = caretAt(doc, x, y);
  if (!caret || !editor.contains(caret.node)) return atEnd();
  for (let n: Node | null = caret.node; n && n !== editor; n = n.parentNode) {
    if (isDropIndicator(n)) return atEnd();
    if (isPill(n)) {
      const box = n.getBoundingClientRect();
      if (x < box.left + box.width / 2) range.setStartBefore(n);
      else range.setStartAfter(n);
      range.collapse(true);
      return range;
    }
  }
  range.setStart(caret.node, caret.offset);
  range.collapse(true);
  return range;
}

/** Horizontal place of the drop indicator, in the editor's scrolled coordinates. */
export function indicatorLeft(editor: HTMLElement, range: Range): number {
  const editorBox = editor.getBoundingClientRect();
  let left: number | null = null;
  const rects = range.getClientRects();
  if (rects.length > 0) left = rects[0].left;
  else if (range.startContainer === editor) {
    const after = editor.childNodes[range.startOffset];
    const before = editor.childNodes[range.startOffset - 1];
    if (after && after.nodeType === Node.ELEMENT_NODE && !isDropIndicator(after)) {
      left = (after as Element).getBoundingClientRect().left;
    } else if (before && before.nodeType === Node.ELEMENT_NODE && !isDropIndicator(before)) {
      left = (before as Element).getBoundingClientRect().right;
    } else if (before || after) {
      const text = editor.ownerDocument.createRange();
      text.selectNodeContents((after ?? before) as Node);
      const box = text.getBoundingClientRect();
      left = after ? box.left : box.right;
    }
  }
  if (left === null) {
    const box = range.getBoundingClientRect();
    left = box.left !== 0 || box.top !== 0 ? box.left : editorBox.left + 10;
  }
  return Math.round(left - editorBox.left + editor.scrollLeft);
}

function makeGhost(pill: HTMLElement): HTMLElement {
  const ghost = pill.cloneNode(true) as HTMLElement;
  ghost.querySelector("[data-remove]")?.remove();
  ghost.removeAttribute("data-token");
  const computed = getComputedStyle(pill);
  for (const key of COPIED_STYLES) ghost.style[key] = computed[key];
  Object.assign(ghost.style, {
    position: "fixed",
    left: "0px",
    top: "0px",
    margin: "0",
    zIndex: GHOST_LAYER,
    opacity: "0.8",
    pointerEvents: "none",
  });
  ghost.setAttribute("aria-hidden", "true");
  return ghost;
}

/** Starts watching a press on a pill; the drag itself starts after DRAG_THRESHOLD_PX of movement. */
export function watchPillDrag({ editor, pill, event, indicatorClass, onMoved }: PillDragOptions): void {
  const win = editor.ownerDocument.defaultView as Window;
  const doc = editor.ownerDocument;
  const pointerId = event.pointerId;
  const startX = event.clientX;
  const startY = event.clientY;
  const pillBox = pill.getBoundingClientRect();
  const grabX = startX - pillBox.left;
  const grabY = startY - pillBox.top;
  let started = false;
  let ghost: HTMLElement | null = null;
  let indicator: HTMLElement | null = null;
  let target: Range | null = null;
  const savedOpacity = pill.style.opacity;
  const savedSelect = editor.style.userSelect;

  const showIndicator = (range: Range | null): void => {
    if (!range) {
      if (indicator) indicator.style.display = "none";
      return;
    }
    if (!indicator) {
      indicator = doc.createElement("span");
      indicator.setAttribute("data-drop-indicator", "");
      indicator.setAttribute("aria-hidden", "true");
      indicator.contentEditable = "false";
      indicator.className = indicatorClass;
      editor.appendChild(indicator);
    }
    indicator.style.display = "none";
    indicator.style.left = `${indicatorLeft(editor, range)}px`;
    indicator.style.display = "";
  };

  const track = (x: number, y: number): void => {
    if (ghost) {
      ghost.style.left = `${x - grabX}px`;
      ghost.style.top = `${y - grabY}px`;
    }
    if (!insideBox(editor, x, y)) {
      target = null;
      showIndicator(null);
      return;
    }
    if (indicator) indicator.style.display = "none";
    target = dropRangeAt(editor, x, y);
    showIndicator(target);
  };

  const cleanUp = (): void => {
    win.removeEventListener("pointermove", onMove);
    win.removeEventListener("pointerup", onUp);
    win.removeEventListener("pointercancel", onCancel);
    win.removeEventListener("keydown", onKey, true);
    pill.style.opacity = savedOpacity;
    editor.style.userSelect = savedSelect;
    ghost?.remove();
    ghost = null;
    indicator?.remove();
    indicator = null;
  };

  const onMove = (e: PointerEvent): void => {
    if (e.pointerId !== pointerId) return;
    if (!started) {
      if (Math.hypot(e.clientX - startX, e.clientY - startY) < DRAG_THRESHOLD_PX) return;
      started = true;
      pill.style.opacity = "0.4";
      editor.style.userSelect = "none";
      doc.getSelection()?.removeAllRanges();
      ghost = makeGhost(pill);
      doc.body.appendChild(ghost);
    }
    e.preventDefault();
    track(e.clientX, e.clientY);
  };

  const onUp = (e: PointerEvent): void => {
    if (e.pointerId !== pointerId) return;
    if (!started) {
      cleanUp();
      return;
    }
    let drop: Range | null = null;
    if (insideBox(editor, e.clientX, e.clientY)) {
      if (indicator) indicator.style.display = "none";
      drop = target ?? dropRangeAt(editor, e.clientX, e.clientY);
    }
    // Live ranges follow the indicator's and the pill's removal.
    cleanUp();
    if (!drop) return;
    pill.remove();
    drop.insertNode(pill);
    editor.normalize();
    editor.focus({ preventScroll: true });
    const selection = doc.getSelection();
    if (selection) {
      const caret = doc.createRange();
      caret.setStartAfter(pill);
      caret.collapse(true);
      selection.removeAllRanges();
      selection.addRange(caret);
    }
    onMoved();
  };

  const onCancel = (e: PointerEvent): void => {
    if (e.pointerId === pointerId) cleanUp();
  };

  const onKey = (e: KeyboardEvent): void => {
    if (!started || e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    cleanUp();
  };

  win.addEventListener("pointermove", onMove);
  win.addEventListener("pointerup", onUp);
  win.addEventListener("pointercancel", onCancel);
  win.addEventListener("keydown", onKey, true);
}
