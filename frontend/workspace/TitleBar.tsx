import type { ReactNode } from "react";
import { makeStyles, mergeClasses, tokens } from "@fluentui/react-components";
import { Dismiss16Regular, Maximize16Regular, Subtract16Regular } from "@fluentui/react-icons";
import type { AppWindow } from "../services/currentWindow";
import { isMacDesktop } from "../services/environment";
import { runWindowOperation } from "./windowActions";

/** The host's drag-region marker: a press directly on a marked element moves the window. */
const dragRegion = { "data-drag-region": "true" } as const;

const useStyles = makeStyles({
  bar: {
    height: "34px",
    flexShrink: 0,
    display: "flex",
    alignItems: "center",
    paddingLeft: "12px",
    gap: "8px",
    backgroundColor: tokens.colorNeutralBackground3,
    borderBottom: `1px solid ${tokens.colorNeutralStroke2}`,
    userSelect: "none",
    WebkitUserSelect: "none",
    position: "relative",
  },
  barMac: { paddingLeft: "78px" },
  name: {
    display: "flex",
    alignItems: "center",
    gap: "6px",
    fontSize: "12px",
    fontWeight: tokens.fontWeightSemibold,
    color: tokens.colorNeutralForeground2,
  },
  nameMac: {
    position: "absolute",
    left: "50%",
    transform: "translateX(-50%)",
    fontWeight: tokens.fontWeightRegular,
  },
  spacer: { flexGrow: 1, height: "100%" },
  controls: { display: "flex", height: "34px" },
  button: {
    width: "46px",
    height: "34px",
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    color: tokens.colorNeutralForeground3,
    cursor: "pointer",
    ":hover": { backgroundColor: tokens.colorNeutralBackground3Hover, color: tokens.colorNeutralForeground1 },
  },
  close: { ":hover": { backgroundColor: "#c42b1c", color: "#ffffff" } },
});

/** Left to right; the middle button keeps its label and icon while the window is maximized. */
const windowButtons: ReadonlyArray<{ label: string; icon: ReactNode; operation: (window: AppWindow) => Promise<void> }> = [
  { label: "Minimize", icon: <Subtract16Regular />, operation: (w) => w.minimize() },
  { label: "Maximize", icon: <Maximize16Regular />, operation: (w) => w.toggleMaximize() },
  { label: "Close", icon: <Dismiss16Regular />, operation: (w) => w.close() },
];

export function TitleBar() {
  const styles = useStyles();
  const mac = isMacDesktop();
  return (
    <div {...dragRegion} className={mergeClasses(styles.bar, mac && styles.barMac)}>
      <div {...dragRegion} className={mergeClasses(styles.name, mac && styles.nameMac)}>
        Ambrel
      </div>
      <div {...dragRegion} className={styles.spacer} />
      {!mac && (
        <div className={styles.controls}>
          {windowButtons.map(({ label, icon, operation }) => (
            <div
              key={label}
              role="button"
              aria-label={label}
              title={label}
              className={mergeClasses(styles.button, label === "Close" && styles.close)}
              onClick={() => void runWindowOperation(label, operation)}
            >
              {icon}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
