import { Checkbox } from "@fluentui/react-components";
import { Checkmark12Filled } from "@fluentui/react-icons";
import type { ChangeEvent, MouseEvent as ReactMouseEvent } from "react";
import { useRef } from "react";
import { useFileRowContext } from "./FileRowContext";
import { useLightRow } from "./lightRow";
import { useRowKit } from "./rowKit";

const stop = (e: ReactMouseEvent) => e.stopPropagation();

interface CheckHandlers {
  onClick(e: ReactMouseEvent<HTMLInputElement>): void;
  onMouseDown(e: ReactMouseEvent<HTMLInputElement>): void;
  onChange(e: ChangeEvent<HTMLInputElement>): void;
}

/** The check box of a light row: the markup of Fluent's check box, with the same handlers. */
function LightCheckbox({ checked, handlers }: { checked: boolean; handlers: CheckHandlers }) {
  const kit = useRowKit();
  return (
    <span className={checked ? kit.checkbox.checked : kit.checkbox.unchecked}>
      <input type="checkbox" className={kit.checkbox.input} checked={checked} aria-label="Select row" tabIndex={-1} {...handlers} />
      <div aria-hidden="true" className={kit.checkbox.indicator}>
        {checked ? <Checkmark12Filled /> : null}
      </div>
    </span>
  );
}

/** The row's check box; a change with Shift held asks for a range. */
export function RowCheckbox() {
  const { checked, onToggle } = useFileRowContext();
  const light = useLightRow();
  // The change event does not carry the modifier keys; the click that caused it does.
  const shiftHeld = useRef(false);
  const handlers: CheckHandlers = {
    onClick(e) {
      e.stopPropagation();
      shiftHeld.current = e.shiftKey;
    },
    onMouseDown: stop,
    onChange() {
      const range = shiftHeld.current;
      shiftHeld.current = false;
      onToggle(range);
    },
  };
  if (light) return <LightCheckbox checked={checked} handlers={handlers} />;
  return <Checkbox checked={checked} aria-label="Select row" input={{ tabIndex: -1 }} {...handlers} />;
}
