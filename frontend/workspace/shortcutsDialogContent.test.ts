import { describe, expect, it } from "vitest";
import type { KeyBinding } from "./keyboardShortcuts";
import { shortcutGroups, tableShortcutRows } from "./shortcutsDialogContent";

const run = () => undefined;

describe("shortcutGroups", () => {
  it("groups described bindings in list order, fixed groups first, then others as they appear", () => {
    const bindings: KeyBinding[] = [
      { key: "?", shift: true, description: "Show shortcuts", run },
      { key: "z", group: "Extras", description: "Something else", run },
      { key: "+", group: "Viewer", description: "Zoom in", run },
      { key: "Enter", mod: true, allowInEditable: true, group: "Review loop", description: "Accept and next", run },
      { key: "j", group: "Review loop", run },
      { key: "ArrowDown", group: "Review loop", description: "Next file", display: "J / Down", run },
      { key: "y", group: "Another", description: "Last group", run },
    ];
    const groups = shortcutGroups(bindings);
    expect(groups.map((g) => g.name)).toEqual(["Review loop", "Table", "Viewer", "Global", "Extras", "Another"]);
    expect(groups[0].rows).toEqual([
      { combos: ["Mod+Enter"], text: "Accept and next" },
      { combos: ["J / Down"], text: "Next file" },
    ]);
    expect(groups[3].rows).toEqual([{ combos: ["Shift+?"], text: "Show shortcuts" }]);
  });

  it("always has the table's own keys after any table bindings, and leaves out empty groups", () => {
    const groups = shortcutGroups([
      { key: "a", mod: true, group: "Table", description: "Check all", run },
      { key: "x", description: undefined, group: "Viewer", run },
    ]);
    expect(groups.map((g) => g.name)).toEqual(["Table"]);
    expect(groups[0].rows.map((r) => r.text)).toEqual(["Check all", ...tableShortcutRows.map((r) => r.text)]);
    expect(shortcutGroups([])[0].rows.map((r) => r.combos)).toEqual([
      ["Space"],
      ["Enter"],
      ["Shift+Up", "Shift+Down"],
      ["Home", "End"],
      ["Mod+Shift+Up", "Mod+Shift+Down"],
    ]);
  });
});
