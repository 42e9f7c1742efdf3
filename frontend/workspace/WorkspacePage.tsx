import { makeStyles, tokens } from "@fluentui/react-components";
import { isDesktopShell } from "../services/environment";

const useStyles = makeStyles({
  page: {
    flexGrow: 1,
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    justifyContent: "center",
    color: tokens.colorNeutralForeground3,
    backgroundColor: tokens.colorNeutralBackground2,
  },
});

// Placeholder until the workspace page lands.
export function WorkspacePage() {
  const styles = useStyles();
  return (
    <main className={styles.page} data-testid="workspace-placeholder">
      <p data-testid="shell-kind">{isDesktopShell() ? "desktop" : "browser"}</p>
    </main>
  );
}
