import { Checkbox } from "@fluentui/react-components";
import type { MouseEvent as ReactMouseEvent } from "react";
import { useRef } from "react";
import { useFileRowContext } from "./FileRowContext";

const stop = (e: ReactMouseEvent) => e.stopPropagation();

/** The row's check box; a change with Shift held asks for a range. */
export function RowCheckbox() {
  const { checked, onToggle } = useFileRowContext();
  // The change event does not carry the modifier keys; the click that caused it does.
  const shiftHeld = useRef(false);
  return (
    <Checkbox
      checked={checked}
      aria-label="Select row"
      input={{ tabIndex: -1 }}
      onClick={(e) => {
        e.stopPropagation();
        shiftHeld.current = e.shiftKey;
      }}
      onMouseDown={stop}
      onChange={() => {
        const range = shiftHeld.current;
        shiftHeld.current = false;
        onToggle(range);
      }}
    />
  );
}
