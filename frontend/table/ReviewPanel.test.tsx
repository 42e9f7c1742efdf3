// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { FluentProvider, webLightTheme } from "@fluentui/react-components";
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ReviewPanel, type ReviewPanelHandle, type ReviewPanelProps } from "./ReviewPanel";

type Saved = Array<[string, string, string]>;

function setup(overrides: Partial<ReviewPanelProps> = {}) {
  const saved: Saved = [];
  const armedChanges: Array<string | null> = [];
  const handle = createRef<ReviewPanelHandle>();
  const onAdvance = vi.fn();
  const onClearAll = vi.fn();
  const onConfirm = vi.fn();
  // The page binds the save callback to the file viewed when it passes it.
  const propsFor = (p: Partial<ReviewPanelProps>): ReviewPanelProps => {
    const fileId = p.fileId ?? "f1";
    return {
      fileId,
      filename: `${fileId}.pdf`,
      metadata: {},
      autoFields: [],
      pinnedFields: [],
      ruledFields: [],
      filenamePreview: "",
      hasNext: true,
      captureReady: true,
      onFieldChanged: (key, value) => saved.push([fileId, key, value]),
      onAdvance,
      onClearAll,
      onConfirm,
      onTogglePin: () => {},
      onArmedChange: (key) => armedChanges.push(key),
      ...p,
    };
  };
  let current = propsFor(overrides);
  const ui = (props: ReviewPanelProps) => (
    <FluentProvider theme={webLightTheme}>
      <div data-file-table="">
        <button>row</button>
      </div>
      <ReviewPanel ref={handle} {...props} />
    </FluentProvider>
  );
  const view = render(ui(current));
  const rerender = (p: Partial<ReviewPanelProps>) => {
    current = propsFor({ ...current, ...p, onFieldChanged: undefined } as Partial<ReviewPanelProps>);
    if (p.onFieldChanged) current.onFieldChanged = p.onFieldChanged;
    act(() => view.rerender(ui(current)));
  };
  return { saved, armedChanges, handle, onAdvance, onClearAll, onConfirm, rerender, unmount: view.unmount };
}

const number = () => screen.getByRole("textbox", { name: "Sheet Number" }) as HTMLInputElement;
const title = () => screen.getByRole("textbox", { name: "Sheet Title" }) as HTMLTextAreaElement;
const type = (el: HTMLElement, value: string) => act(() => void fireEvent.change(el, { target: { value } }));
const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const key = (el: HTMLElement, k: string, init: KeyboardEventInit = {}) => act(() => void fireEvent.keyDown(el, { key: k, ...init }));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "Date"] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("saving", () => {
  it("saves both fields once typing has paused for 400 ms, in the order they were edited", () => {
    const t = setup({ metadata: { sheet_number: "A1", sheet_title: "Plan" } });
    act(() => number().focus());
    type(number(), "A1-");
    advance(300);
    // Tab moves the focus with the key itself: the next key already lands in Sheet Title.
    key(number(), "Tab");
    expect(document.activeElement).toBe(title());
    key(title(), "Tab", { shiftKey: true });
    expect(document.activeElement).toBe(number());
    key(number(), "Tab");
    type(title(), "Plan X");
    advance(399);
    expect(t.saved).toEqual([]);
    advance(1);
    expect(t.saved).toEqual([
      ["f1", "sheet_number", "A1-"],
      ["f1", "sheet_title", "Plan X"],
    ]);
  });

  it("never loses keystrokes to stored values that arrive while typing or saving", () => {
    const t = setup({ metadata: {} });
    act(() => number().focus());
    type(number(), "A1");
    advance(400);
    expect(t.saved).toEqual([["f1", "sheet_number", "A1"]]);
    type(number(), "A12");
    // The first save lands while "2" waits for its own save.
    t.rerender({ metadata: { sheet_number: "A1" } });
    expect(number().value).toBe("A12");
    advance(400);
    expect(t.saved.at(-1)).toEqual(["f1", "sheet_number", "A12"]);
    // A stored value older than the delivered save does not undo it either.
    t.rerender({ metadata: { sheet_number: "A1" } });
    expect(number().value).toBe("A12");
    t.rerender({ metadata: { sheet_number: "A12" } });
    // Once the store has caught up, later stored values apply again.
    t.rerender({ metadata: {} });
    expect(number().value).toBe("");
  });

  it("saves an edit to the file it was made on, also after moving to another file", () => {
    const t = setup({ fileId: "f1", metadata: { sheet_number: "A1" } });
    type(number(), "A1b");
    t.rerender({ fileId: "f2", metadata: { sheet_number: "B7" } });
    expect(number().value).toBe("B7");
    advance(400);
    expect(t.saved).toEqual([["f1", "sheet_number", "A1b"]]);
  });

  it("saves a pending edit when the panel closes and when the page is hidden", () => {
    const t = setup({ metadata: {} });
    type(number(), "X1");
    act(() => void window.dispatchEvent(new Event("pagehide")));
    expect(t.saved).toEqual([["f1", "sheet_number", "X1"]]);
    type(title(), "T");
    t.unmount();
    expect(t.saved).toEqual([
      ["f1", "sheet_number", "X1"],
      ["f1", "sheet_title", "T"],
    ]);
    advance(1000);
    expect(t.saved).toHaveLength(2);
  });
});

