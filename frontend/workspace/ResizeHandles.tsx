import type { MouseEvent } from "react";
import { makeStyles, mergeClasses } from "@fluentui/react-components";
import type { ResizeDirection } from "../services/currentWindow";
import { isDesktopShell, isMacDesktop } from "../services/environment";
import { runWindowOperation } from "./windowActions";

const EDGE = "4px";
const INSET = "8px";
const CORNER = "9px";

const useStyles = makeStyles({
  handle: { position: "fixed", zIndex: 99999 },
  North: { top: 0, left: INSET, right: INSET, height: EDGE, cursor: "ns-resize" },
  South: { bottom: 0, left: INSET, right: INSET, height: EDGE, cursor: "ns-resize" },
  West: { top: INSET, bottom: INSET, left: 0, width: EDGE, cursor: "ew-resize" },
  East: { top: INSET, bottom: INSET, right: 0, width: EDGE, cursor: "ew-resize" },
  NorthWest: { top: 0, left: 0, width: CORNER, height: CORNER, cursor: "nwse-resize" },
  NorthEast: { top: 0, right: 0, width: CORNER, height: CORNER, cursor: "nesw-resize" },
  SouthWest: { bottom: 0, left: 0, width: CORNER, height: CORNER, cursor: "nesw-resize" },
  SouthEast: { bottom: 0, right: 0, width: CORNER, height: CORNER, cursor: "nwse-resize" },
});

/** Edges first, then the corners, which lie above the ends of their edges. */
export const resizeDirections: readonly ResizeDirection[] = [
  "North",
  "South",
  "West",
  "East",
  "NorthWest",
  "NorthEast",
  "SouthWest",
  "SouthEast",
];

export function ResizeHandles() {
  const styles = useStyles();
  if (!isDesktopShell() || isMacDesktop()) return null;
  const onMouseDown = (direction: ResizeDirection) => (event: MouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    void runWindowOperation("resize", (w) => w.startResizeDragging(direction));
  };
  return (
    <>
      {resizeDirections.map((direction) => (
        <div
          key={direction}
          data-resize-handle={direction}
          aria-hidden="true"
          className={mergeClasses(styles.handle, styles[direction])}
          onMouseDown={onMouseDown(direction)}
        />
      ))}
    </>
  );
}
