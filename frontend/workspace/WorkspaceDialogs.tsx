// The page's six dialogs. Each one's code is loaded the first time it opens and
// it stays mounted from then on.

import { lazy, Suspense, useRef, type ComponentProps, type ReactNode } from "react";

const SettingsDialog = lazy(() => import("../dialogs/SettingsDialog").then((m) => ({ default: m.SettingsDialog })));
const ShortcutsDialog = lazy(() => import("./ShortcutsDialog").then((m) => ({ default: m.ShortcutsDialog })));
const AboutDialog = lazy(() => import("../dialogs/AboutDialog").then((m) => ({ default: m.AboutDialog })));
const WhatsNewDialog = lazy(() => import("../dialogs/WhatsNewDialog").then((m) => ({ default: m.WhatsNewDialog })));
const FileInfoDialog = lazy(() => import("../dialogs/FileInfoDialog").then((m) => ({ default: m.FileInfoDialog })));
const ReportDialog = lazy(() => import("../dialogs/ReportDialog").then((m) => ({ default: m.ReportDialog })));


function Deferred({ open, children }: { open: boolean; children: ReactNode }) {
  const opened = useRef(false);
  if (open) opened.current = true;
  if (!opened.current) return null;
  return <Suspense fallback={null}>{children}</Suspense>;
}

export interface WorkspaceDialogsProps {
  settings: ComponentProps<typeof SettingsDialog>;
  shortcuts: ComponentProps<typeof ShortcutsDialog>;
  about: ComponentProps<typeof AboutDialog>;
  whatsNew: ComponentProps<typeof WhatsNewDialog>;
  fileInfo: ComponentProps<typeof FileInfoDialog>;
  report: ComponentProps<typeof ReportDialog>;
}

export function WorkspaceDialogs(p: WorkspaceDialogsProps) {
  return (
    <>
      <Deferred open={p.settings.open}>
        <SettingsDialog {...p.settings} />
      </Deferred>
      <Deferred open={p.shortcuts.open}>
        <ShortcutsDialog {...p.shortcuts} />
      </Deferred>
      <Deferred open={p.about.open}>
        <AboutDialog {...p.about} />
      </Deferred>
      <Deferred open={p.whatsNew.open}>
        <WhatsNewDialog {...p.whatsNew} />
      </Deferred>
      <Deferred open={p.fileInfo.open}>
        <FileInfoDialog {...p.fileInfo} />
      </Deferred>
      <Deferred open={p.report.open}>
        <ReportDialog {...p.report} />
      </Deferred>
    </>
  );
}
