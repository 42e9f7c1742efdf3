import { Pin12Filled } from "@fluentui/react-icons";
import type { SessionFile } from "../workflow/sessionFile";
import { fieldCellDisplay, PINNED_NOTE } from "./cellRules";
import type { CellEnv } from "./cellEnv";

/** A sheet field of a row, with its Data Rules, pin and auto-extraction marks. */
export function fieldCell(env: CellEnv, file: SessionFile, fieldKey: string) {
  const c = env.kit.cells;
  const shown = fieldCellDisplay(file, fieldKey, env);
  if (shown.kind === "empty") return <span className={c.empty}>—</span>;
  const pin = <Pin12Filled className={c.pin} aria-label={PINNED_NOTE} />;
  const value = (underlined: boolean) => <span className={underlined ? c.textUnderlined : c.text}>{shown.value}</span>;
  if (shown.kind === "auto") {
    return (
      <span className={c.auto} title={shown.tooltip} data-field-mark="auto">
        <span className={c.dot} />
        {shown.pinned && pin}
        {value(shown.underlined)}
      </span>
    );
  }
  if (shown.kind === "pinned") {
    return (
      <span className={c.group} title={shown.tooltip} data-field-mark="pinned">
        {pin}
        {value(false)}
      </span>
    );
  }
  return (
    <span className={c.group} title={shown.tooltip ?? undefined}>
      {value(shown.underlined)}
    </span>
  );
}
