// Test builds only: the file table on a page of its own, driven by the browser tests and the benchmark.
import { FluentProvider, webLightTheme } from "@fluentui/react-components";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import type { SessionFile } from "../../workflow/sessionFile";
import { FileTable } from "../FileTable";
import { ReviewPanel } from "../ReviewPanel";
import { harnessFiles } from "./harnessFiles";

interface HarnessState {
  files: SessionFile[];
  selectedId: string | null;
  checkedIds: Set<string>;
  anchor: number | null;
  filter: string;
}

type Call = [string, ...unknown[]];

interface TableHarness {
  calls: Call[];
  state(): { selectedId: string | null; checked: string[]; ids: string[]; filter: string };
  setFiles(n: number): void;
  /** Unmounts the table and mounts it afresh with n files, synchronously. */
  remount(n: number): void;
  /** Renders the page again with new callbacks and the same inputs. */
  bump(): void;
  /** The page render whose callback received the last check. */
  lastToggleGeneration: number;
  setFilter(q: string): void;
}

declare global {
  interface Window {
    __tableHarness?: TableHarness;
  }
}

const calls: Call[] = [];
let setHarness: (update: (s: HarnessState) => HarnessState) => void = () => {};
let current: HarnessState;
let bumpHarness: () => void = () => {};

function Harness({ initial }: { initial: HarnessState }) {
  const [s, set] = useState(initial);
  const [generation, setGeneration] = useState(0);
  bumpHarness = () => flushSync(() => setGeneration((g) => g + 1));
  setHarness = (update) => flushSync(() => set(update));
  current = s;
  return (
    <FluentProvider theme={webLightTheme} style={{ height: "100%", display: "flex", flexDirection: "column" }}>
      <FileTable
        files={s.files}
        selectedFileId={s.selectedId}
        checkedIds={s.checkedIds}
        prefixWidth={3}
        prefixStart={1}
        filenameTemplate="{prefix} {sheet_number} - {sheet_title}"
        workflowRename
        workflowExport={false}
        syncBusy={false}
        rulesRailOpen={false}
        rulesEnabled
        filterQuery={s.filter}
        onFileSelected={(file) => {
          calls.push(["select", file.id]);
          set((o) => ({ ...o, selectedId: file.id, checkedIds: o.checkedIds.size ? new Set() : o.checkedIds, anchor: null }));
        }}
        onToggleChecked={(id, index, range) => {
          calls.push(["toggle", id, index, range]);
          window.__tableHarness!.lastToggleGeneration = generation;
          set((o) => {
            const next = new Set(o.checkedIds);
            if (range && o.anchor !== null) {
              const [a, b] = o.anchor < index ? [o.anchor, index] : [index, o.anchor];
              for (let i = a; i <= b; i++) next.add(o.files[i].id);
            } else if (next.has(id)) next.delete(id);
            else next.add(id);
            return { ...o, selectedId: null, checkedIds: next, anchor: index };
          });
        }}
        onToggleAll={(ids) => {
          calls.push(["toggleAll", ids.length]);
          set((o) => {
            const next = new Set(o.checkedIds);
            const all = ids.every((id) => next.has(id));
            for (const id of ids) {
              if (all) next.delete(id);
              else next.add(id);
            }
            return { ...o, selectedId: null, checkedIds: next };
          });
        }}
        onFilesReordered={(ids) => {
          calls.push(["reorder", ids]);
          set((o) => {
            const byId = new Map(o.files.map((f) => [f.id, f]));
            return { ...o, files: ids.map((id) => byId.get(id)!).filter(Boolean) };
          });
        }}
        onAddFiles={() => calls.push(["addFiles"])}
        onRetry={(id) => calls.push(["retry", id])}
        onClearFilter={() => {
          calls.push(["clearFilter"]);
          set((o) => ({ ...o, filter: "" }));
        }}
        onRowContextMenu={(file, x, y) => calls.push(["contextMenu", file.id, x, y])}
      />
    </FluentProvider>
  );
}

const params = new URLSearchParams(location.search);
const generated = new Map<number, SessionFile[]>();
const filesFor = (n: number) => {
  if (!generated.has(n)) generated.set(n, harnessFiles(n));
  return generated.get(n)!;
};
const initialState = (n: number): HarnessState => ({
  files: filesFor(n),
  selectedId: null,
  checkedIds: new Set(),
  anchor: null,
  filter: params.get("filter") ?? "",
});
const container = document.getElementById("root")!;
let root = createRoot(container);

window.__tableHarness = {
  calls,
  state: () => ({
    selectedId: current.selectedId,
    checked: [...current.checkedIds],
    ids: current.files.map((f) => f.id),
    filter: current.filter,
  }),
  setFiles: (n) => setHarness((o) => ({ ...o, files: harnessFiles(n), selectedId: null, checkedIds: new Set() })),
  setFilter: (q) => setHarness((o) => ({ ...o, filter: q })),
  bump: () => bumpHarness(),
  lastToggleGeneration: -1,
  remount(n) {
    const initial = initialState(n);
    root.unmount();
    root = createRoot(container);
    flushSync(() => root.render(<Harness initial={initial} />));
  },
};

if (params.has("panel")) {
  // The review sidebar alone, beside nothing, at its page width.
  root.render(
    <FluentProvider theme={webLightTheme} style={{ width: 300, height: "100%" }}>
      <ReviewPanel
        fileId="f1"
        filename="scan_00001.pdf"
        metadata={{ sheet_number: "A-101", sheet_title: "FLOOR PLAN" }}
        autoFields={["sheet_title"]}
        pinnedFields={["sheet_number"]}
        ruledFields={["sheet_title"]}
        filenamePreview="001 A-101 - Floor Plan.pdf"
        hasNext
        captureReady
        onFieldChanged={(key, value) => calls.push(["field", key, value])}
        onAdvance={(d) => calls.push(["advance", d])}
        onClearAll={() => calls.push(["clearAll"])}
        onConfirm={() => calls.push(["confirm"])}
        onTogglePin={(key) => calls.push(["pin", key])}
        onArmedChange={(key) => calls.push(["armed", key])}
        onShowInfo={() => calls.push(["info"])}
        onShowReport={() => calls.push(["report"])}
      />
    </FluentProvider>,
  );
} else root.render(<Harness initial={initialState(Number(params.get("n") ?? "100"))} />);
