import { Checkbox } from "@fluentui/react-components";
import { Checkmark12Filled } from "@fluentui/react-icons";
import type { MouseEvent as ReactMouseEvent } from "react";
import type { CellEnv } from "./cellEnv";

const stop = (e: ReactMouseEvent) => e.stopPropagation();

/** The row's check box; a change with Shift held asks for a range. A light row draws the markup of Fluent's check box. */
export function rowCheckbox({ kit, checked, onToggle, light }: CellEnv) {
  // The change event does not carry the modifier keys; the click that caused it does.
  let shiftHeld = false;
  const handlers = {
    onClick(e: ReactMouseEvent<HTMLInputElement>) {
      e.stopPropagation();
      shiftHeld = e.shiftKey;
    },
    onMouseDown: stop,
    onChange() {
      const range = shiftHeld;
      shiftHeld = false;
      onToggle(range);
    },
  };
  if (!light) return <Checkbox checked={checked} aria-label="Select row" input={{ tabIndex: -1 }} {...handlers} />;
  return (
    <span className={checked ? kit.checkbox.checked : kit.checkbox.unchecked}>
      <input type="checkbox" className={kit.checkbox.input} checked={checked} aria-label="Select row" tabIndex={-1} {...handlers} />
      <div aria-hidden="true" className={kit.checkbox.indicator}>
        {checked ? <Checkmark12Filled /> : null}
      </div>
    </span>
  );
}
