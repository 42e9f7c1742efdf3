/**
 * True where the browser's own context menu may open: text fields, drop-down
 * lists and content-editable elements. Everywhere else the page suppresses it
 * (its own menus are opened by their own handlers). No target: left alone.
 */
export function allowsBrowserContextMenu(target: EventTarget | null): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return true;
  if ((target as HTMLElement).isContentEditable === true) return true;
  const editingHost = target.closest("[contenteditable]");
  if (editingHost && editingHost.getAttribute("contenteditable") !== "false") return true;
  return target.closest("input, textarea, select") !== null;
}
