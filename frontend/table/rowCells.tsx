import type { DraggableAttributes, DraggableSyntheticListeners } from "@dnd-kit/core";
import type { SessionFile } from "../workflow/sessionFile";
import type { CellEnv, LightRowValue } from "./cellEnv";
import { outputName } from "./cellRules";
import type { FileColumnId } from "./columns";
import { dragHandle } from "./DragHandle";
import { fieldCell } from "./FieldCell";
import { numberCell } from "./NumberCell";
import { outputNameCell } from "./OutputNameCell";
import { rowCheckbox } from "./RowCheckbox";
import type { RowKit } from "./rowKit";
import { sourceFileCell } from "./SourceFileCell";
import { statusCell } from "./StatusCell";
import { tableSettingsOf, type TableSettings } from "./tableSettings";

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

export function cellContent(columnId: FileColumnId, file: SessionFile, output: string, env: CellEnv) {
  switch (columnId) {
    case "select":
      return rowCheckbox(env);
    case "drag":
      return dragHandle(env);
    case "num":
      return numberCell(env);
    case "file":
      return sourceFileCell(env, file.filename);
    case "output":
      return outputNameCell(env, output);
    case "status":
      return statusCell(env, file, output);
    default:
      return fieldCell(env, file, columnId);
  }
}

/** The row's output name, shown in the output cell and compared by the sync indicator: built once per row render. */
export function rowOutputName(props: FileTableRowProps): string {
  const { file, index, prefixWidth, prefixStart, filenameTemplate } = props;
  return outputName(file, { index, prefixWidth, prefixStart, filenameTemplate });
}

/** What the row's cells are drawn from. */
export function rowCellEnv(
  props: FileTableRowProps,
  kit: RowKit,
  dragAttributes: DraggableAttributes,
  dragListeners: DraggableSyntheticListeners,
  light: LightRowValue | null,
): CellEnv {
  const { file, index, checked, dragDisabled, onToggle, onRetry } = props;
  return {
    ...tableSettingsOf(props),
    kit,
    index,
    checked,
    dragDisabled,
    dragAttributes,
    dragListeners,
    // The callbacks are stable indirections (see FileTableRowProps).
    onToggle: (range: boolean) => onToggle(file.id, range),
    onRetry,
    light,
  };
}
