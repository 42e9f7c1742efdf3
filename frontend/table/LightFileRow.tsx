import type { DraggableAttributes } from "@dnd-kit/core";
import { useMemo, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { FILE_TABLE_COLUMNS } from "./columns";
import { FileRowContext } from "./FileRowContext";
import { LightRowContext, type LightRowValue } from "./lightRow";
import { cellContent, useRowCells, type FileTableRowProps } from "./rowCells";
import { useRowKit } from "./rowKit";
import { useRowStyles } from "./rowStyles";
import { useRowWake } from "./rowWake";

// A light row has no sortable item; its handle wakes the row instead (see DragHandle).
const NO_DRAG_ATTRIBUTES = {} as DraggableAttributes;

interface LightFileRowProps extends FileTableRowProps {
  rowRef: RefObject<HTMLDivElement>;
  onWake(): void;
  onPointerArrived(): void;
  onPressStart(): void;
  wakeForDrag(e: ReactPointerEvent<HTMLElement>): void;
}

/**
 * The row as plain elements with the classes and cell widths of the grid's row: it looks and
 * acts as the full row for a click, a check, a retry, a key or a right click, and wakes into the
 * full row for everything else.
 */
export function LightFileRow(props: LightFileRowProps) {
  const kit = useRowKit();
  const styles = useRowStyles();
  const rowWake = useRowWake();
  const { file, selected, checked, tabFocusable, onSelect, rowRef, onWake, onPointerArrived, onPressStart, wakeForDrag } = props;
  const id = file.id;
  const { output, context } = useRowCells(props, NO_DRAG_ATTRIBUTES, undefined);
  const light = useMemo<LightRowValue>(() => ({ wakeForDrag }), [wakeForDrag]);
  return (
    <div className={styles.sortable} style={{ opacity: 1 }}>
      <FileRowContext.Provider value={context}>
        <LightRowContext.Provider value={light}>
          <div
            ref={rowRef}
            role="row"
            aria-selected={checked}
            tabIndex={tabFocusable ? 0 : -1}
            data-row-id={id}
            data-light-row=""
            className={kit.row[selected ? "brand" : checked ? "neutral" : "none"]}
            onClick={() => onSelect(id)}
            onFocus={onWake}
            onContextMenu={onWake}
            onPointerDown={onPressStart}
            // While the list scrolls under a resting pointer, the settling wakes the rows instead.
            onPointerOver={() => {
              if (!rowWake.lightNow()) onPointerArrived();
            }}
          >
            {FILE_TABLE_COLUMNS.map(({ columnId }) => (
              <div
                key={columnId}
                role="gridcell"
                className={columnId === "drag" ? kit.dragCell : kit.cell}
                style={kit.cellStyle[columnId]}
              >
                {cellContent(columnId, file, output)}
              </div>
            ))}
          </div>
        </LightRowContext.Provider>
      </FileRowContext.Provider>
    </div>
  );
}
