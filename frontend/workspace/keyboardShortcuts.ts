// Temporary minimal shortcut framework; the shell's full version replaces it.

import { useEffect, useRef } from "react";

export interface KeyBinding {
  key: string;
  mod?: boolean;
  shift?: boolean;
  alt?: boolean;
  allowInEditable?: boolean;
  when?: () => boolean;
  group?: string;
  description?: string;
  display?: string;
  run: (event: KeyboardEvent) => boolean | void;
}

export function isMacPlatform(): boolean {
  const ua = typeof navigator === "undefined" ? "" : navigator.userAgent;
  return /Mac|iPhone|iPad/.test(ua);
}

export function isEditableTarget(target: EventTarget | null): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return false;
  const tag = target.tagName;
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") return true;
  if ((target as HTMLElement).isContentEditable) return true;
  return !!target.closest('[contenteditable="true"]');
}

export function isShortcutBlocked(target: EventTarget | null): boolean {
  if (typeof document !== "undefined" && document.querySelector('[role="dialog"], [role="alertdialog"]')) return true;
  return target instanceof Element && !!target.closest('[role="menu"], [role="listbox"], [role="dialog"], [role="alertdialog"]');
}

type KeyEventLike = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

export function matchesBinding(event: KeyEventLike, binding: KeyBinding, mac: boolean): boolean {
  if (event.key.toLowerCase() !== binding.key.toLowerCase()) return false;
  const command = mac ? event.metaKey : event.ctrlKey;
  const other = mac ? event.ctrlKey : event.metaKey;
  return command === !!binding.mod && !other && event.shiftKey === !!binding.shift && event.altKey === !!binding.alt;
}

const KEY_NAMES: Record<string, string> = { ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right", " ": "Space" };

export function bindingComboText(binding: KeyBinding): string {
  if (binding.display) return binding.display;
  const parts: string[] = [];
  if (binding.mod) parts.push("Mod");
  if (binding.shift) parts.push("Shift");
  if (binding.alt) parts.push("Alt");
  const name = KEY_NAMES[binding.key] ?? (binding.key.length === 1 ? binding.key.toUpperCase() : binding.key);
  parts.push(name);
  return parts.join("+");
}

const MAC_LABELS: Record<string, string> = {
  Mod: "⌘", Shift: "⇧", Alt: "⌥", Enter: "↵", Backspace: "⌫", Delete: "⌦", PageUp: "⇞", PageDown: "⇟",
};
const ARROWS: Record<string, string> = { Up: "↑", Down: "↓", Left: "←", Right: "→", Escape: "Esc" };

export function formatKeyCombo(combo: string): string {
  const mac = isMacPlatform();
  const parts = combo.split("+").map((p) => ARROWS[p] ?? (mac ? MAC_LABELS[p] ?? p : p === "Mod" ? "Ctrl" : p));
  return parts.join(mac ? "" : "+");
}

export function useKeyboardShortcuts(bindings: readonly KeyBinding[]): void {
  const latest = useRef(bindings);
  latest.current = bindings;
  useEffect(() => {
    const mac = isMacPlatform();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing || isShortcutBlocked(event.target)) return;
      const editable = isEditableTarget(event.target);
      for (const b of latest.current) {
        if (!matchesBinding(event, b, mac)) continue;
        if (editable && !b.allowInEditable) continue;
        if (b.when && !b.when()) continue;
        if (b.run(event) === false) continue;
        event.preventDefault();
        return;
      }
    };
    document.addEventListener("keydown", onKeyDown, true);
    return () => document.removeEventListener("keydown", onKeyDown, true);
  }, []);
}
