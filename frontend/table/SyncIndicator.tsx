import { Spinner } from "@fluentui/react-components";
import { CheckmarkCircle16Filled, FolderArrowRight16Regular, Rename16Regular } from "@fluentui/react-icons";
import type { SessionFile } from "../workflow/sessionFile";
import type { CellEnv } from "./cellEnv";
import { syncState } from "./cellRules";
import { rowTooltip } from "./RowTooltip";

/** Whether a reviewed file still waits for a rename or an export. */
export function syncIndicator(env: CellEnv, file: SessionFile, outputName: string) {
  const { kit, light } = env;
  const state = syncState(file, env, outputName);
  if (state.kind === "none") return null;
  if (state.kind === "syncing") {
    return rowTooltip(light, "Syncing…", "label", <Spinner size="extra-tiny" data-sync="syncing" tabIndex={-1} />);
  }
  if (state.kind === "up-to-date") {
    return rowTooltip(
      light,
      "Up to date",
      "label",
      <span className={kit.cells.markDone} data-sync="up-to-date">
        <CheckmarkCircle16Filled />
      </span>,
    );
  }
  return (
    <span className={kit.cells.marks}>
      {state.rename &&
        rowTooltip(
          light,
          "Rename pending",
          "label",
          <span className={kit.cells.markPending} data-sync="rename">
            <Rename16Regular />
          </span>,
        )}
      {state.export &&
        rowTooltip(
          light,
          "Export pending",
          "label",
          <span className={kit.cells.markPending} data-sync="export">
            <FolderArrowRight16Regular />
          </span>,
        )}
    </span>
  );
}
