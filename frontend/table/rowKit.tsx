import {
  useButtonStyles_unstable,
  useCheckboxStyles_unstable,
  useDataGridCellStyles_unstable,
  useDataGridContext_unstable,
  useDataGridRowStyles_unstable,
  useTableCellLayoutStyles_unstable,
  useTableContext,
  useTextStyles_unstable,
  mergeClasses,
  type ButtonState,
  type CheckboxState,
  type DataGridCellState,
  type DataGridRowState,
  type TableCellLayoutState,
  type TextState,
} from "@fluentui/react-components";
import { createContext, useContext, useMemo, type CSSProperties, type ReactNode } from "react";
import type { PillKind } from "./cellRules";
import { useCellStyles } from "./cellStyles";
import { FILE_TABLE_COLUMNS, type FileColumnId } from "./columns";
import { useRowStyles } from "./rowStyles";

export type RowAppearance = "brand" | "neutral" | "none";

/** The class names of a row's cells (cellStyles), merged once per table. */
export interface CellClasses {
  /** A sheet field's value, as Fluent's text of size 200 draws it; underlined: rewritten by a rule. */
  text: string;
  textUnderlined: string;
  empty: string;
  auto: string;
  dot: string;
  group: string;
  pin: string;
  number: string;
  /** The source file's name, in the slots of Fluent's truncating table cell layout. */
  file: { root: string; content: string; main: string; name: string };
  output: string;
  handle: string;
  handleDisabled: string;
  stack: string;
  statusRow: string;
  runFailure: string;
  marks: string;
  markPending: string;
  markDone: string;
  pill: Record<PillKind, string>;
}

/**
 * The class names and cell styles the grid's own components give a file row, worked out once
 * per table from Fluent's style hooks, so that rows draw their cells as plain elements and a
 * light row draws exactly as the full one.
 */
export interface RowKit {
  /** The element around the row: the sortable item's node in a full row. */
  frame: string;
  /** The row's and cells' own classes, given to the grid's components in a full row. */
  rowOwn: string;
  cellOwn: string;
  dragCellOwn: string;
  row: Record<RowAppearance, string>;
  cell: string;
  dragCell: string;
  cellStyle: Record<FileColumnId, CSSProperties | undefined>;
  checkbox: { checked: string; unchecked: string; input: string; indicator: string };
  /** A small subtle button that holds only an icon. */
  iconButton: { root: string; icon: string };
  cells: CellClasses;
}

const RowKitContext = createContext<RowKit | null>(null);

export function useRowKit(): RowKit {
  const kit = useContext(RowKitContext);
  if (!kit) throw new Error("useRowKit outside the file table's grid");
  return kit;
}

// Fluent's style hooks read a few fields of a component's state and set its slots' class names;
// these build the least state they read.
function rowClass(className: string, appearance: RowAppearance, table: TableLayout): DataGridRowState {
  return { root: { className }, appearance, isHeaderRow: false, ...table } as unknown as DataGridRowState;
}

function cellClass(className: string, table: TableLayout): DataGridCellState {
  return { root: { className }, ...table } as unknown as DataGridCellState;
}

function checkboxState(checked: boolean): CheckboxState {
  return {
    checked,
    disabled: false,
    labelPosition: "after",
    shape: "square",
    size: "medium",
    root: {},
    input: {},
    indicator: {},
  } as unknown as CheckboxState;
}

function iconButtonState(): ButtonState {
  return {
    appearance: "subtle",
    disabled: false,
    disabledFocusable: false,
    icon: {},
    iconOnly: true,
    iconPosition: "before",
    shape: "rounded",
    size: "small",
    root: {},
  } as unknown as ButtonState;
}

function textState(className: string): TextState {
  return {
    align: "start",
    block: false,
    font: "base",
    italic: false,
    size: 200,
    strikethrough: false,
    truncate: false,
    underline: false,
    weight: "regular",
    wrap: true,
    root: { className },
  } as unknown as TextState;
}

function fileLayoutState(className: string, size: TableLayout["size"]): TableCellLayoutState {
  return { truncate: true, size, root: { className }, content: {}, main: {} } as unknown as TableCellLayoutState;
}

interface TableLayout {
  size: "extra-small" | "small" | "medium";
  noNativeElements: boolean;
}

