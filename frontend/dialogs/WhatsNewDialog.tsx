// Temporary minimal What's new dialog; the dialogs' own version replaces this file.

import { Button, Dialog, DialogActions, DialogBody, DialogSurface, DialogTitle } from "@fluentui/react-components";
import type { ReleaseNote } from "./WhatsNewStore";

export interface WhatsNewDialogProps {
  open: boolean;
  release: ReleaseNote | null;
  onClose: () => void;
}

export function WhatsNewDialog(props: WhatsNewDialogProps) {
  if (!props.release) return null;
  return (
    <Dialog open={props.open} onOpenChange={(_, d) => !d.open && props.onClose()}>
      <DialogSurface>
        <DialogBody>
          <DialogTitle>What&apos;s new</DialogTitle>
          <div>{props.release.headline}</div>
          <DialogActions>
            <Button onClick={props.onClose}>Close</Button>
          </DialogActions>
        </DialogBody>
      </DialogSurface>
    </Dialog>
  );
}
