// @vitest-environment jsdom
import { DndContext } from "@dnd-kit/core";
import { SortableContext } from "@dnd-kit/sortable";
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { createTableColumn, DataGrid, FluentProvider, webLightTheme } from "@fluentui/react-components";
import type { ReactNode } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { SessionFile } from "../workflow/sessionFile";
import { makeSessionFile } from "../workflow/sessionTestKit";
import { computeColumnSizing, FILE_TABLE_COLUMNS } from "./columns";
import { FileTableRow, type FileTableRowProps } from "./FileTableRow";
import { RowKitProvider } from "./rowKit";
import { createRowWake, RowWakeContext, type RowWakeControl } from "./rowWake";
import { TABLE_SETTING_KEYS, type TableSettings } from "./tableSettings";

const COLUMNS = FILE_TABLE_COLUMNS.map((c) => createTableColumn<SessionFile>({ columnId: c.columnId }));

beforeAll(() => {
  // jsdom has no pointer events; the rows only need their fields.
  if (typeof globalThis.PointerEvent === "undefined") {
    class PointerEventShim extends MouseEvent {
      pointerId: number;
      pointerType: string;
      isPrimary: boolean;
      constructor(type: string, init: PointerEventInit = {}) {
        super(type, init);
        this.pointerId = init.pointerId ?? 1;
        this.pointerType = init.pointerType ?? "mouse";
        this.isPrimary = init.isPrimary ?? true;
      }
    }
    globalThis.PointerEvent = PointerEventShim as unknown as typeof PointerEvent;
  }
});

afterEach(cleanup);

const reviewed = (patch: Partial<SessionFile> = {}) =>
  makeSessionFile({
    id: "r1",
    filename: "scan_00001.pdf",
    local_path: "/drawings/scan_00001.pdf",
    metadata: { sheet_number: "A-101", sheet_title: "FLOOR PLAN" },
    effective: { sheet_number: "A-101", sheet_title: "FLOOR PLAN" },
    ...patch,
  });

function rowProps(file: SessionFile, patch: Partial<FileTableRowProps> = {}): FileTableRowProps {
  return {
    file,
    index: 0,
    prefixWidth: 3,
    prefixStart: 1,
    filenameTemplate: "{prefix} {sheet_number} - {sheet_title}",
    workflowRename: true,
    workflowExport: true,
    syncBusy: false,
    rulesRailOpen: false,
    rulesEnabled: true,
    selected: false,
    checked: false,
    dragDisabled: false,
    tabFocusable: true,
    mountLight: true,
    onSelect: () => {},
    onToggle: () => {},
    onRetry: () => {},
    ...patch,
  };
}

/** The frame the table gives its rows: drag context, grid and row kit. */
function Frame({ rowWake, files, children, onDragStart }: { rowWake: RowWakeControl; files: SessionFile[]; children: ReactNode; onDragStart?(): void }) {
  return (
    <FluentProvider theme={webLightTheme}>
      <RowWakeContext.Provider value={rowWake}>
        <DndContext onDragStart={onDragStart}>
          <SortableContext items={files.map((f) => f.id)}>
            <DataGrid
              items={files}
              columns={COLUMNS}
              getRowId={(f: SessionFile) => f.id}
              size="extra-small"
              focusMode="none"
              resizableColumns
              columnSizingOptions={computeColumnSizing(1344)}
            >
              <RowKitProvider>{children}</RowKitProvider>
            </DataGrid>
          </SortableContext>
        </DndContext>
      </RowWakeContext.Provider>
    </FluentProvider>
  );
}

/** One row mounted as the table mounts it while scrolling (light unless `scrolling` is false). */
function mountRow(props: FileTableRowProps, options: { scrolling?: boolean; rowWake?: RowWakeControl; onDragStart?(): void } = {}) {
  const { scrolling = true, onDragStart } = options;
  const rowWake = options.rowWake ?? createRowWake();
  rowWake.set(scrolling, false);
  const view = render(
    <Frame rowWake={rowWake} files={[props.file]} onDragStart={onDragStart}>
      <FileTableRow {...props} />
    </Frame>,
  );
  const row = () => view.container.querySelector<HTMLElement>(`[data-row-id="${props.file.id}"]`)!;
  const isLight = () => row().hasAttribute("data-light-row");
  const settle = (urgent = false) => act(() => rowWake.set(false, urgent));
  return { view, row, isLight, settle, rowWake };
}

