// Key labels for tooltips and menu hints.

export function isMacPlatform(): boolean {
  return typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.userAgent);
}

const MAC_LABELS: Record<string, string> = {
  Mod: "⌘",
  Shift: "⇧",
  Alt: "⌥",
  Enter: "↵",
  Backspace: "⌫",
  Delete: "⌦",
  PageUp: "⇞",
  PageDown: "⇟",
};
const COMMON_LABELS: Record<string, string> = { Up: "↑", Down: "↓", Left: "←", Right: "→", Escape: "Esc" };

/** "Mod+Shift+Up" → "Ctrl+Shift+↑" (elsewhere) or "⌘⇧↑" (on a Mac). */
export function formatKeyCombo(combo: string): string {
  const mac = isMacPlatform();
  const labels = combo.split("+").map((part) => COMMON_LABELS[part] ?? (mac ? MAC_LABELS[part] : undefined) ?? (part === "Mod" ? "Ctrl" : part));
  return labels.join(mac ? "" : "+");
}
