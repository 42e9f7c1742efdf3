import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { DataGridCell, DataGridRow, makeStyles, TableRowIdContextProvider, type DataGridRowProps } from "@fluentui/react-components";
import type { DraggableAttributes, DraggableSyntheticListeners } from "@dnd-kit/core";
import { memo, useMemo, type CSSProperties, type ForwardRefExoticComponent, type RefAttributes } from "react";
import type { SessionFile } from "../workflow/sessionFile";
import { DragHandle } from "./DragHandle";
import { FieldCell } from "./FieldCell";
import { FileRowContext, type FileRowContextValue } from "./FileRowContext";
import type { FileColumnId } from "./columns";
import { outputName } from "./cellRules";
import { NumberCell } from "./NumberCell";
import { OutputNameCell } from "./OutputNameCell";
import { RowCheckbox } from "./RowCheckbox";
import { SourceFileCell } from "./SourceFileCell";
import { StatusCell } from "./StatusCell";

// DataGridRow forwards its ref; its generic typing drops it.
const Row = DataGridRow as unknown as ForwardRefExoticComponent<DataGridRowProps<SessionFile> & RefAttributes<HTMLDivElement>>;

const useStyles = makeStyles({
  sortable: { position: "relative", cursor: "pointer" },
  row: { position: "relative" },
  dragCell: { paddingLeft: "2px", paddingRight: "2px" },
  cell: { minWidth: 0 },
});

export interface FileTableRowProps {
  file: SessionFile;
  index: number;
  prefixWidth: number;
  prefixStart: number;
  filenameTemplate: string;
  workflowRename: boolean;
  workflowExport: boolean;
  syncBusy: boolean;
  rulesRailOpen: boolean;
  rulesEnabled: boolean;
  selected: boolean;
  checked: boolean;
  dragDisabled: boolean;
  tabFocusable: boolean;
  /** Stable callbacks: they must reach the table's latest inputs whenever they are called. */
  onSelect(id: string): void;
  onToggle(id: string, range: boolean): void;
  onRetry(id: string): void;
}

function cellContent(columnId: FileColumnId, file: SessionFile, output: string) {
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

interface RowContentProps extends FileTableRowProps {
  dragAttributes: DraggableAttributes;
  dragListeners: DraggableSyntheticListeners;
}

/** The grid row and its cells; memoised apart from the sortable wrapper, which re-renders on every drag update. */
const RowContent = memo(function RowContent(props: RowContentProps) {
  const styles = useStyles();
  const { file, index, selected, checked, dragDisabled, tabFocusable, onSelect, onToggle, onRetry, dragAttributes, dragListeners } = props;
  const { prefixWidth, prefixStart, filenameTemplate, workflowRename, workflowExport, syncBusy, rulesRailOpen, rulesEnabled } = props;
  const id = file.id;
  // Shown in the output cell and compared by the sync indicator: built once per row render.
  const output = useMemo(
    () => outputName(file, { index, prefixWidth, prefixStart, filenameTemplate }),
    [file, index, prefixWidth, prefixStart, filenameTemplate],
  );
  const context = useMemo<FileRowContextValue>(
    () => ({
      index,
      prefixWidth,
      prefixStart,
      filenameTemplate,
      workflowRename,
      workflowExport,
      syncBusy,
      rulesRailOpen,
      rulesEnabled,
      checked,
      dragDisabled,
      dragAttributes,
      dragListeners,
      onToggle: (range: boolean) => onToggle(id, range),
      onRetry,
    }),
    // The callbacks are stable indirections (see FileTableRowProps).
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [index, prefixWidth, prefixStart, filenameTemplate, workflowRename, workflowExport, syncBusy, rulesRailOpen, rulesEnabled, checked, dragDisabled, dragAttributes, dragListeners, id],
  );
  return (
    <FileRowContext.Provider value={context}>
      <TableRowIdContextProvider value={id}>
        <Row
          className={styles.row}
          appearance={selected ? "brand" : checked ? "neutral" : "none"}
          aria-selected={checked}
          tabIndex={tabFocusable ? 0 : -1}
          data-row-id={id}
          onClick={() => onSelect(id)}
        >
          {({ columnId }) => (
            <DataGridCell className={columnId === "drag" ? styles.dragCell : styles.cell}>
              {cellContent(columnId as FileColumnId, file, output)}
            </DataGridCell>
          )}
        </Row>
      </TableRowIdContextProvider>
    </FileRowContext.Provider>
  );
}, sameContentProps);

function FileTableRowView(props: FileTableRowProps) {
  const styles = useStyles();
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: props.file.id, disabled: props.dragDisabled });
  const style: CSSProperties = {
    transform: CSS.Transform.toString(transform),
    transition,
    opacity: isDragging ? 0.7 : 1,
    zIndex: isDragging ? 1 : undefined,
  };
  return (
    <div ref={setNodeRef} style={style} className={styles.sortable} data-dragging={isDragging ? "" : undefined}>
      <RowContent {...props} dragAttributes={attributes} dragListeners={listeners} />
    </div>
  );
}

const COMPARED: ReadonlyArray<keyof FileTableRowProps> = [
  "file",
  "index",
  "selected",
  "checked",
  "dragDisabled",
  "tabFocusable",
  "prefixWidth",
  "prefixStart",
  "filenameTemplate",
  "workflowRename",
  "workflowExport",
  "syncBusy",
  "rulesRailOpen",
  "rulesEnabled",
];

export function sameRowProps(a: FileTableRowProps, b: FileTableRowProps): boolean {
  return COMPARED.every((k) => a[k] === b[k]);
}

function sameContentProps(a: RowContentProps, b: RowContentProps): boolean {
  return sameRowProps(a, b) && a.dragAttributes === b.dragAttributes && a.dragListeners === b.dragListeners;
}

/** One file as a row of the table; re-renders only when a compared input changes. */
export const FileTableRow = memo(FileTableRowView, sameRowProps);
