// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderHook } from "@testing-library/react";
import {
  bindingComboText,
  dispatchKey,
  formatKeyCombo,
  isEditableTarget,
  isMacPlatform,
  isShortcutBlocked,
  matchesBinding,
  useKeyboardShortcuts,
  type KeyBinding,
  type KeyEventLike,
} from "./keyboardShortcuts";

const MAC_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15";
const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36 Edg/126.0";

function useUserAgent(ua: string) {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(ua);
}

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

function keyEvent(key: string, mods: Partial<Omit<KeyEventLike, "key">> = {}): KeyEventLike {
  return { key, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods };
}

const run = () => undefined;

describe("matchesBinding", () => {
  const cases: Array<[string, KeyEventLike, Omit<KeyBinding, "run">, boolean, boolean]> = [
    ["letter case is ignored", keyEvent("S"), { key: "s" }, false, true],
    ["different key", keyEvent("a"), { key: "s" }, false, false],
    ["Ctrl is Mod elsewhere", keyEvent("s", { ctrlKey: true }), { key: "s", mod: true }, false, true],
    ["Meta is not Mod elsewhere", keyEvent("s", { metaKey: true }), { key: "s", mod: true }, false, false],
    ["Meta is Mod on a Mac", keyEvent("s", { metaKey: true }), { key: "s", mod: true }, true, true],
    ["Ctrl is not Mod on a Mac", keyEvent("s", { ctrlKey: true }), { key: "s", mod: true }, true, false],
    ["Mod down but not wanted", keyEvent("s", { ctrlKey: true }), { key: "s" }, false, false],
    ["the other modifier must be up elsewhere", keyEvent("s", { ctrlKey: true, metaKey: true }), { key: "s", mod: true }, false, false],
    ["the other modifier must be up on a Mac", keyEvent("s", { ctrlKey: true, metaKey: true }), { key: "s", mod: true }, true, false],
    ["Ctrl alone on a Mac blocks a plain key", keyEvent("j", { ctrlKey: true }), { key: "j" }, true, false],
    ["Shift must match when wanted", keyEvent("ArrowUp", { shiftKey: true }), { key: "ArrowUp", shift: true }, false, true],
    ["Shift must be up when not wanted", keyEvent("ArrowUp", { shiftKey: true }), { key: "ArrowUp" }, false, false],
    ["Shift wanted but up", keyEvent("ArrowUp"), { key: "ArrowUp", shift: true }, false, false],
    ["Alt must match", keyEvent("r", { altKey: true }), { key: "r", alt: true }, false, true],
    ["Alt must be up when not wanted", keyEvent("r", { altKey: true }), { key: "r" }, false, false],
    ["a shifted character with shift wanted", keyEvent("?", { shiftKey: true }), { key: "?", shift: true }, false, true],
    ["function keys", keyEvent("F1"), { key: "f1" }, false, true],
  ];
  it.each(cases)("%s", (_name, event, binding, mac, expected) => {
    expect(matchesBinding(event, { ...binding, run }, mac)).toBe(expected);
  });
});

describe("bindingComboText", () => {
  const cases: Array<[Omit<KeyBinding, "run">, string]> = [
    [{ key: "ArrowUp", mod: true, shift: true }, "Mod+Shift+Up"],
    [{ key: "ArrowDown" }, "Down"],
    [{ key: "ArrowLeft", alt: true }, "Alt+Left"],
    [{ key: "ArrowRight" }, "Right"],
    [{ key: " " }, "Space"],
    [{ key: "s", mod: true, shift: true, alt: true }, "Mod+Shift+Alt+S"],
    [{ key: "?" }, "?"],
    [{ key: "PageDown" }, "PageDown"],
    [{ key: "Escape" }, "Escape"],
    [{ key: "Enter", mod: true, display: "Mod+Enter / Enter" }, "Mod+Enter / Enter"],
  ];
  it.each(cases)("%j gives %s", (binding, expected) => {
    expect(bindingComboText({ ...binding, run })).toBe(expected);
  });
});

describe("formatKeyCombo", () => {
  const cases: Array<[string, string, string]> = [
    ["Mod+Shift+Up", "Ctrl+Shift+↑", "⌘⇧↑"],
    ["Mod+Shift+S", "Ctrl+Shift+S", "⌘⇧S"],
    ["Alt+Left", "Alt+←", "⌥←"],
    ["Mod+Enter", "Ctrl+Enter", "⌘↵"],
    ["Backspace", "Backspace", "⌫"],
    ["Delete", "Delete", "⌦"],
    ["Down", "↓", "↓"],
    ["Right", "→", "→"],
    ["PageUp", "PageUp", "⇞"],
    ["PageDown", "PageDown", "⇟"],
    ["Escape", "Esc", "Esc"],
    ["Space", "Space", "Space"],
    ["F1", "F1", "F1"],
  ];
  it.each(cases)("%s: %s elsewhere, %s on a Mac", (combo, elsewhere, mac) => {
    useUserAgent(WINDOWS_UA);
    expect(formatKeyCombo(combo)).toBe(elsewhere);
    useUserAgent(MAC_UA);
    expect(formatKeyCombo(combo)).toBe(mac);
  });
});

describe("isMacPlatform", () => {
  it.each([
    [MAC_UA, true],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", true],
    ["Mozilla/5.0 (iPad; CPU OS 17_0)", true],
    [WINDOWS_UA, false],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15", false],
  ])("%s → %s", (ua, expected) => {
    useUserAgent(ua);
    expect(isMacPlatform()).toBe(expected);
  });
});

function element(html: string, selector = "[data-t]"): Element {
  document.body.innerHTML = html;
  return document.querySelector(selector)!;
}

