import { makeStyles, mergeClasses, tokens } from "@fluentui/react-components";
import { ReOrderDotsVertical20Regular } from "@fluentui/react-icons";
import type { MouseEvent as ReactMouseEvent } from "react";
import { useFileRowContext } from "./FileRowContext";
import { useLightRow } from "./lightRow";
import { RowTooltip } from "./RowTooltip";

const useStyles = makeStyles({
  box: {
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    width: "16px",
    height: "20px",
    color: tokens.colorNeutralForeground4,
    cursor: "grab",
    touchAction: "none",
  },
  disabled: { cursor: "default", opacity: 0.35 },
});

const stop = (e: ReactMouseEvent) => e.stopPropagation();

/** The only place a row drag starts. */
export function DragHandle() {
  const styles = useStyles();
  const { dragDisabled, dragAttributes, dragListeners } = useFileRowContext();
  const light = useLightRow();
  if (dragDisabled) {
    return (
      <RowTooltip content="Clear filter to reorder" relationship="label">
        <span className={mergeClasses(styles.box, styles.disabled)} onClick={stop} data-drag-handle="disabled">
          <ReOrderDotsVertical20Regular />
        </span>
      </RowTooltip>
    );
  }
  if (light) {
    // A press here makes the row full and goes on to its handle, where the drag starts.
    return (
      <span className={styles.box} tabIndex={-1} onClick={stop} onPointerDown={light.wakeForDrag} data-drag-handle="">
        <ReOrderDotsVertical20Regular />
      </span>
    );
  }
  // dnd-kit's attributes carry role "button" and tab index 0; the handle takes neither.
  const { role: _role, tabIndex: _tabIndex, ...attributes } = dragAttributes;
  return (
    <span className={styles.box} {...attributes} {...dragListeners} tabIndex={-1} onClick={stop} data-drag-handle="">
      <ReOrderDotsVertical20Regular />
    </span>
  );
}
