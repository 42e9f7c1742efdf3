import type { CellEnv } from "./cellEnv";

export function outputNameCell({ kit }: CellEnv, name: string) {
  return (
    <span className={kit.cells.output} title={name}>
      {name}
    </span>
  );
}
