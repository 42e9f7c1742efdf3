// Temporary minimal dialog; the dialogs' own version replaces this file.

import { Button, Dialog, DialogActions, DialogBody, DialogSurface, DialogTitle } from "@fluentui/react-components";
import type { SessionFile } from "../workflow/sessionFile";

export interface FileInfoDialogProps {
  file: SessionFile | null;
  open: boolean;
  onClose: () => void;
}

export function FileInfoDialog(props: FileInfoDialogProps) {
  if (!props.file) return null;
  return (
    <Dialog open={props.open} onOpenChange={(_, d) => !d.open && props.onClose()}>
      <DialogSurface>
        <DialogBody>
          <DialogTitle>File info</DialogTitle>
          <DialogActions>
            <Button onClick={props.onClose}>Close</Button>
          </DialogActions>
        </DialogBody>
      </DialogSurface>
    </Dialog>
  );
}
