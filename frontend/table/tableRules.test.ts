import { describe, expect, it } from "vitest";
import { dropOrder, moveIdBy, rowKeyAction, selectAllState, tabStopId, type KeyState } from "./tableRules";

const key = (k: string, mods: Partial<KeyState> = {}): KeyState => ({
  key: k,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe("row keys", () => {
  it.each<[string, KeyState, ReturnType<typeof rowKeyAction>]>([
    ["Ctrl+Shift+Up", key("ArrowUp", { ctrlKey: true, shiftKey: true }), { kind: "move", delta: -1 }],
    ["Cmd+Shift+Down (any platform)", key("ArrowDown", { metaKey: true, shiftKey: true }), { kind: "move", delta: 1 }],
    ["Shift+Up", key("ArrowUp", { shiftKey: true }), { kind: "range", delta: -1 }],
    ["Down", key("ArrowDown"), { kind: "view", delta: 1 }],
    ["Ctrl+Up", key("ArrowUp", { ctrlKey: true }), null],
    ["Alt+Down", key("ArrowDown", { altKey: true }), null],
    ["Alt+Shift+Down", key("ArrowDown", { altKey: true, shiftKey: true }), null],
    ["Space", key(" "), { kind: "toggle" }],
    ["Enter", key("Enter"), { kind: "open" }],
    ["Shift+Enter", key("Enter", { shiftKey: true }), { kind: "open" }],
    ["Ctrl+Enter", key("Enter", { ctrlKey: true }), null],
    ["Home", key("Home"), { kind: "first" }],
    ["End", key("End"), { kind: "last" }],
    ["Left", key("ArrowLeft"), null],
    ["a", key("a"), null],
  ])("%s", (_name, e, expected) => {
    expect(rowKeyAction(e)).toEqual(expected);
  });
});

describe("moves and drops", () => {
  const ids = ["a", "b", "c", "d"];
  it.each([
    ["b", 1, ["a", "c", "b", "d"]],
    ["b", -1, ["b", "a", "c", "d"]],
    ["d", 1, null],
    ["a", -1, null],
    ["gone", 1, null],
  ])("moving %s by %i", (id, delta, expected) => {
    expect(moveIdBy(ids, id as string, delta as number)).toEqual(expected);
  });

  it.each([
    ["a", "c", ["b", "c", "a", "d"]],
    ["d", "b", ["a", "d", "b", "c"]],
    ["b", "b", null],
    ["b", null, null],
    ["gone", "b", null],
  ])("dropping %s on %s", (active, over, expected) => {
    expect(dropOrder(ids, active as string, over as string | null)).toEqual(expected);
  });
});

describe("tab stop and select-all", () => {
  it("the viewed file is the tab stop when visible, else the first visible row", () => {
    expect(tabStopId(["a", "b"], "b")).toBe("b");
    expect(tabStopId(["a", "b"], "z")).toBe("a");
    expect(tabStopId(["a", "b"], null)).toBe("a");
    expect(tabStopId([], null)).toBeNull();
  });

  it.each([
    [[], false],
    [["x"], false],
    [["a", "x"], "mixed"],
    [["a", "b", "x"], true],
  ])("checked %j of visible a, b", (checked, expected) => {
    expect(selectAllState(["a", "b"], new Set(checked as string[]))).toBe(expected);
  });
});
