// Temporary minimal dialog; the dialogs' own version replaces this file.

import { Button, Dialog, DialogActions, DialogBody, DialogSurface, DialogTitle } from "@fluentui/react-components";
import type { SessionFile } from "../workflow/sessionFile";

export interface ReportDialogProps {
  file: SessionFile | null;
  open: boolean;
  onClose: () => void;
}

export function ReportDialog(props: ReportDialogProps) {
  if (!props.file) return null;
  return (
    <Dialog open={props.open} onOpenChange={(_, d) => !d.open && props.onClose()}>
      <DialogSurface>
        <DialogBody>
          <DialogTitle>Report</DialogTitle>
          <DialogActions>
            <Button onClick={props.onClose}>Close</Button>
          </DialogActions>
        </DialogBody>
      </DialogSurface>
    </Dialog>
  );
}
