import { Checkbox, Tooltip } from "@fluentui/react-components";
import { formatKeyCombo } from "../workspace/keyboardShortcuts";
import type { SelectAllState } from "./tableRules";

export function SelectAllCheckbox({ state, onChange }: { state: SelectAllState; onChange(): void }) {
  return (
    <Tooltip
      relationship="description"
      content={
        <>
          Select all <kbd>{formatKeyCombo("Mod+A")}</kbd>
        </>
      }
    >
      <Checkbox checked={state} aria-label="Select all rows" onChange={onChange} />
    </Tooltip>
  );
}
