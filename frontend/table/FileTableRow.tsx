import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { DataGridCell, DataGridRow, TableRowIdContextProvider, type DataGridRowProps } from "@fluentui/react-components";
import type { DraggableAttributes, DraggableSyntheticListeners } from "@dnd-kit/core";
import {
  memo,
  startTransition,
  useCallback,
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type ForwardRefExoticComponent,
  type PointerEvent as ReactPointerEvent,
  type RefAttributes,
  type RefObject,
} from "react";
import { flushSync } from "react-dom";
import type { SessionFile } from "../workflow/sessionFile";
import type { FileColumnId } from "./columns";
import { lightFileRow } from "./LightFileRow";
import { cellContent, rowCellEnv, rowOutputName, type FileTableRowProps } from "./rowCells";
import { useRowKit } from "./rowKit";
import { useRowWake } from "./rowWake";
import { TABLE_SETTING_KEYS } from "./tableSettings";

export type { FileTableRowProps } from "./rowCells";

// DataGridRow forwards its ref; its generic typing drops it.
const Row = DataGridRow as unknown as ForwardRefExoticComponent<DataGridRowProps<SessionFile> & RefAttributes<HTMLDivElement>>;

interface RowContentProps extends FileTableRowProps {
  dragAttributes: DraggableAttributes;
  dragListeners: DraggableSyntheticListeners;
  rowRef: RefObject<HTMLDivElement>;
}

/** The grid row and its cells; memoised apart from the sortable wrapper, which re-renders on every drag update. */
const RowContent = memo(function RowContent(props: RowContentProps) {
  const kit = useRowKit();
  const { file, selected, checked, tabFocusable, onSelect, dragAttributes, dragListeners, rowRef } = props;
  const id = file.id;
  const output = rowOutputName(props);
  const env = rowCellEnv(props, kit, dragAttributes, dragListeners, null);
  return (
    <TableRowIdContextProvider value={id}>
      <Row
        ref={rowRef}
        className={kit.rowOwn}
        appearance={selected ? "brand" : checked ? "neutral" : "none"}
        aria-selected={checked}
        tabIndex={tabFocusable ? 0 : -1}
        data-row-id={id}
        onClick={() => onSelect(id)}
      >
        {({ columnId }) => (
          <DataGridCell className={columnId === "drag" ? kit.dragCellOwn : kit.cellOwn}>
            {cellContent(columnId as FileColumnId, file, output, env)}
          </DataGridCell>
        )}
      </Row>
    </TableRowIdContextProvider>
  );
}, sameContentProps);

/** The full row: a sortable item of the drag context, drawn with the grid's own components. */
function SortableRow(props: FileTableRowProps & { rowRef: RefObject<HTMLDivElement> }) {
  const kit = useRowKit();
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: props.file.id, disabled: props.dragDisabled });
  const style: CSSProperties = {
    transform: CSS.Transform.toString(transform),
    transition,
    opacity: isDragging ? 0.7 : 1,
    zIndex: isDragging ? 1 : undefined,
  };
  return (
    <div ref={setNodeRef} style={style} className={kit.frame} data-dragging={isDragging ? "" : undefined}>
      <RowContent {...props} dragAttributes={attributes} dragListeners={listeners} />
    </div>
  );
}

// What had the focus in a light row when it woke, to focus the same in the full row.
type FocusedPart = "row" | "checkbox" | null;

function focusedPart(row: HTMLElement | null): FocusedPart {
  const active = row?.ownerDocument.activeElement;
  if (!row || !active || !row.contains(active)) return null;
  return active instanceof HTMLInputElement && active.type === "checkbox" ? "checkbox" : "row";
}

function pointerInit(e: PointerEvent): PointerEventInit {
  const { clientX, clientY, screenX, screenY, button, buttons, pointerId, pointerType, isPrimary, width, height, pressure } = e;
  const { ctrlKey, shiftKey, altKey, metaKey } = e;
  return {
    bubbles: true,
    cancelable: true,
    composed: true,
    ...{ clientX, clientY, screenX, screenY, button, buttons, pointerId, pointerType, isPrimary, width, height, pressure },
    ...{ ctrlKey, shiftKey, altKey, metaKey },
  };
}

