import { ReOrderDotsVertical20Regular } from "@fluentui/react-icons";
import type { MouseEvent as ReactMouseEvent } from "react";
import type { CellEnv } from "./cellEnv";
import { rowTooltip } from "./RowTooltip";

const stop = (e: ReactMouseEvent) => e.stopPropagation();

/** The only place a row drag starts. */
export function dragHandle({ kit, dragDisabled, dragAttributes, dragListeners, light }: CellEnv) {
  if (dragDisabled) {
    return rowTooltip(
      light,
      "Clear filter to reorder",
      "label",
      <span className={kit.cells.handleDisabled} onClick={stop} data-drag-handle="disabled">
        <ReOrderDotsVertical20Regular />
      </span>,
    );
  }
  if (light) {
    // A press here makes the row full and goes on to its handle, where the drag starts.
    return (
      <span className={kit.cells.handle} tabIndex={-1} onClick={stop} onPointerDown={light.wakeForDrag} data-drag-handle="">
        <ReOrderDotsVertical20Regular />
      </span>
    );
  }
  // dnd-kit's attributes carry role "button" and tab index 0; the handle takes neither.
  const { role: _role, tabIndex: _tabIndex, ...attributes } = dragAttributes;
  return (
    <span className={kit.cells.handle} {...attributes} {...dragListeners} tabIndex={-1} onClick={stop} data-drag-handle="">
      <ReOrderDotsVertical20Regular />
    </span>
  );
}
