import type { DraggableAttributes, DraggableSyntheticListeners } from "@dnd-kit/core";
import { useMemo } from "react";
import type { SessionFile } from "../workflow/sessionFile";
import { outputName } from "./cellRules";
import type { FileColumnId } from "./columns";
import { DragHandle } from "./DragHandle";
import { FieldCell } from "./FieldCell";
import type { FileRowContextValue } from "./FileRowContext";
import { NumberCell } from "./NumberCell";
import { OutputNameCell } from "./OutputNameCell";
import { RowCheckbox } from "./RowCheckbox";
import { SourceFileCell } from "./SourceFileCell";
import { StatusCell } from "./StatusCell";
import { tableSettingsOf, tableSettingValues, type TableSettings } from "./tableSettings";

export interface FileTableRowProps extends TableSettings {
  file: SessionFile;
  index: number;
  selected: boolean;
  checked: boolean;
  dragDisabled: boolean;
  tabFocusable: boolean;
  /** Read once, when the row mounts: the row starts light (the table is scrolling). */
  mountLight: boolean;
  /** Stable callbacks: they must reach the table's latest inputs whenever they are called. */
  onSelect(id: string): void;
  onToggle(id: string, range: boolean): void;
  onRetry(id: string): void;
}

export function cellContent(columnId: FileColumnId, file: SessionFile, output: string) {
  switch (columnId) {
    case "select":
      return <RowCheckbox />;
    case "drag":
      return <DragHandle />;
    case "num":
      return <NumberCell />;
    case "file":
      return <SourceFileCell filename={file.filename} />;
    case "output":
      return <OutputNameCell name={output} />;
    case "status":
      return <StatusCell file={file} outputName={output} />;
    default:
      return <FieldCell file={file} fieldKey={columnId} />;
  }
}

/** The row's output name and the context its cells read, rebuilt only when one of their values changes. */
export function useRowCells(props: FileTableRowProps, dragAttributes: DraggableAttributes, dragListeners: DraggableSyntheticListeners) {
  const { file, index, checked, dragDisabled, onToggle, onRetry } = props;
  const { prefixWidth, prefixStart, filenameTemplate } = props;
  const id = file.id;
  // Shown in the output cell and compared by the sync indicator: built once per row render.
  const output = useMemo(
    () => outputName(file, { index, prefixWidth, prefixStart, filenameTemplate }),
    [file, index, prefixWidth, prefixStart, filenameTemplate],
  );
  const context = useMemo<FileRowContextValue>(
    () => ({
      ...tableSettingsOf(props),
      index,
      checked,
      dragDisabled,
      dragAttributes,
      dragListeners,
      onToggle: (range: boolean) => onToggle(id, range),
      onRetry,
    }),
    // The callbacks are stable indirections (see FileTableRowProps).
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [...tableSettingValues(props), index, checked, dragDisabled, dragAttributes, dragListeners, id],
  );
  return { output, context };
}
