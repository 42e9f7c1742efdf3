// What the shortcuts dialog lists: the described bindings by group, the table's
// own keys, and the group order.
import { bindingComboText, type KeyBinding } from "./keyboardShortcuts";

export interface ShortcutRow {
  combos: string[];
  text: string;
}

export interface ShortcutGroup {
  name: string;
  rows: ShortcutRow[];
}

export const shortcutGroupOrder = ["Review loop", "Table", "Viewer", "Global"] as const;

/** Keys the file table handles itself; they are not bindings of the page's list. */
export const tableShortcutRows: readonly ShortcutRow[] = [
  { combos: ["Space"], text: "Check / uncheck the focused row" },
  { combos: ["Enter"], text: "View the focused row" },
  { combos: ["Shift+Up", "Shift+Down"], text: "Extend the checked range" },
  { combos: ["Home", "End"], text: "First / last row" },
  { combos: ["Mod+Shift+Up", "Mod+Shift+Down"], text: "Move the row up / down" },
];

export function shortcutGroups(bindings: readonly KeyBinding[]): ShortcutGroup[] {
  const byName = new Map<string, ShortcutRow[]>();
  const rowsOf = (name: string) => {
    let rows = byName.get(name);
    if (!rows) byName.set(name, (rows = []));
    return rows;
  };
  for (const binding of bindings) {
    if (!binding.description) continue;
    rowsOf(binding.group ?? "Global").push({ combos: [bindingComboText(binding)], text: binding.description });
  }
  rowsOf("Table").push(...tableShortcutRows.map((row) => ({ combos: [...row.combos], text: row.text })));
  const fixed: readonly string[] = shortcutGroupOrder;
  const names = [...fixed.filter((name) => byName.has(name)), ...[...byName.keys()].filter((name) => !fixed.includes(name))];
  return names.map((name) => ({ name, rows: byName.get(name)! })).filter((group) => group.rows.length > 0);
}