/**
 * A row mounted while the table scrolls starts light: plain elements that draw as the full row
 * but carry no sortable item, tooltips or focus machinery. It becomes the full row when the
 * scrolling settles or a drag starts, and when the user points at it, presses it, focuses it or
 * opens its menu; the focus stays where it was.
 */
function FileTableRowView(props: FileTableRowProps) {
  const rowWake = useRowWake();
  const kit = useRowKit();
  const [full, setFull] = useState(() => !props.mountLight);
  const lightRef = useRef<HTMLDivElement>(null);
  const fullRef = useRef<HTMLDivElement>(null);
  const refocus = useRef<FocusedPart>(null);

  // A press on the light row holds it light until the press ends, so its click lands where it began.
  const pressed = useRef(false);

  const wake = useCallback(() => {
    if (pressed.current) return;
    refocus.current ??= focusedPart(lightRef.current);
    setFull(true);
  }, []);
  // The pointer came over the row: full at once, before a press can land on the light elements.
  // While the list scrolls under a resting pointer, the settling wakes the rows instead.
  const onPointerOver = useCallback(() => {
    if (!rowWake.lightNow()) flushSync(wake);
  }, [rowWake, wake]);

  const onPressStart = useCallback(() => {
    const view = lightRef.current?.ownerDocument.defaultView;
    if (!view || pressed.current) return;
    pressed.current = true;
    const done = () => {
      view.removeEventListener("pointerup", done, true);
      view.removeEventListener("pointercancel", done, true);
      // After the click that ends the press.
      view.setTimeout(() => {
        pressed.current = false;
        wake();
      }, 0);
    };
    view.addEventListener("pointerup", done, true);
    view.addEventListener("pointercancel", done, true);
  }, [wake]);

  useEffect(() => {
    if (full) return;
    const woken = (urgent: boolean) => (urgent ? wake() : startTransition(wake));
    if (!rowWake.lightNow()) {
      woken(false);
      return;
    }
    return rowWake.subscribe(woken);
  }, [full, rowWake, wake]);

  // A passive effect, after the full row's own: its focus indicators see the focus arrive.
  useEffect(() => {
    const part = refocus.current;
    refocus.current = null;
    const row = fullRef.current;
    if (!full || !part || !row) return;
    const active = row.ownerDocument.activeElement;
    if (active && active !== row.ownerDocument.body) return;
    const target = part === "checkbox" ? row.querySelector<HTMLElement>('input[type="checkbox"]') : row;
    target?.focus({ preventScroll: true });
  }, [full]);

  // A press on a light row's drag handle: the full row takes the press over, so the drag starts.
  const wakeForDrag = useCallback((e: ReactPointerEvent<HTMLElement>) => {
    const init = pointerInit(e.nativeEvent);
    flushSync(() => setFull(true));
    const handle = fullRef.current?.querySelector<HTMLElement>('[data-drag-handle=""]');
    if (!handle) return;
    handle.focus({ preventScroll: true });
    handle.dispatchEvent(new PointerEvent("pointerdown", init));
  }, []);

  if (full) return <SortableRow {...props} rowRef={fullRef} />;
  return lightFileRow(props, kit, { rowRef: lightRef, onWake: wake, onPointerOver, onPressStart, wakeForDrag });
}

const COMPARED: ReadonlyArray<keyof FileTableRowProps> = [
  "file",
  "index",
  "selected",
  "checked",
  "dragDisabled",
  "tabFocusable",
  ...TABLE_SETTING_KEYS,
];

export function sameRowProps(a: FileTableRowProps, b: FileTableRowProps): boolean {
  return COMPARED.every((k) => a[k] === b[k]);
}

function sameContentProps(a: RowContentProps, b: RowContentProps): boolean {
  return sameRowProps(a, b) && a.dragAttributes === b.dragAttributes && a.dragListeners === b.dragListeners;
}

/** One file as a row of the table; re-renders only when a compared input changes. */
export const FileTableRow = memo(FileTableRowView, sameRowProps);
