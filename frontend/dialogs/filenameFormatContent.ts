// The filename-format editor's content: a row of text runs and token pills.
// Pills are built from DOM text only, never from parsed markup, so a stored
// template can never inject elements.

import { FILENAME_TOKENS } from "../workflow/filenameTemplate";

export type TemplatePiece = { kind: "text"; text: string } | { kind: "token"; token: string };

const TOKEN_SPLIT = /(\{prefix\}|\{sheet_number\}|\{sheet_title\}|\{original\})/;

/** The template cut at each of the four tokens; empty text pieces are dropped. */
export function splitTemplate(value: string): TemplatePiece[] {
  return value
    .split(TOKEN_SPLIT)
    .filter((piece) => piece !== "")
    .map((piece): TemplatePiece => (FILENAME_TOKENS.some((t) => t.token === piece) ? { kind: "token", token: piece } : { kind: "text", text: piece }));
}

/** Runs of two or more blanks become one. */
export function collapseBlanks(text: string): string {
  return text.replace(/ {2,}/g, " ");
}

/** Pasted text on one line: each run of line breaks becomes one blank. */
export function pastedText(text: string): string {
  return text.replace(/[\r\n]+/g, " ");
}

export function tokenLabel(token: string): string {
  return FILENAME_TOKENS.find((t) => t.token === token)?.label ?? token;
}

export const REMOVE_LABEL = "Remove";
const SVG = "http://www.w3.org/2000/svg";

export interface PillClasses {
  pill: string;
  label: string;
  remove: string;
}

export function isPill(node: Node | null | undefined): node is HTMLElement {
  return !!node && node.nodeType === Node.ELEMENT_NODE && (node as HTMLElement).hasAttribute("data-token");
}

export function isDropIndicator(node: Node | null | undefined): node is HTMLElement {
  return !!node && node.nodeType === Node.ELEMENT_NODE && (node as HTMLElement).hasAttribute("data-drop-indicator");
}

export function makePill(doc: Document, token: string, classes: PillClasses): HTMLElement {
  const pill = doc.createElement("span");
  pill.contentEditable = "false";
  pill.setAttribute("data-token", token);
  pill.className = classes.pill;
  const label = doc.createElement("span");
  label.className = classes.label;
  label.textContent = tokenLabel(token);
  const remove = doc.createElement("button");
  remove.type = "button";
  remove.tabIndex = -1;
  remove.className = classes.remove;
  remove.setAttribute("data-remove", "");
  remove.setAttribute("aria-label", REMOVE_LABEL);
  remove.title = REMOVE_LABEL;
  const cross = doc.createElementNS(SVG, "svg");
  cross.setAttribute("width", "8");
  cross.setAttribute("height", "8");
  cross.setAttribute("viewBox", "0 0 8 8");
  cross.setAttribute("aria-hidden", "true");
  const path = doc.createElementNS(SVG, "path");
  path.setAttribute("d", "M1 1 7 7M7 1 1 7");
  path.setAttribute("stroke", "currentColor");
  path.setAttribute("stroke-width", "1.5");
  path.setAttribute("stroke-linecap", "round");
  cross.appendChild(path);
  remove.appendChild(cross);
  pill.append(label, remove);
  return pill;
}

/** Empties the editor and fills it from the template. */
export function buildContent(editor: HTMLElement, value: string, classes: PillClasses): void {
  const doc = editor.ownerDocument;
  editor.replaceChildren(
    ...splitTemplate(value).map((piece) =>
      piece.kind === "token" ? makePill(doc, piece.token, classes) : doc.createTextNode(piece.text),
    ),
  );
}

/** The template the content spells: text runs as their text, pills as their token, blanks collapsed. */
export function readTemplate(editor: HTMLElement): string {
  let out = "";
  editor.childNodes.forEach((node) => {
    if (isDropIndicator(node)) return;
    if (isPill(node)) out += node.getAttribute("data-token") ?? "";
    else if (node.nodeName !== "BR") out += node.textContent ?? "";
  });
  return collapseBlanks(out);
}

/** Index of a direct child of the editor. */
export function childIndex(editor: HTMLElement, child: Node): number {
  return Array.prototype.indexOf.call(editor.childNodes, child);
}

/** Focuses the editor and puts a collapsed caret between its children at index. */
export function placeCaret(editor: HTMLElement, index: number): void {
  editor.focus({ preventScroll: true });
  const selection = editor.ownerDocument.getSelection();
  if (!selection) return;
  const range = editor.ownerDocument.createRange();
  range.setStart(editor, Math.min(index, editor.childNodes.length));
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
}

/** The pill a Backspace (before) or Delete (after) at the collapsed caret would remove, if any. */
export function pillAtCaret(editor: HTMLElement, selection: Selection | null, direction: "before" | "after"): HTMLElement | null {
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return null;
  const node = selection.anchorNode;
  const offset = selection.anchorOffset;
  if (!node || !editor.contains(node)) return null;
  let candidate: Node | null = null;
  if (node === editor) {
    candidate = direction === "before" ? editor.childNodes[offset - 1] ?? null : editor.childNodes[offset] ?? null;
  } else if (node.nodeType === Node.TEXT_NODE && node.parentNode === editor) {
    const length = (node as Text).length;
    if (direction === "before" && offset === 0) candidate = node.previousSibling;
    if (direction === "after" && offset === length) candidate = node.nextSibling;
  }
  return isPill(candidate) ? candidate : null;
}