describe("Enter and advancing", () => {
  it("Enter saves only the changed field, advances, and the next file focuses the remembered field", () => {
    const t = setup({ metadata: { sheet_number: "A1", sheet_title: "Auto title" }, autoFields: ["sheet_title"] });
    act(() => number().focus());
    type(number(), "A2");
    key(number(), "Enter");
    // The untouched auto-extracted title is not written: it stays automatic.
    expect(t.saved).toEqual([["f1", "sheet_number", "A2"]]);
    expect(t.onAdvance).toHaveBeenCalledWith("next");
    t.rerender({ fileId: "f2", metadata: { sheet_number: "B1" }, autoFields: [] });
    act(() => t.handle.current!.restoreFieldFocus());
    advance(20);
    expect(document.activeElement).toBe(number());
    advance(100);
    expect(document.activeElement).toBe(number());
  });

  it("Enter on the last file does not advance; the next restoreFieldFocus focuses the remembered field", () => {
    const t = setup({ hasNext: false, metadata: { sheet_number: "A1", sheet_title: "T" } });
    act(() => title().focus());
    key(title(), "Enter");
    expect(t.onAdvance).not.toHaveBeenCalled();
    expect(t.saved).toEqual([]);
    t.rerender({ fileId: "f2", metadata: {} });
    advance(100);
    expect(document.activeElement).not.toBe(number());
    act(() => t.handle.current!.restoreFieldFocus());
    advance(20);
    expect(document.activeElement).toBe(title());
  });

  it("Shift+Enter advances from Sheet Number but not from Sheet Title", () => {
    const t = setup({ metadata: { sheet_number: "A1", sheet_title: "T" } });
    key(title(), "Enter", { shiftKey: true });
    expect(t.onAdvance).not.toHaveBeenCalled();
    key(number(), "Enter", { shiftKey: true });
    expect(t.onAdvance).toHaveBeenCalledTimes(1);
    key(number(), "Enter", { ctrlKey: true });
    expect(t.onAdvance).toHaveBeenCalledTimes(1);
  });

  it("prepareAdvance flushes the focused field's edit", () => {
    const t = setup({ metadata: {} });
    act(() => title().focus());
    type(title(), "Roof");
    act(() => t.handle.current!.prepareAdvance());
    expect(t.saved).toEqual([["f1", "sheet_title", "Roof"]]);
  });

  it("an edit typed just before focus left is saved by prepareAdvance and before Accept", () => {
    const t = setup({ metadata: { sheet_number: "A1" }, autoFields: ["sheet_number"] });
    act(() => title().focus());
    type(title(), "Roof");
    act(() => title().blur());
    act(() => t.handle.current!.prepareAdvance());
    expect(t.saved).toEqual([["f1", "sheet_title", "Roof"]]);
    act(() => title().focus());
    type(title(), "Roof plan");
    let savedAtConfirm: unknown[] = [];
    t.onConfirm.mockImplementation(() => (savedAtConfirm = [...t.saved]));
    fireEvent.click(screen.getByRole("button", { name: /^Accept/ }));
    expect(t.onConfirm).toHaveBeenCalledTimes(1);
    expect(savedAtConfirm.at(-1)).toEqual(["f1", "sheet_title", "Roof plan"]);
    advance(1000);
    expect(t.saved).toHaveLength(2);
  });
});

