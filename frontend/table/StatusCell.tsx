import { Button, makeStyles, ProgressBar, tokens } from "@fluentui/react-components";
import { ArrowClockwise16Regular, ErrorCircle16Regular } from "@fluentui/react-icons";
import type { MouseEvent as ReactMouseEvent } from "react";
import type { SessionFile } from "../workflow/sessionFile";
import { runFailureLines, statusDisplay } from "./cellRules";
import { useFileRowContext } from "./FileRowContext";
import { useLightRow } from "./lightRow";
import { useRowKit } from "./rowKit";
import { RowTooltip } from "./RowTooltip";
import { StatusPill } from "./StatusPill";
import { SyncIndicator } from "./SyncIndicator";

const useStyles = makeStyles({
  stack: { display: "flex", flexDirection: "column", gap: "4px", minWidth: "108px", width: "100%" },
  row: { display: "flex", alignItems: "center", gap: "6px" },
  runFailure: { color: tokens.colorPaletteRedForeground1, display: "inline-flex" },
});

/** The reasons the last rename or export left the file as it was, behind a red mark. */
function RunFailureMark({ file }: { file: SessionFile }) {
  const styles = useStyles();
  const lines = runFailureLines(file);
  if (lines.length === 0) return null;
  return (
    <RowTooltip content={<>{lines.map((line) => <div key={line}>{line}</div>)}</>} relationship="label">
      <span className={styles.runFailure} data-run-failure="" tabIndex={-1}>
        <ErrorCircle16Regular />
      </span>
    </RowTooltip>
  );
}

/** The retry button of a light row: the markup of the full row's button, without its tooltip. */
function LightRetryButton({ onClick }: { onClick(e: ReactMouseEvent): void }) {
  const kit = useRowKit();
  return (
    <button type="button" aria-label="Retry" tabIndex={-1} className={kit.iconButton.root} onClick={onClick}>
      <span className={kit.iconButton.icon}>
        <ArrowClockwise16Regular />
      </span>
    </button>
  );
}

function RetryButton({ file }: { file: SessionFile }) {
  const { onRetry } = useFileRowContext();
  const light = useLightRow();
  const onClick = (e: ReactMouseEvent) => {
    e.stopPropagation();
    onRetry(file.id);
  };
  if (light) return <LightRetryButton onClick={onClick} />;
  return (
    <RowTooltip content="Retry" relationship="description">
      <Button size="small" appearance="subtle" icon={<ArrowClockwise16Regular />} aria-label="Retry" tabIndex={-1} onClick={onClick} />
    </RowTooltip>
  );
}

export function StatusCell({ file, outputName }: { file: SessionFile; outputName: string }) {
  const styles = useStyles();
  const shown = statusDisplay(file);
  if (shown.layout === "progress") {
    return (
      <div className={styles.stack}>
        <span>
          <StatusPill kind={shown.kind} label={shown.label} />
        </span>
        <ProgressBar thickness="medium" value={shown.progress ?? undefined} />
      </div>
    );
  }
  return (
    <div className={styles.row}>
      <StatusPill kind={shown.kind} label={shown.label} tooltip={shown.tooltip} />
      {shown.retry && <RetryButton file={file} />}
      <SyncIndicator file={file} outputName={outputName} />
      <RunFailureMark file={file} />
    </div>
  );
}
