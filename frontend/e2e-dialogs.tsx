// Test builds only: mounts the dialogs, the Data Rules panel or the bare
// filename-format editor on their own, wired to the session store as the
// workspace page wires them, for the end-to-end tests:
//   window.__dialogs.show({ kind: "settings", tab: "format" })
//   window.__dialogs.show({ kind: "editor", value: "{prefix} x" }); window.__dialogs.emitted
import { FluentProvider, webLightTheme } from "@fluentui/react-components";
import { StrictMode, useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { DataRulesPanel } from "./dialogs/DataRulesPanel";
import { FileInfoDialog } from "./dialogs/FileInfoDialog";
import { FilenameFormatEditor, type FilenameFormatEditorHandle } from "./dialogs/FilenameFormatEditor";
import { ReportDialog } from "./dialogs/ReportDialog";
import { SettingsDialog } from "./dialogs/SettingsDialog";
import type { SettingsTab } from "./dialogs/settingsModel";
import * as fileAccess from "./services/fileAccess";
import { api } from "./services/api";
import { effectiveFields, loadPatternEngine } from "./workflow/dataRules";
import { useSessionStore } from "./workflow/sessionStore";

type View =
  | { kind: "none" }
  | { kind: "editor"; value: string }
  | { kind: "settings"; tab?: SettingsTab }
  | { kind: "info"; fileId: string }
  | { kind: "report"; fileId: string }
  | { kind: "rules" };

interface Harness {
  show(view: View): void;
  /** Templates the bare editor emitted, in order. */
  emitted: string[];
  /** Calls of onClose and onGrow. */
  closed: number;
  grown: number[];
  /** Folders the dialogs asked to open (the page has no toaster to tell a failure). */
  openedFolders: string[];
  editor: FilenameFormatEditorHandle | null;
  store: typeof useSessionStore;
  fileAccess: typeof fileAccess;
  api: typeof api;
}

declare global {
  interface Window {
    __dialogs?: Harness;
  }
}

const harness: Harness = {
  show: () => undefined,
  emitted: [],
  closed: 0,
  grown: [],
  openedFolders: [],
  editor: null,
  store: useSessionStore,
  fileAccess,
  api,
};
window.__dialogs = harness;

function BareEditor({ initial }: { initial: string }) {
  const [value, setValue] = useState(initial);
  const ref = useRef<FilenameFormatEditorHandle>(null);
  useEffect(() => {
    harness.editor = ref.current;
    return () => {
      harness.editor = null;
    };
  }, []);
  return (
    <div style={{ width: 480, padding: 24 }}>
      <FilenameFormatEditor
        ref={ref}
        value={value}
        placeholder="{prefix} {sheet_number} - {sheet_title}"
        onChange={(t) => {
          harness.emitted.push(t);
          setValue(t);
        }}
      />
      <output data-testid="template">{value}</output>
    </div>
  );
}

function HarnessApp() {
  const [view, setView] = useState<View>({ kind: "none" });
  const s = useSessionStore();
  harness.show = setView;
  const close = () => {
    harness.closed += 1;
    setView({ kind: "none" });
  };
  const first = s.files[0] ?? null;
  const fileOf = (id: string) => s.files.find((f) => f.id === id) ?? null;
  return (
    <>
      {view.kind === "editor" && <BareEditor key={view.value} initial={view.value} />}
      {view.kind === "rules" && (
        <div style={{ width: 300, height: 360, display: "flex" }} data-testid="rail">
          <DataRulesPanel
            onClose={() => {
              s.revertDraftRules();
              close();
            }}
            onGrow={(px) => harness.grown.push(px)}
          />
        </div>
      )}
      <SettingsDialog
        open={view.kind === "settings"}
        defaultTab={view.kind === "settings" ? view.tab : undefined}
        onClose={close}
        onOpenFolder={(folder) => harness.openedFolders.push(folder)}
        filenameTemplate={s.filenameTemplate}
        prefixWidth={s.prefixWidth}
        prefixStart={s.prefixStart}
        sampleMetadata={first ? effectiveFields(first) : null}
        sampleOriginal={first ? first.filename : null}
        outputDirectory={s.outputDirectory}
        autoRename={s.autoRename}
        autoExport={s.autoExport}
        autoAccept={s.autoAccept}
        workflowRename={s.workflowRename}
        workflowExport={s.workflowExport}
        onTemplateChange={s.setFilenameTemplate}
        onPrefixWidthChange={(n) => void s.setPrefixWidth(n)}
        onPrefixStartChange={(n) => void s.setPrefixStart(n)}
        onOutputDirectoryChange={s.setOutputDirectory}
        onAutoExportChange={s.setAutoExport}
        onAutoRenameChange={s.setAutoRename}
        onAutoAcceptChange={s.setAutoAccept}
        onWorkflowRenameChange={s.setWorkflowRename}
        onWorkflowExportChange={s.setWorkflowExport}
      />
      <FileInfoDialog file={view.kind === "info" ? fileOf(view.fileId) : null} open={view.kind === "info"} onClose={close} onOpenFolder={(folder) => harness.openedFolders.push(folder)} />
      <ReportDialog file={view.kind === "report" ? fileOf(view.fileId) : null} open={view.kind === "report"} onClose={close} />
    </>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <FluentProvider theme={webLightTheme}>
      <HarnessApp />
    </FluentProvider>
  </StrictMode>,
);

// The Data Rules panel compiles patterns as they are typed: ready once their engine has loaded.
Promise.all([useSessionStore.getState().initialize(), loadPatternEngine()])
  .then(
    () => {
      const marker = document.querySelector('[data-testid="e2e-dialogs"]');
      if (marker) marker.textContent = "ready";
    },
    (err) => {
      const marker = document.querySelector('[data-testid="e2e-dialogs"]');
      if (marker) marker.textContent = `failed: ${String(err)}`;
    },
  );
