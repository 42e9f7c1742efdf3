import { Button, makeStyles, Text } from "@fluentui/react-components";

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
});

export function NoMatchingFiles({ onClearFilter }: { onClearFilter(): void }) {
  const styles = useStyles();
  return (
    <div className={styles.root}>
      <Text>No files match</Text>
      <Button size="small" appearance="secondary" onClick={onClearFilter}>
        Clear filter
      </Button>
    </div>
  );
}