describe("isEditableTarget", () => {
  it.each([
    ['<input data-t type="text">', true],
    ["<textarea data-t></textarea>", true],
    ["<select data-t></select>", true],
    ['<div data-t contenteditable="true"></div>', true],
    ['<div data-t contenteditable=""></div>', true],
    ['<div contenteditable="true"><span data-t>x</span></div>', true],
    ['<div data-t contenteditable="false"></div>', false],
    ["<button data-t>x</button>", false],
    ["<div data-t></div>", false],
  ])("%s → %s", (html, expected) => {
    expect(isEditableTarget(element(html))).toBe(expected);
  });

  it("is false for anything that is not an element", () => {
    expect(isEditableTarget(null)).toBe(false);
    expect(isEditableTarget(document)).toBe(false);
    expect(isEditableTarget(window)).toBe(false);
  });
});

describe("isShortcutBlocked", () => {
  it.each([
    ["<div><button data-t>x</button></div>", false],
    ['<div role="menu"><div role="menuitem" data-t>x</div></div>', true],
    ['<div role="listbox"><div role="option" data-t>x</div></div>', true],
    ['<div role="toolbar"><button data-t>x</button></div>', false],
    ['<button data-t>x</button><div role="dialog"></div>', true],
    ['<button data-t>x</button><div role="alertdialog"></div>', true],
  ])("%s → %s", (html, expected) => {
    expect(isShortcutBlocked(element(html))).toBe(expected);
  });
});

describe("dispatchKey", () => {
  function press(key: string, init: KeyboardEventInit = {}, target: Element = document.body) {
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
    Object.defineProperty(event, "target", { value: target });
    return event;
  }

  it("runs the first fitting binding and prevents the key's default", () => {
    const calls: string[] = [];
    const bindings: KeyBinding[] = [
      { key: "a", run: () => void calls.push("a") },
      { key: "j", run: () => void calls.push("first j") },
      { key: "j", run: () => void calls.push("second j") },
    ];
    const event = press("j");
    expect(dispatchKey(event, bindings, false)).toBe(true);
    expect(calls).toEqual(["first j"]);
    expect(event.defaultPrevented).toBe(true);
  });

  it("goes on past a binding whose run answers false, and past one whose condition fails", () => {
    const calls: string[] = [];
    const bindings: KeyBinding[] = [
      { key: "j", when: () => false, run: () => void calls.push("hidden") },
      { key: "j", run: () => (calls.push("declined"), false) },
      { key: "j", run: () => void calls.push("taken") },
    ];
    expect(dispatchKey(press("j"), bindings, false)).toBe(true);
    expect(calls).toEqual(["declined", "taken"]);
  });

  it("leaves the event alone when no binding takes it", () => {
    const event = press("j");
    expect(dispatchKey(event, [{ key: "j", run: () => false }], false)).toBe(false);
    expect(event.defaultPrevented).toBe(false);
  });

  it("skips bindings without allowInEditable while typing", () => {
    const input = element("<input data-t>");
    const calls: string[] = [];
    const bindings: KeyBinding[] = [
      { key: "Enter", mod: true, run: () => void calls.push("plain") },
      { key: "Enter", mod: true, allowInEditable: true, run: () => void calls.push("editable") },
    ];
    expect(dispatchKey(press("Enter", { ctrlKey: true }, input), bindings, false)).toBe(true);
    expect(calls).toEqual(["editable"]);
  });

  it.each([
    ["an already prevented default", () => {
      const event = press("j");
      event.preventDefault();
      return event;
    }],
    ["an input-method composition", () => press("j", { isComposing: true })],
    ["an open dialog", () => {
      element('<button data-t>x</button><div role="dialog"></div>');
      return press("j");
    }],
    ["a focused menu", () => press("j", {}, element('<div role="menu"><div role="menuitem" data-t>x</div></div>'))],
  ])("ignores the key during %s", (_name, make) => {
    const runBinding = vi.fn();
    expect(dispatchKey(make(), [{ key: "j", run: runBinding }], false)).toBe(false);
    expect(runBinding).not.toHaveBeenCalled();
  });

  it("uses the platform's command modifier", () => {
    const runBinding = vi.fn();
    const bindings: KeyBinding[] = [{ key: "s", mod: true, run: runBinding }];
    expect(dispatchKey(press("s", { ctrlKey: true }), bindings, true)).toBe(false);
    expect(dispatchKey(press("s", { metaKey: true }), bindings, true)).toBe(true);
    expect(runBinding).toHaveBeenCalledTimes(1);
  });
});

describe("useKeyboardShortcuts", () => {
  it("runs before the focused element's handlers, reads the newest list and goes away at unmount", () => {
    const button = element("<button data-t>x</button>") as HTMLButtonElement;
    const seen: string[] = [];
    button.addEventListener("keydown", (e) => seen.push(`button saw prevented=${e.defaultPrevented}`));
    const { rerender, unmount } = renderHook(({ bindings }) => useKeyboardShortcuts(bindings), {
      initialProps: { bindings: [{ key: "j", run: () => void seen.push("old list") }] as KeyBinding[] },
    });
    rerender({ bindings: [{ key: "j", run: () => void seen.push("new list") }] });
    button.dispatchEvent(new KeyboardEvent("keydown", { key: "j", bubbles: true, cancelable: true }));
    expect(seen).toEqual(["new list", "button saw prevented=true"]);
    unmount();
    seen.length = 0;
    button.dispatchEvent(new KeyboardEvent("keydown", { key: "j", bubbles: true, cancelable: true }));
    expect(seen).toEqual(["button saw prevented=false"]);
  });
});
