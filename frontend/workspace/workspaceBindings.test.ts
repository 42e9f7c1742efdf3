// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { isEditableTarget, matchesBinding, type KeyBinding } from "./keyboardShortcuts";
import { buildWorkspaceBindings, type WorkspaceBindingContext } from "./workspaceBindings";

function context(patch: Partial<WorkspaceBindingContext> = {}) {
  const viewer = {
    zoomIn: vi.fn(), zoomOut: vi.fn(), fitPage: vi.fn(), fitWidth: vi.fn(), actualSize: vi.fn(), toggleMarquee: vi.fn(),
    rotateCW: vi.fn(), rotateCCW: vi.fn(), pageNext: vi.fn(), pagePrev: vi.fn(), panBy: vi.fn(), viewportHasFocus: vi.fn(() => false),
  };
  const panel = { populateFromLine: vi.fn(), armField: vi.fn(), disarmCapture: vi.fn(), restoreFieldFocus: vi.fn(), prepareAdvance: vi.fn(), saveEdits: vi.fn(), discardEdits: vi.fn() };
  const c: WorkspaceBindingContext = {
    mac: false,
    fileIds: ["a", "b", "c"],
    filteredIds: ["a", "c"],
    selectedId: "b",
    viewed: { auto_fields: ["sheet_number"], metadata: { sheet_number: "A-1" } },
    checkedCount: 0,
    captureArmed: false,
    isRenaming: false,
    autoRename: false,
    viewer: () => viewer,
    panel: () => panel,
    acceptAndNext: vi.fn(),
    flushAndAdvance: vi.fn(),
    clearReviewFields: vi.fn(),
    renameTargets: vi.fn(),
    addFiles: vi.fn(),
    toggleAllChecked: vi.fn(),
    selectFile: vi.fn(),
    removeTargets: vi.fn(),
    openShortcuts: vi.fn(),
    clearChecks: vi.fn(),
    viewNone: vi.fn(),
    ...patch,
  };
  return { c, viewer, panel };
}

/** Dispatches as the shortcut framework does; answers whether a binding took the key. */
function press(bindings: KeyBinding[], combo: string, target: Element = document.body): boolean {
  const parts = combo.split("+");
  const key = combo.endsWith("++") ? "+" : parts.pop()!;
  const event = new KeyboardEvent("keydown", {
    key,
    ctrlKey: parts.includes("Mod"),
    shiftKey: parts.includes("Shift"),
    altKey: parts.includes("Alt"),
    metaKey: parts.includes("Meta"),
    bubbles: true,
  });
  Object.defineProperty(event, "target", { value: target });
  const editable = isEditableTarget(target);
  for (const b of bindings) {
    if (!matchesBinding(event, b, false)) continue;
    if (editable && !b.allowInEditable) continue;
    if (b.when && !b.when()) continue;
    if (b.run(event) === false) continue;
    return true;
  }
  return false;
}

function element(html: string, selector: string): HTMLElement {
  document.body.innerHTML = html;
  return document.querySelector(selector) as HTMLElement;
}

describe("the dialog's listing", () => {
  it("groups the described bindings in order", () => {
    const { c } = context();
    const listed = buildWorkspaceBindings(c).filter((b) => b.description);
    const byGroup = (g: string) => listed.filter((b) => (b.group ?? "Global") === g).map((b) => b.display ?? b.key);
    expect(byGroup("Review loop")).toEqual(["Enter", "ArrowUp", "ArrowDown", "Backspace"]);
    expect(byGroup("Table")).toEqual(["Up", "Down", "Delete"]);
    expect(byGroup("Viewer")).toEqual(["Mod+=", "Mod+-", "Mod+0", "Mod+1", "Mod+2", "Z", "C", "R", "Shift+R", "PageDown", "PageUp", "Arrow keys"]);
    expect(byGroup("Global")).toEqual(["s", "s", "o", "a", "?", "Escape"]);
  });

  it("shows Backspace for removal on a Mac", () => {
    const { c } = context({ mac: true });
    expect(buildWorkspaceBindings(c).find((b) => b.key === "Delete")?.display).toBe("Backspace");
  });
});

