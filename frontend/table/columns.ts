// Columns of the file table: their set, widths and header sort.
import { effectiveFields } from "../workflow/dataRules";
import { METADATA_FIELDS, type SessionFile } from "../workflow/sessionFile";

export type FileColumnId = "select" | "drag" | "num" | "file" | "sheet_number" | "sheet_title" | "output" | "status";

export interface FileColumn {
  columnId: FileColumnId;
  header: string;
}

const fieldLabel = (key: string): string => METADATA_FIELDS.find((f) => f.key === key)?.label ?? key;

export const FILE_TABLE_COLUMNS: readonly FileColumn[] = [
  { columnId: "select", header: "" },
  { columnId: "drag", header: "" },
  { columnId: "num", header: "#" },
  { columnId: "file", header: "Source File" },
  ...METADATA_FIELDS.map((f) => ({ columnId: f.key as FileColumnId, header: f.label })),
  { columnId: "output", header: "Output Name" },
  { columnId: "status", header: "Status" },
];

export interface ColumnWidth {
  minWidth: number;
  defaultWidth: number;
  idealWidth: number;
}

export type ColumnSizing = Record<FileColumnId, ColumnWidth>;

const FIXED: Record<Exclude<FileColumnId, "sheet_title" | "output">, [number, number]> = {
  select: [36, 36],
  drag: [20, 20],
  num: [40, 44],
  file: [120, 140],
  sheet_number: [106, 150],
  status: [112, 112],
};

/** Sum of the six fixed default widths. */
const FIXED_DEFAULT_TOTAL = 502;
const SIZING_SLACK = 116;

/** The window's inner width less the page's margins; 1344 when there is no window. */
export function initialSizingWidth(): number {
  return typeof window === "undefined" ? 1344 : window.innerWidth - 56;
}

/** Re-sizing happens only for width changes of this many px or more. */
export const RESIZE_THRESHOLD_PX = 8;

export function computeColumnSizing(width: number): ColumnSizing {
  const r = Math.max(420, width - FIXED_DEFAULT_TOTAL - SIZING_SLACK);
  const title = Math.min(700, Math.max(210, Math.floor(0.44 * r + 0.5)));
  const output = Math.min(900, Math.max(260, Math.floor(0.56 * r + 0.5)));
  const w = (min: number, def: number): ColumnWidth => ({ minWidth: min, defaultWidth: def, idealWidth: def });
  return fitWidth(
    {
      select: w(...FIXED.select),
      drag: w(...FIXED.drag),
      num: w(...FIXED.num),
      file: w(...FIXED.file),
      sheet_number: w(...FIXED.sheet_number),
      sheet_title: w(170, title),
      output: w(230, output),
      status: w(...FIXED.status),
    },
    width,
  );
}

/** Narrowest a fitted sheet title or output name gets. */
const FIT_FLOOR = 80;

/**
 * Columns wider together than the container (less the cells' padding, the sizing slack)
 * give way, so that the last column, the status, stays whole in a narrow window: first
 * towards their minimums, each by its share of the room it has; then the sheet title and
 * the output name below theirs, as the formula shares them, down to FIT_FLOOR.
 */
function fitWidth(sizing: ColumnSizing, containerWidth: number): ColumnSizing {
  const width = containerWidth - SIZING_SLACK;
  const ids = Object.keys(sizing) as FileColumnId[];
  const total = () => ids.reduce((sum, id) => sum + fitted[id].defaultWidth, 0);
  const fitted = { ...sizing };
  const set = (id: FileColumnId, w: number, min = fitted[id].minWidth) => {
    fitted[id] = { minWidth: Math.min(min, w), defaultWidth: w, idealWidth: w };
  };
  let excess = total() - width;
  if (excess <= 0) return sizing;
  const room = ids.reduce((sum, id) => sum + sizing[id].defaultWidth - sizing[id].minWidth, 0);
  for (const id of ids) {
    const c = sizing[id];
    const give = room > 0 ? Math.min(c.defaultWidth - c.minWidth, Math.ceil((excess * (c.defaultWidth - c.minWidth)) / room)) : 0;
    set(id, c.defaultWidth - give);
  }
  excess = total() - width;
  if (excess <= 0) return fitted;
  const title = Math.ceil(0.44 * excess);
  set("sheet_title", Math.max(FIT_FLOOR, fitted.sheet_title.defaultWidth - title));
  set("output", Math.max(FIT_FLOOR, fitted.output.defaultWidth - (excess - title)));
  return fitted;
}

/** Whether a container width calls for a new sizing (the first observation always does). */
export function needsResize(lastApplied: number, width: number): boolean {
  return lastApplied === 0 || Math.abs(width - lastApplied) >= RESIZE_THRESHOLD_PX;
}

export type SortDirection = "asc" | "desc";
export type SortableColumnId = "file" | "sheet_number" | "sheet_title";

export interface RememberedSort {
  columnId: SortableColumnId;
  dir: SortDirection;
}

export interface SortableColumn {
  columnId: SortableColumnId;
  label: string;
  value(file: SessionFile): string;
}

export const SORTABLE_COLUMNS: readonly SortableColumn[] = [
  { columnId: "file", label: "file name", value: (f) => f.filename ?? "" },
  ...METADATA_FIELDS.map(
    (field): SortableColumn => ({
      columnId: field.key,
      label: fieldLabel(field.key).toLowerCase(),
      value: (f) => effectiveFields(f)[field.key] ?? "",
    }),
  ),
];

export function sortableColumn(columnId: string): SortableColumn | undefined {
  return SORTABLE_COLUMNS.find((c) => c.columnId === columnId);
}

export function nextSortDirection(remembered: RememberedSort | null, columnId: SortableColumnId): SortDirection {
  return remembered?.columnId === columnId && remembered.dir === "asc" ? "desc" : "asc";
}

export function sortTooltip(remembered: RememberedSort | null, column: SortableColumn): string {
  const descending = nextSortDirection(remembered, column.columnId) === "desc";
  return `Sort by ${column.label}${descending ? " (descending)" : ""}`;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Ids of the whole list sorted by the column; files whose value is blank stay last in list order. */
export function sortedIds(files: readonly SessionFile[], column: SortableColumn, dir: SortDirection): string[] {
  const filled: Array<{ id: string; value: string }> = [];
  const blank: string[] = [];
  for (const f of files) {
    const value = column.value(f);
    if (value.trim() === "") blank.push(f.id);
    else filled.push({ id: f.id, value });
  }
  const sign = dir === "desc" ? -1 : 1;
  filled.sort((a, b) => sign * collator.compare(a.value, b.value));
  return [...filled.map((e) => e.id), ...blank];
}
