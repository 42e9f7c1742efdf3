import { Button, ProgressBar } from "@fluentui/react-components";
import { ArrowClockwise16Regular, ErrorCircle16Regular } from "@fluentui/react-icons";
import type { MouseEvent as ReactMouseEvent } from "react";
import type { SessionFile } from "../workflow/sessionFile";
import type { CellEnv } from "./cellEnv";
import { runFailureLines, statusDisplay } from "./cellRules";
import { rowTooltip } from "./RowTooltip";
import { statusPill } from "./StatusPill";
import { syncIndicator } from "./SyncIndicator";

/** The reasons the last rename or export left the file as it was, behind a red mark. */
function runFailureMark({ kit, light }: CellEnv, file: SessionFile) {
  const lines = runFailureLines(file);
  if (lines.length === 0) return null;
  return rowTooltip(
    light,
    <>{lines.map((line) => <div key={line}>{line}</div>)}</>,
    "label",
    <span className={kit.cells.runFailure} data-run-failure="" tabIndex={-1}>
      <ErrorCircle16Regular />
    </span>,
  );
}

/** The retry button; a light row draws the markup of the full row's button, without its tooltip. */
function retryButton({ kit, light, onRetry }: CellEnv, file: SessionFile) {
  const onClick = (e: ReactMouseEvent) => {
    e.stopPropagation();
    onRetry(file.id);
  };
  if (light) {
    return (
      <button type="button" aria-label="Retry" tabIndex={-1} className={kit.iconButton.root} onClick={onClick}>
        <span className={kit.iconButton.icon}>
          <ArrowClockwise16Regular />
        </span>
      </button>
    );
  }
  return rowTooltip(
    light,
    "Retry",
    "description",
    <Button size="small" appearance="subtle" icon={<ArrowClockwise16Regular />} aria-label="Retry" tabIndex={-1} onClick={onClick} />,
  );
}

export function statusCell(env: CellEnv, file: SessionFile, outputName: string) {
  const c = env.kit.cells;
  const shown = statusDisplay(file);
  if (shown.layout === "progress") {
    return (
      <div className={c.stack}>
        <span>{statusPill(env, shown.kind, shown.label)}</span>
        <ProgressBar thickness="medium" value={shown.progress ?? undefined} />
      </div>
    );
  }
  return (
    <div className={c.statusRow}>
      {statusPill(env, shown.kind, shown.label, shown.tooltip)}
      {shown.retry && retryButton(env, file)}
      {syncIndicator(env, file, outputName)}
      {runFailureMark(env, file)}
    </div>
  );
}
