// Temporary minimal About dialog; the dialogs' own version replaces this file.

import { Button, Dialog, DialogActions, DialogBody, DialogSurface, DialogTitle } from "@fluentui/react-components";
import { APP_VERSION } from "../services/environment";

export interface AboutDialogProps {
  open: boolean;
  onClose: () => void;
}

export function AboutDialog(props: AboutDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={(_, d) => !d.open && props.onClose()}>
      <DialogSurface>
        <DialogBody>
          <DialogTitle>About Ambrel</DialogTitle>
          <div>Version {APP_VERSION}</div>
          <DialogActions>
            <Button onClick={props.onClose}>Close</Button>
          </DialogActions>
        </DialogBody>
      </DialogSurface>
    </Dialog>
  );
}
