import { makeStyles, TableCellLayout } from "@fluentui/react-components";

const useStyles = makeStyles({
  layout: { minWidth: 0, overflow: "hidden" },
  name: { overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", display: "block" },
});

export function SourceFileCell({ filename }: { filename: string }) {
  const styles = useStyles();
  return (
    <TableCellLayout truncate className={styles.layout}>
      <span className={styles.name}>{filename}</span>
    </TableCellLayout>
  );
}
