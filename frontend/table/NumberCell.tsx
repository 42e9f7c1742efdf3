import { makeStyles, tokens } from "@fluentui/react-components";
import { numberText } from "./cellRules";
import { useFileRowContext } from "./FileRowContext";

const useStyles = makeStyles({
  number: { fontFamily: "ui-monospace, monospace", fontSize: "12px", color: tokens.colorNeutralForeground3 },
});

export function NumberCell() {
  const styles = useStyles();
  const { index, prefixStart, prefixWidth } = useFileRowContext();
  return <span className={styles.number}>{numberText(index, prefixStart, prefixWidth)}</span>;
}
