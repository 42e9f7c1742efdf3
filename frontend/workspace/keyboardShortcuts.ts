// The workspace's key bindings: one ordered list, one capture-phase listener on
// the document, and the labels shown for key combos in tooltips, menus and the
// shortcuts dialog.
import { useEffect, useRef } from "react";

export interface KeyBinding {
  /** Compared with the event's `key`, ignoring letter case ("ArrowUp", "s", "?", "F1"). */
  key: string;
  /** Command on a Mac, Ctrl elsewhere; the other of the two must always be up. */
  mod?: boolean;
  shift?: boolean;
  alt?: boolean;
  /** Also fires while the focus is in an editable element. */
  allowInEditable?: boolean;
  /** The binding is considered only while this returns true. */
  when?: () => boolean;
  /** Group in the shortcuts dialog; "Global" when absent. */
  group?: string;
  /** Text in the shortcuts dialog; a binding without one is not listed. */
  description?: string;
  /** Combo text shown in the dialog instead of the derived one. */
  display?: string;
  /** Returning exactly false means the key was not taken and the search goes on. */
  run: (event: KeyboardEvent) => unknown;
}

/** The modifier and key fields of a key event that `matchesBinding` reads. */
export type KeyEventLike = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

function userAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent;
}

export function isMacPlatform(): boolean {
  const ua = userAgent();
  return ua.includes("Mac") || ua.includes("iPhone") || ua.includes("iPad");
}

function isElement(value: unknown): value is Element {
  return typeof Element !== "undefined" && value instanceof Element;
}

export function isEditableTarget(target: EventTarget | null): boolean {
  if (!isElement(target)) return false;
  const tag = target.tagName;
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") return true;
  if ((target as HTMLElement).isContentEditable === true) return true;
  const own = target.getAttribute("contenteditable");
  if (own !== null && own !== "false") return true;
  return target.closest('[contenteditable="true"]') !== null;
}

const BLOCKING_ANCESTORS = '[role="menu"], [role="listbox"], [role="dialog"], [role="alertdialog"]';

export function isShortcutBlocked(target: EventTarget | null): boolean {
  if (typeof document !== "undefined" && document.querySelector('[role="dialog"], [role="alertdialog"]')) return true;
  return isElement(target) && target.closest(BLOCKING_ANCESTORS) !== null;
}

export function matchesBinding(event: KeyEventLike, binding: KeyBinding, mac: boolean): boolean {
  if (event.key.toLowerCase() !== binding.key.toLowerCase()) return false;
  const command = mac ? event.metaKey : event.ctrlKey;
  const other = mac ? event.ctrlKey : event.metaKey;
  if (command !== !!binding.mod || other) return false;
  return event.shiftKey === !!binding.shift && event.altKey === !!binding.alt;
}

/**
 * Runs the first binding that takes the key; true when one did. The event's
 * default is then prevented; propagation is left alone.
 */
export function dispatchKey(event: KeyboardEvent, bindings: readonly KeyBinding[], mac: boolean): boolean {
  if (event.defaultPrevented || event.isComposing || isShortcutBlocked(event.target)) return false;
  const editable = isEditableTarget(event.target);
  for (const binding of bindings) {
    if (!matchesBinding(event, binding, mac)) continue;
    if (editable && !binding.allowInEditable) continue;
    if (binding.when && !binding.when()) continue;
    if (binding.run(event) === false) continue;
    event.preventDefault();
    return true;
  }
  return false;
}

/** One document-level key listener (capture phase) for as long as the caller is mounted. */
export function useKeyboardShortcuts(bindings: readonly KeyBinding[]): void {
  const latest = useRef(bindings);
  latest.current = bindings;
  useEffect(() => {
    const mac = isMacPlatform();
    const onKeyDown = (event: KeyboardEvent) => {
      dispatchKey(event, latest.current, mac);
    };
    document.addEventListener("keydown", onKeyDown, true);
    return () => document.removeEventListener("keydown", onKeyDown, true);
  }, []);
}

const KEY_NAMES: Record<string, string> = { ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right", " ": "Space" };

function keyName(key: string): string {
  const named = KEY_NAMES[key];
  if (named) return named;
  return [...key].length === 1 ? key.toUpperCase() : key;
}

/** "Mod+Shift+Up" and the like: the binding's `display`, or the text derived from its fields. */
export function bindingComboText(binding: KeyBinding): string {
  if (binding.display) return binding.display;
  const parts: string[] = [];
  if (binding.mod) parts.push("Mod");
  if (binding.shift) parts.push("Shift");
  if (binding.alt) parts.push("Alt");
  parts.push(keyName(binding.key));
  return parts.join("+");
}

const ARROWS: Record<string, string> = { Up: "↑", Down: "↓", Left: "←", Right: "→" };
const MAC_LABELS: Record<string, string> = {
  Mod: "⌘",
  Shift: "⇧",
  Alt: "⌥",
  Enter: "↵",
  Backspace: "⌫",
  Delete: "⌦",
  PageUp: "⇞",
  PageDown: "⇟",
  Escape: "Esc",
  ...ARROWS,
};
const OTHER_LABELS: Record<string, string> = { Mod: "Ctrl", Escape: "Esc", ...ARROWS };

/** The on-screen label of a combo text: "Ctrl+Shift+↑" elsewhere, "⌘⇧↑" on a Mac. */
export function formatKeyCombo(combo: string): string {
  const mac = isMacPlatform();
  const labels = mac ? MAC_LABELS : OTHER_LABELS;
  return combo
    .split("+")
    .map((part) => (Object.hasOwn(labels, part) ? labels[part] : part))
    .join(mac ? "" : "+");
}
