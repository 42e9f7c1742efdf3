import { numberText } from "./cellRules";
import type { CellEnv } from "./cellEnv";

export function numberCell({ kit, index, prefixStart, prefixWidth }: CellEnv) {
  return <span className={kit.cells.number}>{numberText(index, prefixStart, prefixWidth)}</span>;
}
