// Temporary minimal shortcuts dialog; the shell's own version replaces this file.

import { Button, Dialog, DialogActions, DialogBody, DialogSurface, DialogTitle } from "@fluentui/react-components";
import { bindingComboText, formatKeyCombo, type KeyBinding } from "./keyboardShortcuts";

export interface ShortcutsDialogProps {
  open: boolean;
  bindings: readonly KeyBinding[];
  onClose: () => void;
}

export function ShortcutsDialog(props: ShortcutsDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={(_, d) => !d.open && props.onClose()}>
      <DialogSurface>
        <DialogBody>
          <DialogTitle>Keyboard shortcuts</DialogTitle>
          <ul>
            {props.bindings
              .filter((b) => b.description)
              .map((b) => (
                <li key={`${b.group}-${b.description}`}>
                  {formatKeyCombo(bindingComboText(b))} {b.description}
                </li>
              ))}
          </ul>
          <DialogActions>
            <Button onClick={props.onClose}>Close</Button>
          </DialogActions>
        </DialogBody>
      </DialogSurface>
    </Dialog>
  );
}
