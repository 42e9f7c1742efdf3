import {
  closestCenter,
  DndContext,
  MeasuringStrategy,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
  type Modifier,
} from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import {
  createTableColumn,
  DataGrid,
  DataGridHeader,
  DataGridHeaderCell,
  DataGridRow,
  makeStyles,
  mergeClasses,
  tokens,
  type TableColumnDefinition,
} from "@fluentui/react-components";
import {
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
} from "react";
import { isMacUserAgent } from "../services/environment";
import type { SessionFile } from "../workflow/sessionFile";
import {
  computeColumnSizing,
  FILE_TABLE_COLUMNS,
  initialSizingWidth,
  needsResize,
  nextSortDirection,
  sortableColumn,
  sortedIds,
  sortTooltip,
  type FileColumnId,
  type RememberedSort,
  type SortableColumnId,
} from "./columns";
import { EmptyFileTable } from "./EmptyFileTable";
import { FileTableRow } from "./FileTableRow";
import { isFiltering, matchesFilter } from "./matchesFilter";
import { NoMatchingFiles } from "./NoMatchingFiles";
import { RowKitProvider } from "./rowKit";
import { createActiveDrag } from "./activeDrag";
import { createRowWake, RowWakeContext } from "./rowWake";
import { SelectAllCheckbox } from "./SelectAllCheckbox";
import { SortHeader } from "./SortHeader";
import { tableSettingsOf, tableSettingValues, type TableSettings } from "./tableSettings";
import { clampIndex, dropOrder, moveIdBy, rowKeyAction, selectAllState, tabStopId } from "./tableRules";
import { VirtualRows, type TableVirtualizer } from "./VirtualRows";

export const DRAG_ACTIVATION_DISTANCE = 5;
export { OVERSCAN_ROWS, ROW_HEIGHT_ESTIMATE } from "./VirtualRows";
const FOCUS_WAIT_MS = 500;

const macScrollbars = isMacUserAgent();

const useStyles = makeStyles({
  scroller: {
    flexGrow: 1,
    height: "100%",
    minHeight: 0,
    overflowY: "auto",
    scrollbarGutter: "stable",
    position: "relative",
    display: "flex",
    flexDirection: "column",
    "& [data-row-id]:focus": { outlineStyle: "none" },
    "& [data-row-id][data-fui-focus-visible]::after": { display: "none" },
    '&[data-modality="keyboard"] [data-row-id]:focus': {
      outline: `2px solid ${tokens.colorStrokeFocus2}`,
      outlineOffset: "-2px",
    },
  },
  thinScrollbars: {
    "::-webkit-scrollbar": { width: "10px", height: "10px" },
    "::-webkit-scrollbar-track": { backgroundColor: "transparent" },
    "::-webkit-scrollbar-thumb": {
      backgroundColor: tokens.colorNeutralStroke1,
      borderRadius: "5px",
      border: "2px solid transparent",
      backgroundClip: "content-box",
    },
    "::-webkit-scrollbar-thumb:hover": { backgroundColor: tokens.colorNeutralStroke1Hover },
  },
  grid: { minWidth: "fit-content" },
  header: {
    position: "sticky",
    top: 0,
    zIndex: 2,
    backgroundColor: tokens.colorNeutralBackground2,
    color: tokens.colorNeutralForeground2,
  },
  dragHeaderCell: { paddingLeft: "2px", paddingRight: "2px" },
});

// Drop targets are measured on every render while a drag runs (once it has started, and again
// as rows mount under it). Outside a drag nothing is measured, so scrolling does not force a
// layout of every rendered row.
const MEASURE_WHILE_DRAGGING = { droppable: { strategy: MeasuringStrategy.WhileDragging } };

const verticalOnly: Modifier = ({ transform }) => ({ ...transform, x: 0 });
const MODIFIERS = [verticalOnly];

// Kept as one object: a new one would give every row new drag listeners, and so a new render, at each table render.
const POINTER_SENSOR_OPTIONS = { activationConstraint: { distance: DRAG_ACTIVATION_DISTANCE } };

const COLUMNS: TableColumnDefinition<SessionFile>[] = FILE_TABLE_COLUMNS.map((c) =>
  createTableColumn<SessionFile>({ columnId: c.columnId }),
);

const getRowId = (file: SessionFile) => file.id;

export interface FileTableProps extends TableSettings {
  files: SessionFile[];
  selectedFileId: string | null;
  checkedIds: ReadonlySet<string>;
  filterQuery: string;
  onFileSelected(file: SessionFile): void;
  onToggleChecked(id: string, index: number, range: boolean): void;
  onToggleAll(ids: string[]): void;
  onFilesReordered(ids: string[]): void;
  onAddFiles(): void;
  onRetry(id: string): void;
  onClearFilter(): void;
  onRowContextMenu(file: SessionFile, x: number, y: number): void;
}