describe("capture", () => {
  it("arms, fills from lines, saves at once, moves on and appends to the last field", () => {
    const t = setup({ metadata: { sheet_number: "", sheet_title: "Old" } });
    act(() => t.handle.current!.armField("sheet_number"));
    expect(t.armedChanges.at(-1)).toBe("sheet_number");
    expect(number().placeholder).toBe("Click text on the drawing");
    act(() => t.handle.current!.populateFromLine({ content: "A-101" }));
    expect(t.saved).toEqual([["f1", "sheet_number", "A-101"]]);
    expect(number().value).toBe("A-101");
    expect(t.armedChanges.at(-1)).toBe("sheet_title");
    expect(title().value).toBe("");
    expect(title().placeholder).toBe("Old");
    act(() => t.handle.current!.populateFromLine({ content: "FLOOR" }));
    act(() => t.handle.current!.populateFromLine({ content: "PLAN" }));
    expect(title().value).toBe("FLOOR PLAN");
    expect(t.saved.at(-1)).toEqual(["f1", "sheet_title", "FLOOR PLAN"]);
    // Clicking a line already taken again (a double-click) changes and saves nothing.
    const saves = t.saved.length;
    act(() => t.handle.current!.populateFromLine({ content: "PLAN" }));
    expect(title().value).toBe("FLOOR PLAN");
    expect(t.saved).toHaveLength(saves);
    // A stored value arriving mid-capture leaves the captured text alone.
    t.rerender({ metadata: { sheet_number: "A-101", sheet_title: "FLOOR" } });
    expect(title().value).toBe("FLOOR PLAN");
  });

  it("takes a line clicked twice before the first click has been drawn once", () => {
    const t = setup({ metadata: { sheet_number: "A-501" } });
    act(() => t.handle.current!.armField("sheet_title"));
    act(() => {
      t.handle.current!.populateFromLine({ content: "ENLARGED TOILET ROOM PLANS" });
      t.handle.current!.populateFromLine({ content: "ENLARGED TOILET ROOM PLANS" });
    });
    expect(title().value).toBe("ENLARGED TOILET ROOM PLANS");
    expect(t.saved).toEqual([["f1", "sheet_title", "ENLARGED TOILET ROOM PLANS"]]);
  });

  it("focusing the armed control ends the capture and restores the old value without saving", () => {
    const t = setup({ metadata: { sheet_number: "A1" } });
    act(() => t.handle.current!.armField("sheet_number"));
    expect(number().value).toBe("");
    expect(number().placeholder).toBe("A1");
    act(() => number().focus());
    expect(number().value).toBe("A1");
    expect(t.armedChanges.at(-1)).toBeNull();
    act(() => t.handle.current!.populateFromLine({ content: "ignored" }));
    expect(t.saved).toEqual([]);
  });

  it("viewing another file while armed ends the capture without any save", () => {
    const t = setup({ metadata: { sheet_number: "A1" } });
    act(() => t.handle.current!.armField("sheet_number"));
    t.rerender({ fileId: "f2", metadata: { sheet_number: "B1" } });
    expect(t.armedChanges.at(-1)).toBeNull();
    expect(number().value).toBe("B1");
    advance(1000);
    expect(t.saved).toEqual([]);
  });

  it("does nothing on a file that is not ready for capture", () => {
    const t = setup({ captureReady: false, metadata: { sheet_number: "A1" } });
    const before = t.armedChanges.length;
    act(() => t.handle.current!.armField("sheet_number"));
    expect(t.armedChanges.length).toBe(before);
    expect(number().value).toBe("A1");
    expect(screen.getByRole("button", { name: "Capture Sheet Number from drawing" })).toHaveProperty("disabled", true);
  });
});

