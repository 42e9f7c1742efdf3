import { Spinner, makeStyles, tokens } from "@fluentui/react-components";

const useStyles = makeStyles({
  root: {
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    justifyContent: "center",
    gap: "16px",
    color: tokens.colorNeutralForeground3,
    textAlign: "center",
    padding: "24px",
    boxSizing: "border-box",
  },
  icon: { fontSize: "44px", opacity: 0.25, lineHeight: 1 },
});

export interface ViewerMessageProps {
  /** An icon character; a spinner when absent. */
  icon?: string | null;
  text: string;
  className?: string;
}

export function ViewerMessage({ icon, text, className }: ViewerMessageProps) {
  const styles = useStyles();
  return (
    <div className={className ? `${styles.root} ${className}` : styles.root} role="status">
      {icon ? (
        <span className={styles.icon} aria-hidden>
          {icon}
        </span>
      ) : (
        <Spinner size="medium" />
      )}
      <span>{text}</span>
    </div>
  );
}
