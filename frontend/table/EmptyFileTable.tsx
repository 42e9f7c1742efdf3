import { Button, makeStyles, Text, tokens } from "@fluentui/react-components";
import { Add20Regular } from "@fluentui/react-icons";

const useStyles = makeStyles({
  root: {
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    justifyContent: "center",
    gap: "10px",
    height: "100%",
    flexGrow: 1,
  },
  icon: { fontSize: "52px", opacity: 0.35, lineHeight: 1 },
  dim: { color: tokens.colorNeutralForeground3 },
});

export function EmptyFileTable({ onAddFiles }: { onAddFiles(): void }) {
  const styles = useStyles();
  return (
    <div className={styles.root}>
      <span className={styles.icon} aria-hidden>
        📄
      </span>
      <Text weight="semibold">No files yet</Text>
      <Text className={styles.dim}>Drop PDF files anywhere, or add them.</Text>
      <Button appearance="primary" icon={<Add20Regular />} onClick={onAddFiles}>
        Add Files
      </Button>
    </div>
  );
}
