import { makeStyles, tokens } from "@fluentui/react-components";

const useStyles = makeStyles({
  name: {
    overflow: "hidden",
    textOverflow: "ellipsis",
    whiteSpace: "nowrap",
    minWidth: 0,
    color: tokens.colorNeutralForeground3,
  },
});

export function OutputNameCell({ name }: { name: string }) {
  const styles = useStyles();
  return (
    <span className={styles.name} title={name}>
      {name}
    </span>
  );
}