describe("review loop keys", () => {
  it.each([
    { name: "accepts a file with auto fields", viewed: { auto_fields: ["sheet_number"], metadata: {} }, accept: 1, advance: 0, handled: true },
    { name: "moves on from a reviewed file", viewed: { auto_fields: [], metadata: {} }, accept: 0, advance: 1, handled: true },
    { name: "is left alone with no file viewed", viewed: null, accept: 0, advance: 0, handled: false },
  ])("Mod+Enter $name", ({ viewed, accept, advance, handled }) => {
    const { c } = context({ viewed });
    const field = element('<div data-capture-panel><input id="f"></div>', "#f");
    expect(press(buildWorkspaceBindings(c), "Mod+Enter", field)).toBe(handled);
    expect(c.acceptAndNext).toHaveBeenCalledTimes(accept);
    expect(c.flushAndAdvance).toHaveBeenCalledTimes(advance);
  });

  it("Mod+Backspace clears in the sidebar but leaves the filter box to delete", () => {
    const { c } = context();
    const b = buildWorkspaceBindings(c);
    expect(press(b, "Mod+Backspace", element('<input aria-label="Filter files">', "input"))).toBe(false);
    expect(press(b, "Mod+Backspace", element('<div data-capture-panel><input></div>', "input"))).toBe(true);
    expect(c.clearReviewFields).toHaveBeenCalledTimes(1);
    const blank = context({ viewed: { auto_fields: [], metadata: { sheet_number: "  " } } });
    expect(press(buildWorkspaceBindings(blank.c), "Mod+Backspace")).toBe(false);
  });

  it("Alt+Left and Alt+Right move through the files while typing", () => {
    const { c } = context();
    const b = buildWorkspaceBindings(c);
    const input = element("<input>", "input");
    press(b, "Alt+ArrowLeft", input);
    press(b, "Alt+ArrowRight", input);
    expect(c.flushAndAdvance).toHaveBeenNthCalledWith(1, "prev");
    expect(c.flushAndAdvance).toHaveBeenNthCalledWith(2, "next");
  });
});

describe("rename keys", () => {
  it.each([
    { name: "renames the selection", p: {}, combo: "Mod+s", call: "selection" },
    { name: "renames all with Shift", p: {}, combo: "Mod+Shift+s", call: "all" },
    { name: "does nothing but takes the key with Auto Rename on", p: { autoRename: true }, combo: "Mod+s", call: null },
    { name: "does nothing but takes the key while renaming", p: { isRenaming: true }, combo: "Mod+Shift+s", call: null },
    { name: "does nothing without checks or view", p: { selectedId: null }, combo: "Mod+s", call: null },
  ])("$name", ({ p, combo, call }) => {
    const { c } = context(p);
    expect(press(buildWorkspaceBindings(c), combo)).toBe(true);
    if (call) expect(c.renameTargets).toHaveBeenCalledWith(call);
    else expect(c.renameTargets).not.toHaveBeenCalled();
  });

  it("Ctrl+S with the meta key also held matches nothing", () => {
    const { c } = context();
    expect(press(buildWorkspaceBindings(c), "Mod+Meta+s")).toBe(false);
  });
});

describe("single-letter and viewer keys", () => {
  it("edit the text in a field instead of acting", () => {
    const { c, viewer } = context();
    const b = buildWorkspaceBindings(c);
    const input = element("<input>", "input");
    for (const k of ["r", "z", "c", "=", "?", "Delete"]) expect(press(b, k, input)).toBe(false);
    expect(viewer.rotateCW).not.toHaveBeenCalled();
  });

  it("R rotates clockwise, also with Caps Lock, and Shift+R counter-clockwise", () => {
    const { c, viewer } = context();
    const b = buildWorkspaceBindings(c);
    press(b, "r");
    press(b, "R");
    press(b, "Shift+R");
    expect(viewer.rotateCW).toHaveBeenCalledTimes(2);
    expect(viewer.rotateCCW).toHaveBeenCalledTimes(1);
  });

  it("C arms the sheet number, and Mod with zoom keys never reaches the web view", () => {
    const { c, panel, viewer } = context({ viewed: null });
    const b = buildWorkspaceBindings(c);
    expect(press(b, "c")).toBe(false);
    expect(press(b, "Mod+=")).toBe(true);
    expect(press(b, "Mod++")).toBe(true);
    expect(press(b, "Mod+0")).toBe(true);
    expect(viewer.zoomIn).toHaveBeenCalledTimes(2);
    const shown = context();
    press(buildWorkspaceBindings(shown.c), "c");
    expect(shown.panel.armField).toHaveBeenCalledWith("sheet_number");
    expect(panel.armField).not.toHaveBeenCalled();
  });

  it("arrows pan while the viewer has the focus and move through the list otherwise", () => {
    const { c, viewer } = context();
    viewer.viewportHasFocus.mockReturnValue(true);
    press(buildWorkspaceBindings(c), "ArrowDown");
    expect(viewer.panBy).toHaveBeenCalledWith(0, 40);
    expect(c.selectFile).not.toHaveBeenCalled();
    viewer.viewportHasFocus.mockReturnValue(false);
    press(buildWorkspaceBindings(c), "ArrowDown");
    expect(c.selectFile).toHaveBeenCalledWith("c");
  });
});

