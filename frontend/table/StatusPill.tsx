import type { CellEnv } from "./cellEnv";
import type { PillKind } from "./cellRules";
import { rowTooltip } from "./RowTooltip";

/** A status pill; a tooltip, when given, also labels it. */
export function statusPill({ kit, light }: CellEnv, kind: PillKind, label: string, tooltip?: string) {
  const pill = (
    <span className={kit.cells.pill[kind]} data-pill={kind} tabIndex={tooltip ? -1 : undefined}>
      {label}
    </span>
  );
  return tooltip ? rowTooltip(light, tooltip, "label", pill) : pill;
}
