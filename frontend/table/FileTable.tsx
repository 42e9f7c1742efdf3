// Temporary minimal file table; the table's own version replaces this file.

import { effectiveFields } from "../workflow/dataRules";
import type { SessionFile } from "../workflow/sessionFile";
import { matchesFilter } from "./matchesFilter";

export interface FileTableProps {
  rulesRailOpen: boolean;
  rulesEnabled: boolean;
  files: SessionFile[];
  selectedFileId: string | null;
  checkedIds: ReadonlySet<string>;
  prefixWidth: number;
  prefixStart: number;
  filenameTemplate: string;
  workflowRename: boolean;
  workflowExport: boolean;
  syncBusy: boolean;
  filterQuery: string;
  onFileSelected: (file: SessionFile) => void;
  onToggleChecked: (id: string, index: number, range: boolean) => void;
  onToggleAll: (ids: string[]) => void;
  onFilesReordered: (ids: string[]) => void;
  onAddFiles: () => void;
  onRetry: (id: string) => void;
  onClearFilter: () => void;
  onRowContextMenu: (file: SessionFile, x: number, y: number) => void;
}

export function FileTable(props: FileTableProps) {
  const rows = props.files.map((f, i) => ({ f, i })).filter(({ f }) => matchesFilter(f, props.filterQuery));
  return (
    <div data-file-table role="grid" aria-label="Files" style={{ overflow: "auto", height: "100%" }}>
      {rows.map(({ f, i }) => (
        <div
          key={f.id}
          role="row"
          data-row-id={f.id}
          tabIndex={0}
          aria-selected={props.selectedFileId === f.id}
          onClick={() => props.onFileSelected(f)}
          onContextMenu={(e) => {
            e.preventDefault();
            props.onRowContextMenu(f, e.clientX, e.clientY);
          }}
          style={{ display: "flex", gap: 8, padding: 4, background: props.selectedFileId === f.id ? "#dde" : undefined }}
        >
          <input
            type="checkbox"
            aria-label={`Check ${f.filename}`}
            checked={props.checkedIds.has(f.id)}
            onClick={(e) => e.stopPropagation()}
            onChange={(e) => props.onToggleChecked(f.id, i, (e.nativeEvent as MouseEvent).shiftKey)}
          />
          <span role="gridcell">{f.filename}</span>
          <span role="gridcell">{effectiveFields(f).sheet_number ?? ""}</span>
          <span role="gridcell">{effectiveFields(f).sheet_title ?? ""}</span>
          <span role="gridcell">{f.status}</span>
        </div>
      ))}
    </div>
  );
}