describe("new files and actions", () => {
  it("focuses the first field to review 30 ms after a new file, unless the focus is in the file table", () => {
    const t = setup({ metadata: { sheet_number: "A1", sheet_title: "T" } });
    t.rerender({ fileId: "f2", metadata: { sheet_number: "A2" } });
    advance(29);
    expect(document.activeElement).not.toBe(title());
    advance(1);
    expect(document.activeElement).toBe(title());
    act(() => screen.getByRole("button", { name: "row" }).focus());
    t.rerender({ fileId: "f3", metadata: { sheet_number: "A3" } });
    advance(100);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "row" }));
  });

  it.each([
    ["a menu", (el: HTMLElement) => el.setAttribute("role", "menu")],
    ["a list box", (el: HTMLElement) => el.setAttribute("role", "listbox")],
    ["a dialog", (el: HTMLElement) => el.setAttribute("role", "dialog")],
    ["a popover", (el: HTMLElement) => el.classList.add("fui-PopoverSurface")],
  ])("the automatic focus of a new file leaves %s that is open alone", (_, mark) => {
    const t = setup({ metadata: { sheet_number: "A1", sheet_title: "T" } });
    const holder = document.createElement("div");
    mark(holder);
    const item = document.createElement("button");
    holder.appendChild(item);
    document.body.appendChild(holder);
    try {
      act(() => item.focus());
      t.rerender({ fileId: "f2", metadata: {}, autoFields: ["sheet_number"] });
      advance(100);
      expect(document.activeElement).toBe(item);
    } finally {
      holder.remove();
    }
    // Closed again, the next file gets its automatic focus as before.
    t.rerender({ fileId: "f3", metadata: {} });
    advance(30);
    expect(document.activeElement).toBe(number());
  });

  it.each([
    ["the Clear button", () => void fireEvent.click(screen.getByRole("button", { name: /^Clear fields/ }))],
    ["discardEdits", (t: ReturnType<typeof setup>) => void act(() => t.handle.current!.discardEdits())],
  ])("after %s an edit still waiting is never saved and the fields show the cleared values", (_, clear) => {
    const t = setup({ metadata: { sheet_number: "A-101", sheet_title: "PLAN" }, autoFields: ["sheet_number", "sheet_title"] });
    act(() => number().focus());
    type(number(), "A-101X");
    clear(t);
    advance(100);
    // The store's clear lands.
    t.rerender({ metadata: {}, autoFields: [] });
    expect([number().value, title().value]).toEqual(["", ""]);
    advance(1000);
    expect(t.saved).toEqual([]);
  });

  it("saveEdits saves the pending edit without remembering a field: the next file gets the automatic focus", () => {
    const t = setup({ metadata: { sheet_number: "A1" }, autoFields: ["sheet_number"] });
    act(() => title().focus());
    type(title(), "Roof");
    act(() => t.handle.current!.saveEdits());
    expect(t.saved).toEqual([["f1", "sheet_title", "Roof"]]);
    t.rerender({ fileId: "f2", metadata: { sheet_number: "B1", sheet_title: "Plan" }, autoFields: ["sheet_number"] });
    advance(30);
    expect(document.activeElement).toBe(number());
    // Nothing remembered lingers: a later new file is focused too.
    act(() => (document.activeElement as HTMLElement).blur());
    t.rerender({ fileId: "f3", metadata: { sheet_number: "C1" }, autoFields: [] });
    advance(30);
    expect(document.activeElement).toBe(title());
  });

  it("offers Accept for auto-extracted fields and Next otherwise; Clear needs a value", () => {
    const t = setup({ metadata: { sheet_number: "A1" }, autoFields: ["sheet_number"] });
    fireEvent.click(screen.getByRole("button", { name: /^Accept/ }));
    expect(t.onConfirm).toHaveBeenCalledTimes(1);
    t.rerender({ autoFields: [], hasNext: false, metadata: { sheet_number: "  " } });
    expect(screen.getByRole("button", { name: /^Next/ })).toHaveProperty("disabled", true);
    const clear = document.querySelector('[data-capture-panel] button[aria-labelledby], [data-capture-panel] button[aria-label^="Clear"]');
    expect(clear).not.toBeNull();
    expect((clear as HTMLButtonElement).disabled).toBe(true);
  });
});
