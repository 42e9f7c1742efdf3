import type { DraggableAttributes } from "@dnd-kit/core";
import type { PointerEvent as ReactPointerEvent, RefObject } from "react";
import { FILE_TABLE_COLUMNS } from "./columns";
import { cellContent, rowCellEnv, rowOutputName, type FileTableRowProps } from "./rowCells";
import type { RowKit } from "./rowKit";

// A light row has no sortable item; its handle wakes the row instead (see DragHandle).
const NO_DRAG_ATTRIBUTES = {} as DraggableAttributes;

export interface LightRowHandlers {
  rowRef: RefObject<HTMLDivElement>;
  onWake(): void;
  onPointerOver(): void;
  onPressStart(): void;
  wakeForDrag(e: ReactPointerEvent<HTMLElement>): void;
}

/**
 * The row as plain elements with the classes and cell widths of the grid's row, drawn by a
 * function (no component, no hook): it looks and acts as the full row for a click, a check, a
 * retry, a key or a right click, and wakes into the full row for everything else.
 */
export function lightFileRow(props: FileTableRowProps, kit: RowKit, h: LightRowHandlers) {
  const { file, selected, checked, tabFocusable, onSelect } = props;
  const id = file.id;
  const output = rowOutputName(props);
  const env = rowCellEnv(props, kit, NO_DRAG_ATTRIBUTES, undefined, { wakeForDrag: h.wakeForDrag });
  return (
    <div className={kit.frame} style={{ opacity: 1 }}>
      <div
        ref={h.rowRef}
        role="row"
        aria-selected={checked}
        tabIndex={tabFocusable ? 0 : -1}
        data-row-id={id}
        data-light-row=""
        className={kit.row[selected ? "brand" : checked ? "neutral" : "none"]}
        onClick={() => onSelect(id)}
        onFocus={h.onWake}
        onContextMenu={h.onWake}
        onPointerDown={h.onPressStart}
        onPointerOver={h.onPointerOver}
      >
        {FILE_TABLE_COLUMNS.map(({ columnId }) => (
          <div key={columnId} role="gridcell" className={columnId === "drag" ? kit.dragCell : kit.cell} style={kit.cellStyle[columnId]}>
            {cellContent(columnId, file, output, env)}
          </div>
        ))}
      </div>
    </div>
  );
}