// What the two kinds of row may differ in: ids, the drag context's accessibility attributes,
// tooltip wiring and focus bookkeeping, none of which is drawn.
const UNDRAWN = /^(id|aria-describedby|aria-labelledby|aria-roledescription|aria-disabled|aria-pressed|data-tabster|data-light-row|data-fui-focus-.*)$/;

function drawn(el: Element): string {
  if (el.tagName === "SPAN" && el.hasAttribute("hidden") && el.childNodes.length === 0) return "";
  const attrs = el
    .getAttributeNames()
    .filter((n) => !UNDRAWN.test(n))
    .sort()
    .map((n) => `${n}="${el.getAttribute(n)}"`);
  const children = [...el.childNodes].map((c) => (c.nodeType === Node.ELEMENT_NODE ? drawn(c as Element) : (c.textContent ?? ""))).join("");
  return `<${el.tagName.toLowerCase()} ${attrs.join(" ")}>${children}</${el.tagName.toLowerCase()}>`;
}

// The sortable wrapper around the row, as the table's virtual item holds it.
const rowFrame = (row: HTMLElement) => row.parentElement!;

describe("a light row", () => {
  const cases: Array<[string, SessionFile, Partial<FileTableRowProps>]> = [
    ["a reviewed file waiting for its rename and export", reviewed(), {}],
    ["an up-to-date file, checked", reviewed({ local_path: "/d/001 A-101 - FLOOR PLAN.pdf", exported_path: "/o/001 A-101 - FLOOR PLAN.pdf" }), { checked: true }],
    ["the viewed file", reviewed(), { selected: true, checked: true }],
    ["an auto-extracted, pinned field rewritten by the rules, rail open", reviewed({ auto_fields: ["sheet_title"], pinned_fields: ["sheet_title"], effective: { sheet_number: "A-101", sheet_title: "Floor Plan" } }), { rulesRailOpen: true }],
    ["a failed upload", makeSessionFile({ id: "x1", status: "failed", error: "network down" }), {}],
    ["a failed file without an error text", makeSessionFile({ id: "x2", status: "failed" }), {}],
    ["an upload in progress", makeSessionFile({ id: "u1", status: "uploading", upload_progress: 0.4 }), {}],
    ["a file being processed", makeSessionFile({ id: "p1", status: "processing", processing_stage: "verifying" }), {}],
    ["a file waiting while a run is busy", reviewed(), { syncBusy: true }],
    ["a file whose rename failed", reviewed({ rename_error: "file is open elsewhere" }), {}],
    ["a row while filtering", reviewed(), { dragDisabled: true, tabFocusable: false }],
  ];

  it.each(cases)("draws as the full row: %s", (_name, file, patch) => {
    const { row, isLight, settle } = mountRow(rowProps(file, patch));
    expect(isLight()).toBe(true);
    const light = drawn(rowFrame(row()));
    settle();
    expect(isLight()).toBe(false);
    expect(drawn(rowFrame(row()))).toBe(light);
  });

  it("mounts full when the table is not scrolling", () => {
    const { isLight } = mountRow(rowProps(reviewed()), { scrolling: false });
    expect(isLight()).toBe(false);
  });

  it("acts on a click, a check and a retry as the full row does", () => {
    const onSelect = vi.fn();
    const onToggle = vi.fn();
    const onRetry = vi.fn();
    const file = makeSessionFile({ id: "x1", status: "failed" });
    const { row, isLight } = mountRow(rowProps(file, { onSelect, onToggle, onRetry }));
    fireEvent.click(row().querySelector('[role="gridcell"]:nth-child(4)')!);
    expect(onSelect).toHaveBeenCalledWith("x1");
    const box = row().querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    fireEvent.click(box, { shiftKey: true });
    expect(onToggle).toHaveBeenCalledWith("x1", true);
    fireEvent.click(row().querySelector('button[aria-label="Retry"]')!);
    expect(onRetry).toHaveBeenCalledWith("x1");
    // Neither the check box nor the retry button viewed the file.
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(isLight()).toBe(true);
  });

  it.each([
    ["the pointer comes over it", (row: HTMLElement) => fireEvent.pointerOver(row)],
    ["its menu opens", (row: HTMLElement) => fireEvent.contextMenu(row)],
  ])("becomes the full row when %s", (_name, happen) => {
    // The list has stopped, and this row has not heard of it yet.
    let scrolling = true;
    const rowWake: RowWakeControl = { lightNow: () => scrolling, subscribe: () => () => {}, set: () => {} };
    const { row, isLight } = mountRow(rowProps(reviewed()), { rowWake });
    scrolling = false;
    act(() => happen(row()));
    expect(isLight()).toBe(false);
  });

  it("stays light under a resting pointer while the list scrolls, and wakes when it settles", () => {
    const { row, isLight, settle } = mountRow(rowProps(reviewed()));
    fireEvent.pointerOver(row());
    expect(isLight()).toBe(true);
    settle();
    expect(isLight()).toBe(false);
  });

  it("keeps the focus where it was when a focus wakes it", async () => {
    const { row, isLight } = mountRow(rowProps(reviewed()));
    act(() => row().focus());
    expect(isLight()).toBe(false);
    expect(document.activeElement).toBe(row());
    cleanup();
    const second = mountRow(rowProps(reviewed()));
    const box = second.row().querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    act(() => box.focus());
    expect(second.isLight()).toBe(false);
    expect(document.activeElement).toBe(second.row().querySelector('input[type="checkbox"]'));
  });

  it("stays light through a press, so the click lands where it began, and wakes after it", async () => {
    vi.useFakeTimers();
    try {
      const onToggle = vi.fn();
      const { row, isLight, settle } = mountRow(rowProps(reviewed(), { onToggle }));
      const box = row().querySelector<HTMLInputElement>('input[type="checkbox"]')!;
      fireEvent.pointerDown(box);
      settle();
      expect(isLight()).toBe(true);
      fireEvent.pointerUp(box);
      fireEvent.click(box);
      expect(onToggle).toHaveBeenCalledWith("r1", false);
      act(() => vi.runAllTimers());
      expect(isLight()).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it("becomes full at once when a drag starts elsewhere", () => {
    const { isLight, settle } = mountRow(rowProps(reviewed()));
    settle(true);
    expect(isLight()).toBe(false);
  });

  it("hands a press on its drag handle to the full row's handle", () => {
    const { row, isLight } = mountRow(rowProps(reviewed()));
    const presses: Element[] = [];
    const listen = (e: Event) => presses.push(e.target as Element);
    document.addEventListener("pointerdown", listen, true);
    try {
      fireEvent.pointerDown(row().querySelector("[data-drag-handle]")!, { button: 0, clientX: 10, clientY: 10 });
    } finally {
      document.removeEventListener("pointerdown", listen, true);
    }
    expect(isLight()).toBe(false);
    const handle = row().querySelector("[data-drag-handle]");
    expect(presses.at(-1)).toBe(handle);
    expect(handle?.getAttribute("aria-roledescription")).toBe("sortable");
  });
});

describe("a full row's settings", () => {
  // Each value differs from rowProps' and changes what the row draws: the number, the output
  // name, the rename and export marks, the spinner of a busy run, the rules' underline and pin.
  const changed: TableSettings = {
    prefixWidth: 4,
    prefixStart: 7,
    filenameTemplate: "{sheet_number}",
    workflowRename: false,
    workflowExport: false,
    syncBusy: true,
    rulesRailOpen: true,
    rulesEnabled: false,
  };
  const file = reviewed({ pinned_fields: ["sheet_number"], effective: { sheet_number: "A-101", sheet_title: "Floor Plan" } });

  it.each(TABLE_SETTING_KEYS)("redraws the row when %s changes", (key) => {
    const patch = { [key]: changed[key] } as Partial<FileTableRowProps>;
    const fresh = mountRow(rowProps(file, patch), { scrolling: false });
    const wanted = drawn(fresh.row());
    fresh.view.unmount();
    const { view, row, rowWake } = mountRow(rowProps(file), { scrolling: false });
    const before = drawn(row());
    view.rerender(
      <Frame rowWake={rowWake} files={[file]}>
        <FileTableRow {...rowProps(file, patch)} />
      </Frame>,
    );
    expect(before).not.toBe(wanted);
    expect(drawn(row())).toBe(wanted);
  });
});
