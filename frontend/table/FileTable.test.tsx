// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { FluentProvider, webLightTheme } from "@fluentui/react-components";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SessionFile } from "../workflow/sessionFile";
import { makeSessionFile } from "../workflow/sessionTestKit";
import { FileTable, type FileTableProps } from "./FileTable";

const files: SessionFile[] = ["a", "b", "c"].map((id) =>
  makeSessionFile({ id, filename: `${id}.pdf`, metadata: { sheet_number: id.toUpperCase() }, effective: { sheet_number: id.toUpperCase() } }),
);

function props(p: Partial<FileTableProps>): FileTableProps {
  return {
    files,
    selectedFileId: null,
    checkedIds: new Set(),
    prefixWidth: 3,
    prefixStart: 1,
    filenameTemplate: "{prefix} {sheet_number}",
    workflowRename: false,
    workflowExport: false,
    syncBusy: false,
    rulesRailOpen: false,
    rulesEnabled: true,
    filterQuery: "",
    onFileSelected: () => {},
    onToggleChecked: () => {},
    onToggleAll: () => {},
    onFilesReordered: () => {},
    onAddFiles: () => {},
    onRetry: () => {},
    onClearFilter: () => {},
    onRowContextMenu: () => {},
    ...p,
  };
}

const ui = (p: FileTableProps) => (
  <FluentProvider theme={webLightTheme}>
    <FileTable {...p} />
  </FluentProvider>
);

afterEach(cleanup);

describe("FileTable without rows", () => {
  it("shows the empty states in place of the grid", () => {
    const onAddFiles = vi.fn();
    const onClearFilter = vi.fn();
    const view = render(ui(props({ files: [], onAddFiles })));
    expect(screen.getByText("No files yet")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add Files" }));
    expect(onAddFiles).toHaveBeenCalledTimes(1);
    view.rerender(ui(props({ filterQuery: "zzz", onClearFilter })));
    expect(screen.getByText("No files match")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clear filter" }));
    expect(onClearFilter).toHaveBeenCalledTimes(1);
  });

});
