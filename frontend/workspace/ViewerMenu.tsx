import { MenuDivider, MenuItem } from "@fluentui/react-components";
import {
  ArrowAutofitHeight20Regular,
  ArrowAutofitWidth20Regular,
  ArrowMaximize20Regular,
  ArrowRotateClockwise20Regular,
  ArrowRotateCounterclockwise20Regular,
  FolderOpen20Regular,
  Open20Regular,
} from "@fluentui/react-icons";
import { revealCommandLabel } from "../services/fileAccess";
import type { ViewerHandle } from "../viewer/types";
import type { CopyValues } from "./commandModel";
import { ContextMenuAtPoint } from "./ContextMenuAtPoint";
import { CopySubmenu } from "./CopySubmenu";
import { formatKeyCombo } from "./keyboardShortcuts";

export interface ViewerMenuProps {
  pos: { x: number; y: number } | null;
  viewer: () => ViewerHandle | null;
  canReveal: boolean;
  canOpen: boolean;
  copy: CopyValues;
  onClose: () => void;
  onReveal: () => void;
  onOpen: () => void;
  onCopy: (text: string, what: string) => void;
}

export function ViewerMenu(p: ViewerMenuProps) {
  const on = (op: (v: ViewerHandle) => void) => () => {
    const v = p.viewer();
    if (v) op(v);
  };
  return (
    <ContextMenuAtPoint pos={p.pos} onClose={p.onClose}>
      <MenuItem icon={<ArrowRotateClockwise20Regular />} secondaryContent={formatKeyCombo("R")} onClick={on((v) => v.rotateCW())}>
        Rotate right
      </MenuItem>
      <MenuItem icon={<ArrowRotateCounterclockwise20Regular />} onClick={on((v) => v.rotateCCW())}>
        Rotate left
      </MenuItem>
      <MenuDivider />
      <MenuItem icon={<ArrowAutofitWidth20Regular />} secondaryContent={formatKeyCombo("Mod+2")} onClick={on((v) => v.fitWidth())}>
        Fit width
      </MenuItem>
      <MenuItem icon={<ArrowAutofitHeight20Regular />} secondaryContent={formatKeyCombo("Mod+0")} onClick={on((v) => v.fitPage())}>
        Fit page
      </MenuItem>
      <MenuItem icon={<ArrowMaximize20Regular />} onClick={on((v) => v.actualSize())}>
        Actual size
      </MenuItem>
      <MenuDivider />
      {p.canReveal ? (
        <MenuItem icon={<FolderOpen20Regular />} onClick={p.onReveal}>
          {revealCommandLabel()}
        </MenuItem>
      ) : null}
      {p.canOpen ? (
        <MenuItem icon={<Open20Regular />} onClick={p.onOpen}>
          Open original PDF
        </MenuItem>
      ) : null}
      <CopySubmenu values={p.copy} onCopy={p.onCopy} />
    </ContextMenuAtPoint>
  );
}
