import { makeStyles, mergeClasses, tokens } from "@fluentui/react-components";
import type { ReactNode } from "react";

const useStyles = makeStyles({
  row: { display: "grid", gridTemplateColumns: "130px 1fr", columnGap: "12px", alignItems: "baseline" },
  label: { color: tokens.colorNeutralForeground3 },
  value: { overflowWrap: "anywhere", minWidth: 0 },
  mono: { fontFamily: 'ui-monospace, "Cascadia Code", monospace', fontSize: "12px" },
});

/** One label and value of the File info dialog. */
export function InfoRow({ label, children, mono }: { label?: string; children: ReactNode; mono?: boolean }) {
  const styles = useStyles();
  return (
    <div className={styles.row} role="group" aria-label={label}>
      <span className={styles.label}>{label}</span>
      <span className={mergeClasses(styles.value, mono && styles.mono)}>{children}</span>
    </div>
  );
}