interface Latest {
  props: FileTableProps;
  visible: SessionFile[];
}

const CONTROL_SELECTOR = 'input, button, textarea, select, [role="checkbox"], [role="button"]';

/** The ids of `files`, as the same array while they are the same ids in the same order (the sortable rows re-render at a new one). */
function useSameIds(files: readonly SessionFile[]): string[] {
  const last = useRef<string[]>([]);
  return useMemo(() => {
    const before = last.current;
    if (before.length === files.length && files.every((f, i) => f.id === before[i])) return before;
    return (last.current = files.map((f) => f.id));
  }, [files]);
}

/** The session's files, filtered, sortable, reorderable and drawn only near the visible part. */
export function FileTable(props: FileTableProps) {
  const styles = useStyles();
  const { files, filterQuery, selectedFileId, checkedIds } = props;
  const containerRef = useRef<HTMLDivElement | null>(null);
  const rowAreaRef = useRef<HTMLDivElement | null>(null);

  const rendered = useDeferredValue(files);
  const filtering = isFiltering(filterQuery);
  const { visible, indexById } = useMemo(() => {
    const byId = new Map<string, number>();
    rendered.forEach((f, i) => byId.set(f.id, i));
    return { visible: filtering ? rendered.filter((f) => matchesFilter(f, filterQuery)) : rendered, indexById: byId };
  }, [rendered, filtering, filterQuery]);
  const visibleIds = useSameIds(visible);

  const latest = useRef<Latest>({ props, visible });
  useLayoutEffect(() => {
    latest.current = { props, visible };
  });

  // Column sizing from the window first, then from the container's width.
  const [sizing, setSizing] = useState(() => computeColumnSizing(initialSizingWidth()));
  const lastAppliedWidth = useRef(0);
  useEffect(() => {
    const el = containerRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      const width = el.clientWidth;
      if (!needsResize(lastAppliedWidth.current, width)) return;
      lastAppliedWidth.current = width;
      setSizing(computeColumnSizing(width));
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const activeDrag = useMemo(() => createActiveDrag(), []);
  const rowWake = useMemo(() => createRowWake(), []);
  const [sort, setSort] = useState<RememberedSort | null>(null);

  // Scroll margin: the header's height above the row area.
  const [scrollMargin, setScrollMargin] = useState(0);
  const measureScrollMargin = useCallback(() => {
    const container = containerRef.current;
    const rows = rowAreaRef.current;
    if (!container || !rows) return;
    const next = rows.getBoundingClientRect().top - container.getBoundingClientRect().top + container.scrollTop;
    setScrollMargin((old) => (Math.abs(next - old) > 0.5 ? next : old));
  }, []);
  const hasRows = visible.length > 0;
  useLayoutEffect(() => {
    measureScrollMargin();
    const container = containerRef.current;
    const rows = rowAreaRef.current;
    if (!container || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measureScrollMargin);
    observer.observe(container);
    if (rows) observer.observe(rows);
    return () => observer.disconnect();
  }, [measureScrollMargin, hasRows, files.length === 0]);

  // The virtualizer lives with the rows (VirtualRows), so that scrolling re-renders only them.
  const virtualizerRef = useRef<TableVirtualizer | null>(null);
  const scrollToRow = (i: number) => virtualizerRef.current?.scrollToIndex(i, { align: "auto" });

  // Focus a row once it is rendered; the wait ends after 500 ms either way.
  const focusWatch = useRef<(() => void) | null>(null);
  const focusRow = useCallback((id: string) => {
    focusWatch.current?.();
    const container = containerRef.current;
    if (!container) return;
    const selector = `[data-row-id="${CSS.escape(id)}"]`;
    const found = container.querySelector<HTMLElement>(selector);
    if (found) {
      found.focus();
      return;
    }
    const observer = new MutationObserver(() => {
      const el = container.querySelector<HTMLElement>(selector);
      if (el) {
        stop();
        el.focus();
      }
    });
    const timer = setTimeout(() => stop(), FOCUS_WAIT_MS);
    const stop = () => {
      observer.disconnect();
      clearTimeout(timer);
      if (focusWatch.current === stop) focusWatch.current = null;
    };
    focusWatch.current = stop;
    observer.observe(container, { childList: true, subtree: true });
  }, []);
  useEffect(() => () => focusWatch.current?.(), []);

  // Input modality, for the keyboard-only focus ring.
  useEffect(() => {
    const set = (modality: string) => () => {
      if (containerRef.current) containerRef.current.dataset.modality = modality;
    };
    const pointer = set("pointer");
    const keyboard = set("keyboard");
    document.addEventListener("pointerdown", pointer, true);
    document.addEventListener("keydown", keyboard, true);
    return () => {
      document.removeEventListener("pointerdown", pointer, true);
      document.removeEventListener("keydown", keyboard, true);
    };
  }, []);

  // Follow the viewed file: scroll to it, and move the focus when it is on a row.
  useEffect(() => {
    if (selectedFileId === null) return;
    const i = latest.current.visible.findIndex((f) => f.id === selectedFileId);
    if (i < 0) return;
    scrollToRow(i);
    const active = document.activeElement;
    const container = containerRef.current;
    if (active instanceof HTMLElement && container?.contains(active) && active.closest("[data-row-id]")) {
      focusRow(selectedFileId);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedFileId]);

  // Stable row callbacks that read the latest inputs, so memoised rows never call stale ones.
  const rowActions = useMemo(
    () => ({
      select(id: string) {
        const file = latest.current.props.files.find((f) => f.id === id);
        if (file) latest.current.props.onFileSelected(file);
      },
      toggle(id: string, range: boolean) {
        const index = latest.current.props.files.findIndex((f) => f.id === id);
        if (index >= 0) latest.current.props.onToggleChecked(id, index, range);
      },
      retry(id: string) {
        latest.current.props.onRetry(id);
      },
    }),
    [],
  );

  const viewVisibleRow = (i: number) => {
    const { visible: rows, props: p } = latest.current;
    if (rows.length === 0) return;
    const at = clampIndex(i, rows.length);
    const file = p.files.find((f) => f.id === rows[at].id);
    if (!file) return;
    p.onFileSelected(file);
    scrollToRow(at);
    focusRow(file.id);
  };

  const onKeyDown = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    if (e.defaultPrevented) return;
    const target = e.target as HTMLElement;
    const container = containerRef.current;
    const rowEl = target.closest<HTMLElement>("[data-row-id]");
    if (!container || !rowEl || !container.contains(rowEl)) return;
    if (target !== rowEl && target.closest(CONTROL_SELECTOR) && (e.key === " " || e.key === "Enter")) return;
    const action = rowKeyAction(e);
    if (!action) return;
    const { visible: rows, props: p } = latest.current;
    const id = rowEl.dataset.rowId ?? "";
    const at = rows.findIndex((f) => f.id === id);
    if (at < 0) return;
    e.preventDefault();
    const fullIndex = (fileId: string) => p.files.findIndex((f) => f.id === fileId);
    switch (action.kind) {
      case "move": {
        if (isFiltering(p.filterQuery)) return;
        const next = moveIdBy(
          p.files.map((f) => f.id),
          id,
          action.delta,
        );
        if (!next) return;
        p.onFilesReordered(next);
        focusRow(id);
        return;
      }
      case "range": {
        const neighbour = rows[at + action.delta];
        if (!neighbour) return;
        const index = fullIndex(neighbour.id);
        if (index < 0) return;
        p.onToggleChecked(neighbour.id, index, true);
        scrollToRow(at + action.delta);
        focusRow(neighbour.id);
        return;
      }
      case "view":
        viewVisibleRow(at + action.delta);
        return;
      case "toggle": {
        const index = fullIndex(id);
        if (index >= 0) p.onToggleChecked(id, index, false);
        return;
      }
      case "open": {
        const file = p.files.find((f) => f.id === id);
        if (file) p.onFileSelected(file);
        return;
      }
      case "first":
        viewVisibleRow(0);
        return;
      case "last":
        viewVisibleRow(rows.length - 1);
        return;
    }
  };

  const onContextMenu = (e: ReactMouseEvent<HTMLDivElement>) => {
    const rowEl = (e.target as HTMLElement).closest<HTMLElement>("[data-row-id]");
    if (!rowEl || !containerRef.current?.contains(rowEl)) return;
    const file = latest.current.visible.find((f) => f.id === rowEl.dataset.rowId);
    if (!file) return;
    e.preventDefault();
    latest.current.props.onRowContextMenu(file, e.clientX, e.clientY);
  };

  const sortBy = (columnId: SortableColumnId) => {
    const column = sortableColumn(columnId);
    if (!column) return;
    const dir = nextSortDirection(sort, columnId);
    setSort({ columnId, dir });
    latest.current.props.onFilesReordered(sortedIds(latest.current.props.files, column, dir));
  };

  const sensors = useSensors(useSensor(PointerSensor, POINTER_SENSOR_OPTIONS));
  const onDragStart = (e: DragStartEvent) => activeDrag.set(String(e.active.id));
  const onDragCancel = () => activeDrag.set(null);
  const onDragEnd = (e: DragEndEvent) => {
    activeDrag.set(null);
    const next = dropOrder(
      latest.current.props.files.map((f) => f.id),
      String(e.active.id),
      e.over ? String(e.over.id) : null,
    );
    if (next) latest.current.props.onFilesReordered(next);
  };

  const tabStop = tabStopId(visibleIds, selectedFileId);
  const allState = selectAllState(visibleIds, checkedIds);

  const headerContent = (columnId: FileColumnId) => {
    if (columnId === "select") {
      return <SelectAllCheckbox state={allState} onChange={() => latest.current.props.onToggleAll(visibleIds.slice())} />;
    }
    const header = FILE_TABLE_COLUMNS.find((c) => c.columnId === columnId)?.header ?? "";
    const column = sortableColumn(columnId);
    if (!column) return header;
    return (
      <SortHeader
        text={header}
        tooltip={sortTooltip(sort, column)}
        nextDescending={nextSortDirection(sort, column.columnId) === "desc"}
        onSort={() => sortBy(column.columnId)}
      />
    );
  };

  const settings = tableSettingsOf(props);
  const rowFor = (file: SessionFile, mountLight: boolean) => (
    <FileTableRow
      {...settings}
      file={file}
      index={indexById.get(file.id) ?? 0}
      selected={file.id === selectedFileId}
      checked={checkedIds.has(file.id)}
      dragDisabled={filtering}
      tabFocusable={file.id === tabStop}
      mountLight={mountLight}
      onSelect={rowActions.select}
      onToggle={rowActions.toggle}
      onRetry={rowActions.retry}
    />
  );

  // The grid is drawn again only when what it shows changes: a render for a newer list that is
  // still deferred (the urgent one of each change) reuses it.
  const empty = files.length === 0;
  const body = useMemo(() => {
    if (empty) return <EmptyFileTable onAddFiles={() => latest.current.props.onAddFiles()} />;
    if (filtering && visible.length === 0) return <NoMatchingFiles onClearFilter={() => latest.current.props.onClearFilter()} />;
    return (
      <RowWakeContext.Provider value={rowWake}>
        <DndContext
          sensors={sensors}
          collisionDetection={closestCenter}
          modifiers={MODIFIERS}
          measuring={MEASURE_WHILE_DRAGGING}
          onDragStart={onDragStart}
          onDragCancel={onDragCancel}
          onDragEnd={onDragEnd}
        >
          <SortableContext items={visibleIds} strategy={verticalListSortingStrategy}>
            <DataGrid
              items={visible}
              columns={COLUMNS}
              getRowId={getRowId}
              size="extra-small"
              aria-label="Files"
              focusMode="none"
              resizableColumns
              columnSizingOptions={sizing}
              className={styles.grid}
            >
              <DataGridHeader className={styles.header}>
                <DataGridRow>
                  {({ columnId }) => (
                    <DataGridHeaderCell className={columnId === "drag" ? styles.dragHeaderCell : undefined}>
                      {headerContent(columnId as FileColumnId)}
                    </DataGridHeaderCell>
                  )}
                </DataGridRow>
              </DataGridHeader>
              <RowKitProvider>
                <VirtualRows
                  visible={visible}
                  containerRef={containerRef}
                  rowAreaRef={rowAreaRef}
                  virtualizerRef={virtualizerRef}
                  scrollMargin={scrollMargin}
                  drag={activeDrag}
                  rowWake={rowWake}
                  renderRow={rowFor}
                />
              </RowKitProvider>
            </DataGrid>
          </SortableContext>
        </DndContext>
      </RowWakeContext.Provider>
    );
    // What it draws with reads the table's latest inputs (`latest`) or the values listed here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [empty, filtering, visible, visibleIds, indexById, sizing, sort, activeDrag, scrollMargin, selectedFileId, checkedIds, tabStop, allState, rowWake, sensors,
    ...tableSettingValues(props), styles.grid, styles.header, styles.dragHeaderCell]);

  return (
    <div
      ref={containerRef}
      className={mergeClasses(styles.scroller, macScrollbars && styles.thinScrollbars)}
      data-file-table=""
      onKeyDown={onKeyDown}
      onContextMenu={onContextMenu}
    >
      {body}
    </div>
  );
}
