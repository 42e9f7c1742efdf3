// Keys and pointer clicks as real X events (xdotool's XTEST), the way a person's
// keyboard and mouse reach the host: through the X server, GTK's input handling
// and WebKit's event queue, not WebDriver's injected events. Runs against the X
// display in DISPLAY (scripts/e2e.sh gives each test file an Xvfb of its own).
//
//   await xTyping(windowId, ["M-201", { press: { mods: [], key: "Tab" } }, "MECHANICAL PLAN"], { delayMs: 60 });
//   await xClick(x, y, { count: 2, delayMs: 80 });   // screen coordinates

import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);

const X_MODIFIERS = { Control: "ctrl", Shift: "shift", Alt: "alt", Meta: "super" };
const X_KEYS = {
  Enter: "Return", Escape: "Escape", Esc: "Escape", Tab: "Tab", Backspace: "BackSpace", Delete: "Delete",
  ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right", Home: "Home", End: "End",
  PageUp: "Prior", PageDown: "Next", Space: "space", Insert: "Insert",
};

/** The X key name of a parsed combo ({mods: ["Control"], key: "Enter"} is "ctrl+Return"). */
export function xKeyName({ mods, key }) {
  const name = X_KEYS[key] ?? (/^F\d+$/.test(key) ? key : key.length === 1 ? charKeysym(key) : null);
  if (name === null) throw new Error(`no X key for ${key}`);
  return [...mods.map((m) => X_MODIFIERS[m]), name].join("+");
}

// Keysyms of the typed characters that are not their own name.
const CHAR_KEYSYMS = {
  " ": "space", "-": "minus", ".": "period", ",": "comma", "_": "underscore", "/": "slash", "&": "ampersand",
  "(": "parenleft", ")": "parenright", "'": "apostrophe", ":": "colon", "#": "numbersign", "+": "plus",
};

/** The keysym that types one character. */
export function charKeysym(char) {
  if (/^[A-Za-z0-9]$/.test(char)) return char;
  const name = CHAR_KEYSYMS[char];
  if (!name) throw new Error(`no keysym for ${JSON.stringify(char)}`);
  return name;
}

/**
 * The xdotool arguments that type `steps` (text, or {press: a parsed combo}) as one stream,
 * `delayMs` from key to key. Each key goes down and up at once (`key`, not `type`, which
 * holds it for half the delay), so that a busy machine stalling xdotool between the two
 * never makes the X server repeat it.
 */
export function xTypingArgs(steps, delayMs) {
  const keys = steps.flatMap((step) => (typeof step === "string" ? [...step].map(charKeysym) : [xKeyName(step.press)]));
  return ["key", "--delay", String(delayMs), ...keys];
}

/** Gives the window the keyboard focus, then sends `steps`; resolves when every key is sent. */
export async function xTyping(windowId, steps, { delayMs = 60 } = {}) {
  await run("xdotool", ["windowfocus", "--sync", String(windowId)]);
  await run("xdotool", xTypingArgs(steps, delayMs), { timeout: 120_000 });
}

/** Moves the pointer to (x, y) on the screen and presses button 1 `count` times, `delayMs` apart. */
export async function xClick(x, y, { count = 1, delayMs = 80 } = {}) {
  await run("xdotool", ["mousemove", "--sync", String(Math.round(x)), String(Math.round(y)), "click", "--repeat", String(count), "--delay", String(delayMs), "1"]);
}
