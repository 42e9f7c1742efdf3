import { makeStyles, tokens } from "@fluentui/react-components";
import { CheckmarkCircle16Filled, FolderArrowRight16Regular, HourglassHalf16Regular, Rename16Regular } from "@fluentui/react-icons";
import type { SessionFile } from "../workflow/sessionFile";
import { syncState } from "./cellRules";
import { useFileRowContext } from "./FileRowContext";
import { RowTooltip } from "./RowTooltip";

const useStyles = makeStyles({
  marks: { display: "inline-flex", alignItems: "center", gap: "2px" },
  pending: { color: tokens.colorPaletteMarigoldForeground1, display: "inline-flex" },
  done: { color: tokens.colorPaletteGreenForeground1, display: "inline-flex" },
});

/** Whether a reviewed file still waits for a rename or an export. */
export function SyncIndicator({ file, outputName }: { file: SessionFile; outputName: string }) {
  const styles = useStyles();
  const ctx = useFileRowContext();
  const state = syncState(file, ctx, outputName);
  if (state.kind === "none") return null;
  if (state.kind === "syncing") {
    // Still, as the toolbar's mark of a run: a turning one on every row would have the window composited on every frame.
    return (
      <RowTooltip content="Syncing…" relationship="label">
        <span className={styles.pending} data-sync="syncing" tabIndex={-1}>
          <HourglassHalf16Regular />
        </span>
      </RowTooltip>
    );
  }
  if (state.kind === "up-to-date") {
    return (
      <RowTooltip content="Up to date" relationship="label">
        <span className={styles.done} data-sync="up-to-date">
          <CheckmarkCircle16Filled />
        </span>
      </RowTooltip>
    );
  }
  return (
    <span className={styles.marks}>
      {state.rename && (
        <RowTooltip content="Rename pending" relationship="label">
          <span className={styles.pending} data-sync="rename">
            <Rename16Regular />
          </span>
        </RowTooltip>
      )}
      {state.export && (
        <RowTooltip content="Export pending" relationship="label">
          <span className={styles.pending} data-sync="export">
            <FolderArrowRight16Regular />
          </span>
        </RowTooltip>
      )}
    </span>
  );
}
