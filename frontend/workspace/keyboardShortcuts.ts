// Key labels for tooltips and hints. (Minimal version: the shortcut framework extends this module.)

export function isMacPlatform(): boolean {
  if (typeof navigator === "undefined") return false;
  return /Mac|iPhone|iPad/.test(navigator.userAgent);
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
};
const OTHER_LABELS: Record<string, string> = { Mod: "Ctrl" };

/** The on-screen label of a combo text such as "Mod+Shift+Up". */
export function formatKeyCombo(combo: string): string {
  const mac = isMacPlatform();
  const labels = combo.split("+").map((part) => {
    if (part in ARROWS) return ARROWS[part];
    if (part === "Escape") return "Esc";
    return (mac ? MAC_LABELS[part] : OTHER_LABELS[part]) ?? part;
  });
  return labels.join(mac ? "" : "+");
}
