import {
  useButtonStyles_unstable,
  useCheckboxStyles_unstable,
  useDataGridCellStyles_unstable,
  useDataGridContext_unstable,
  useDataGridRowStyles_unstable,
  useTableContext,
  type ButtonState,
  type CheckboxState,
  type DataGridCellState,
  type DataGridRowState,
} from "@fluentui/react-components";
import { createContext, useContext, useMemo, type CSSProperties, type ReactNode } from "react";
import { FILE_TABLE_COLUMNS, type FileColumnId } from "./columns";
import { useRowStyles } from "./rowStyles";

export type RowAppearance = "brand" | "neutral" | "none";

/**
 * The class names and cell styles the grid's own components give a file row, worked out once
 * per table from Fluent's style hooks, so a light row of plain elements draws exactly as the
 * full one.
 */
export interface RowKit {
  row: Record<RowAppearance, string>;
  cell: string;
  dragCell: string;
  cellStyle: Record<FileColumnId, CSSProperties | undefined>;
  checkbox: { checked: string; unchecked: string; input: string; indicator: string };
  /** A small subtle button that holds only an icon. */
  iconButton: { root: string; icon: string };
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
  const kit = useMemo<RowKit>(() => {
    const cellStyle = {} as Record<FileColumnId, CSSProperties | undefined>;
    for (const { columnId } of FILE_TABLE_COLUMNS) cellStyle[columnId] = getTableCellProps(columnId).style;
    return {
      row: { none: rowNone, brand: rowBrand, neutral: rowNeutral },
      cell,
      dragCell,
      cellStyle,
      checkbox: { checked: checkedRoot, unchecked: uncheckedRoot, input, indicator },
      iconButton: { root: buttonRoot, icon: buttonIcon },
    };
  }, [getTableCellProps, rowNone, rowBrand, rowNeutral, cell, dragCell, checkedRoot, uncheckedRoot, input, indicator, buttonRoot, buttonIcon]);
  return <RowKitContext.Provider value={kit}>{children}</RowKitContext.Provider>;
}