/** Provides the row kit to the rows rendered inside the grid. */
export function RowKitProvider({ children }: { children: ReactNode }) {
  const own = useRowStyles();
  const { size, noNativeElements } = useTableContext();
  const table = { size, noNativeElements };
  const getTableCellProps = useDataGridContext_unstable((ctx) => ctx.columnSizing_unstable.getTableCellProps);
  // The hooks run on every render, in a fixed order; their results are cached by Griffel.
  const rowNone = useDataGridRowStyles_unstable(rowClass(own.row, "none", table)).root.className ?? "";
  const rowBrand = useDataGridRowStyles_unstable(rowClass(own.row, "brand", table)).root.className ?? "";
  const rowNeutral = useDataGridRowStyles_unstable(rowClass(own.row, "neutral", table)).root.className ?? "";
  const cell = useDataGridCellStyles_unstable(cellClass(own.cell, table)).root.className ?? "";
  const dragCell = useDataGridCellStyles_unstable(cellClass(own.dragCell, table)).root.className ?? "";
  const checked = useCheckboxStyles_unstable(checkboxState(true));
  const unchecked = useCheckboxStyles_unstable(checkboxState(false));
  const button = useButtonStyles_unstable(iconButtonState());
  const checkedRoot = checked.root.className ?? "";
  const uncheckedRoot = unchecked.root.className ?? "";
  const input = unchecked.input.className ?? "";
  const indicator = unchecked.indicator?.className ?? "";
  const buttonRoot = button.root.className ?? "";
  const buttonIcon = button.icon?.className ?? "";
  const c = useCellStyles();
  const text = useTextStyles_unstable(textState(c.text)).root.className ?? "";
  const textUnderlined = useTextStyles_unstable(textState(mergeClasses(c.text, c.underlined))).root.className ?? "";
  const empty = useTextStyles_unstable(textState(c.empty)).root.className ?? "";
  const fileLayout = useTableCellLayoutStyles_unstable(fileLayoutState(c.fileLayout, size));
  const fileRoot = fileLayout.root.className ?? "";
  const fileContent = fileLayout.content?.className ?? "";
  const fileMain = fileLayout.main?.className ?? "";
  const cells = useMemo<CellClasses>(
    () => ({
      text,
      textUnderlined,
      empty,
      auto: c.auto,
      dot: c.dot,
      group: c.group,
      pin: c.pin,
      number: c.number,
      file: { root: fileRoot, content: fileContent, main: fileMain, name: c.fileName },
      output: c.output,
      handle: c.handle,
      handleDisabled: mergeClasses(c.handle, c.handleDisabled),
      stack: c.stack,
      statusRow: c.statusRow,
      runFailure: c.runFailure,
      marks: c.marks,
      markPending: c.markPending,
      markDone: c.markDone,
      pill: {
        ready: mergeClasses(c.pill, c.ready),
        review: mergeClasses(c.pill, c.review),
        failed: mergeClasses(c.pill, c.failed),
        pending: mergeClasses(c.pill, c.pending),
        info: mergeClasses(c.pill, c.info),
      },
    }),
    [c, text, textUnderlined, empty, fileRoot, fileContent, fileMain],
  );
  const kit = useMemo<RowKit>(() => {
    const cellStyle = {} as Record<FileColumnId, CSSProperties | undefined>;
    for (const { columnId } of FILE_TABLE_COLUMNS) cellStyle[columnId] = getTableCellProps(columnId).style;
    return {
      frame: own.sortable,
      rowOwn: own.row,
      cellOwn: own.cell,
      dragCellOwn: own.dragCell,
      row: { none: rowNone, brand: rowBrand, neutral: rowNeutral },
      cell,
      dragCell,
      cellStyle,
      checkbox: { checked: checkedRoot, unchecked: uncheckedRoot, input, indicator },
      iconButton: { root: buttonRoot, icon: buttonIcon },
      cells,
    };
  }, [getTableCellProps, rowNone, rowBrand, rowNeutral, cell, dragCell, checkedRoot, uncheckedRoot, input, indicator, buttonRoot, buttonIcon, cells, own]);
  return <RowKitContext.Provider value={kit}>{children}</RowKitContext.Provider>;
}