describe("table keys", () => {
  it.each([
    { name: "Down with nothing viewed views the first", selectedId: null, combo: "ArrowDown", want: "a" },
    { name: "Up views the predecessor", selectedId: "b", combo: "ArrowUp", want: "a" },
    { name: "Up on the first does nothing", selectedId: "a", combo: "ArrowUp", want: null },
    { name: "Down on the last does nothing", selectedId: "c", combo: "ArrowDown", want: null },
  ])("$name", ({ selectedId, combo, want }) => {
    const { c } = context({ selectedId });
    expect(press(buildWorkspaceBindings(c), combo)).toBe(true);
    if (want) expect(c.selectFile).toHaveBeenCalledWith(want);
    else expect(c.selectFile).not.toHaveBeenCalled();
  });

  it("Up and Down inside the file table are left to the table", () => {
    const { c } = context();
    expect(press(buildWorkspaceBindings(c), "ArrowDown", element('<div data-file-table><div tabindex="0" id="r"></div></div>', "#r"))).toBe(false);
  });

  it("Delete and Backspace remove targets, and are left alone without any", () => {
    const { c } = context();
    expect(press(buildWorkspaceBindings(c), "Delete")).toBe(true);
    expect(press(buildWorkspaceBindings(c), "Backspace")).toBe(true);
    expect(c.removeTargets).toHaveBeenCalledTimes(2);
    const none = context({ selectedId: null, checkedCount: 0 });
    expect(press(buildWorkspaceBindings(none.c), "Delete")).toBe(false);
  });

  it("Mod+A toggles the filtered rows outside fields and selects text inside them", () => {
    const { c } = context();
    expect(press(buildWorkspaceBindings(c), "Mod+a")).toBe(true);
    expect(c.toggleAllChecked).toHaveBeenCalledWith(["a", "c"]);
    expect(press(buildWorkspaceBindings(c), "Mod+a", element("<input>", "input"))).toBe(false);
    expect(press(buildWorkspaceBindings(context({ fileIds: [] }).c), "Mod+a")).toBe(false);
  });
});

describe("Escape", () => {
  it("disarms, then leaves the field, then clears checks, then closes the viewer", () => {
    const input = element("<div data-capture-panel><input></div>", "input");
    input.focus();
    const armed = context({ captureArmed: true, checkedCount: 2 });
    press(buildWorkspaceBindings(armed.c), "Escape", input);
    expect(armed.panel.disarmCapture).toHaveBeenCalled();
    expect(document.activeElement).toBe(input);

    const typing = context({ checkedCount: 2 });
    press(buildWorkspaceBindings(typing.c), "Escape", input);
    expect(document.activeElement).not.toBe(input);
    expect(typing.c.clearChecks).not.toHaveBeenCalled();

    const checked = context({ checkedCount: 2 });
    press(buildWorkspaceBindings(checked.c), "Escape");
    expect(checked.c.clearChecks).toHaveBeenCalled();
    expect(checked.c.viewNone).not.toHaveBeenCalled();

    const viewing = context();
    press(buildWorkspaceBindings(viewing.c), "Escape");
    expect(viewing.c.viewNone).toHaveBeenCalled();

    expect(press(buildWorkspaceBindings(context({ selectedId: null }).c), "Escape")).toBe(false);
  });

  it("F1 and ? open the shortcuts dialog; ? is text inside a field", () => {
    const { c } = context();
    const b = buildWorkspaceBindings(c);
    press(b, "F1", element("<input>", "input"));
    press(b, "Shift+?");
    press(b, "?");
    expect(c.openShortcuts).toHaveBeenCalledTimes(3);
  });
});
