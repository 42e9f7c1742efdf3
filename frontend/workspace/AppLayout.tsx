import { Navigate, Route, Routes } from "react-router-dom";
import { makeStyles } from "@fluentui/react-components";
import { TitleBar } from "./TitleBar";
import { WorkspacePage } from "./WorkspacePage";

const useStyles = makeStyles({
  // Clipped, not scrollable: a scroll into view never moves the page out of the window.
  layout: { height: "100%", display: "flex", flexDirection: "column", overflow: "clip" },
  content: { flex: 1, minHeight: 0, display: "flex", flexDirection: "column" },
});

export function AppLayout() {
  const styles = useStyles();
  return (
    <div className={styles.layout}>
      <TitleBar />
      <div className={styles.content}>
        <Routes>
          <Route path="/" element={<WorkspacePage />} />
          <Route path="*" element={<Navigate to="/" replace />} />
        </Routes>
      </div>
    </div>
  );
}
