import { Button, makeStyles, ProgressBar, tokens, Tooltip } from "@fluentui/react-components";
import { ArrowClockwise16Regular, ErrorCircle16Regular } from "@fluentui/react-icons";
import type { SessionFile } from "../workflow/sessionFile";
import { runFailureLines, statusDisplay } from "./cellRules";
import { useFileRowContext } from "./FileRowContext";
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
    <Tooltip content={<>{lines.map((line) => <div key={line}>{line}</div>)}</>} relationship="label">
      <span className={styles.runFailure} data-run-failure="" tabIndex={-1}>
        <ErrorCircle16Regular />
      </span>
    </Tooltip>
  );
}

export function StatusCell({ file, outputName }: { file: SessionFile; outputName: string }) {
  const styles = useStyles();
  const { onRetry } = useFileRowContext();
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
      {shown.retry && (
        <Tooltip content="Retry" relationship="description">
          <Button
            size="small"
            appearance="subtle"
            icon={<ArrowClockwise16Regular />}
            aria-label="Retry"
            tabIndex={-1}
            onClick={(e) => {
              e.stopPropagation();
              onRetry(file.id);
            }}
          />
        </Tooltip>
      )}
      <SyncIndicator file={file} outputName={outputName} />
      <RunFailureMark file={file} />
    </div>
  );
}
