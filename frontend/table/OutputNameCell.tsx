import { makeStyles, tokens } from "@fluentui/react-components";
import type { SessionFile } from "../workflow/sessionFile";
import { outputName } from "./cellRules";
import { useFileRowContext } from "./FileRowContext";

const useStyles = makeStyles({
  name: {
    overflow: "hidden",
    textOverflow: "ellipsis",
    whiteSpace: "nowrap",
    minWidth: 0,
    color: tokens.colorNeutralForeground3,
  },
});

export function OutputNameCell({ file }: { file: SessionFile }) {
  const styles = useStyles();
  const ctx = useFileRowContext();
  const name = outputName(file, ctx);
  return (
    <span className={styles.name} title={name}>
      {name}
    </span>
  );
}
