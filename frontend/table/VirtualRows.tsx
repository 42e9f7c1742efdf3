import { makeStyles } from "@fluentui/react-components";
import { useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { useCallback, useLayoutEffect, type MutableRefObject, type ReactNode, type RefObject } from "react";
import type { SessionFile } from "../workflow/sessionFile";
import { useActiveDrag, type ActiveDrag } from "./activeDrag";
import type { RowWakeControl } from "./rowWake";

export const ROW_HEIGHT_ESTIMATE = 32;
export const OVERSCAN_ROWS = 12;

export type TableVirtualizer = Virtualizer<HTMLDivElement, Element>;

// Rows are placed by their top, not by a transform: a row keeps its place while the list
// scrolls, and rows without transforms share their paint properties, so the rows that enter
// a frame add no transform nodes to paint and composite.
const useStyles = makeStyles({
  rowArea: { position: "relative", width: "100%" },
  virtualItem: { position: "absolute", top: 0, left: 0, width: "100%" },
});

interface VirtualRowsProps {
  visible: SessionFile[];
  containerRef: RefObject<HTMLDivElement>;
  rowAreaRef: MutableRefObject<HTMLDivElement | null>;
  /** Receives the virtualizer, for the table's scrolling to a row. */
  virtualizerRef: MutableRefObject<TableVirtualizer | null>;
  scrollMargin: number;
  /** The dragged row; a drag's start and end re-render this component alone. */
  drag: ActiveDrag;
  rowWake: RowWakeControl;
  renderRow(file: SessionFile, mountLight: boolean): ReactNode;
}

/**
 * The row area and its virtual rows. Scrolling, and a drag's start and end, re-render this
 * component alone, not the table, its header or its drag context.
 */
export function VirtualRows({ visible, containerRef, rowAreaRef, virtualizerRef, scrollMargin, drag, rowWake, renderRow }: VirtualRowsProps) {
  const styles = useStyles();
  const activeDrag = useActiveDrag(drag);
  const getItemKey = useCallback((i: number) => visible[i]?.id ?? i, [visible]);
  const virtualizer = useVirtualizer({
    count: visible.length,
    getScrollElement: () => containerRef.current,
    estimateSize: () => ROW_HEIGHT_ESTIMATE,
    overscan: OVERSCAN_ROWS,
    scrollMargin,
    getItemKey,
  });
  useLayoutEffect(() => {
    virtualizerRef.current = virtualizer;
  }, [virtualizerRef, virtualizer]);

  // Rows mounted while the list scrolls start light; they become full rows once it settles,
  // and at once when a drag starts, so that every row on screen is a drop target.
  const mountLight = virtualizer.isScrolling && activeDrag === null;
  useLayoutEffect(() => rowWake.set(mountLight, activeDrag !== null), [rowWake, mountLight, activeDrag]);

  // The rows stay virtual during a drag: only the rows on screen (and the dragged one, wherever
  // it has scrolled to) are mounted, so only they are drop targets and a drag starts at once.
  const items = virtualizer.getVirtualItems().map((item) => ({ file: visible[item.index], index: item.index, start: item.start }));
  if (activeDrag !== null && !items.some((item) => item.file?.id === activeDrag)) {
    const index = visible.findIndex((f) => f.id === activeDrag);
    const measured = virtualizer.measurementsCache[index];
    if (index >= 0 && measured) items.push({ file: visible[index], index, start: measured.start });
  }
  return (
    <div role="rowgroup" ref={rowAreaRef} className={styles.rowArea} style={{ height: virtualizer.getTotalSize() }}>
      {items.map(({ file, index, start }) =>
        file ? (
          <div
            key={file.id}
            data-index={index}
            ref={virtualizer.measureElement}
            className={styles.virtualItem}
            style={{ top: start - scrollMargin }}
          >
            {renderRow(file, mountLight)}
          </div>
        ) : null,
      )}
    </div>
  );
}
