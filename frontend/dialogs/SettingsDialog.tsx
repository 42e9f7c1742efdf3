// Temporary minimal Settings dialog; the dialogs' own version replaces this file.

import { Button, Dialog, DialogActions, DialogBody, DialogSurface, DialogTitle } from "@fluentui/react-components";
import type { FieldValues } from "../workflow/sessionFile";

export type SettingsTab = "format" | "output" | "automation";

export interface SettingsDialogProps {
  open: boolean;
  defaultTab?: SettingsTab;
  onClose: () => void;
  filenameTemplate: string;
  prefixWidth: number;
  prefixStart: number;
  sampleMetadata: FieldValues | null;
  sampleOriginal: string | null;
  outputDirectory: string | null;
  autoRename: boolean;
  autoExport: boolean;
  autoAccept: boolean;
  workflowRename: boolean;
  workflowExport: boolean;
  onTemplateChange: (template: string) => void;
  onPrefixWidthChange: (n: number) => void;
  onPrefixStartChange: (n: number) => void;
  onOutputDirectoryChange: (folder: string | null) => Promise<void>;
  onAutoExportChange: (on: boolean) => void;
  onAutoRenameChange: (on: boolean) => void;
  onAutoAcceptChange: (on: boolean) => void;
  onWorkflowRenameChange: (on: boolean) => void;
  onWorkflowExportChange: (on: boolean) => void;
}

export function SettingsDialog(props: SettingsDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={(_, d) => !d.open && props.onClose()}>
      <DialogSurface>
        <DialogBody>
          <DialogTitle>Settings</DialogTitle>
          <DialogActions>
            <Button onClick={props.onClose}>Close</Button>
          </DialogActions>
        </DialogBody>
      </DialogSurface>
    </Dialog>
  );
}
