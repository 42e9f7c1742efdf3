import { MenuDivider, MenuItem } from "@fluentui/react-components";
import {
  ArrowClockwise20Regular,
  CheckmarkCircle20Regular,
  Delete20Regular,
  FolderArrowRight20Regular,
  FolderOpen20Regular,
  Open20Regular,
  Rename20Regular,
} from "@fluentui/react-icons";
import { revealCommandLabel } from "../services/fileAccess";
import { removeFromListLabel, retryLabel, rowMenuLabel, type CopyValues, type RowMenuModel } from "./commandModel";
import { ContextMenuAtPoint } from "./ContextMenuAtPoint";
import { CopySubmenu } from "./CopySubmenu";
import { formatKeyCombo, isMacPlatform } from "./keyboardShortcuts";

export interface RowMenuProps {
  pos: { x: number; y: number } | null;
  model: RowMenuModel | null;
  copy: CopyValues | null;
  onClose: () => void;
  onAccept: () => void;
  onRetry: (ids: string[]) => void;
  onRename: () => void;
  onExport: () => void;
  onReveal: () => void;
  onOpen: () => void;
  onCopy: (text: string, what: string) => void;
  onRemove: (ids: string[]) => void;
}

export function RowMenu(p: RowMenuProps) {
  const m = p.model;
  if (!m) return null;
  const count = m.targetIds.length;
  const anyAction = m.showAccept || m.failedIds.length > 0 || m.showRename || m.showExport;
  return (
    <ContextMenuAtPoint pos={p.pos} onClose={p.onClose}>
      {m.showAccept ? (
        <MenuItem icon={<CheckmarkCircle20Regular />} onClick={p.onAccept}>
          Accept
        </MenuItem>
      ) : null}
      {m.failedIds.length > 0 ? (
        <MenuItem icon={<ArrowClockwise20Regular />} onClick={() => p.onRetry(m.failedIds)}>
          {retryLabel(m.failedIds.length)}
        </MenuItem>
      ) : null}
      {m.showRename ? (
        <MenuItem icon={<Rename20Regular />} disabled={!m.renameEnabled} secondaryContent={formatKeyCombo("Mod+S")} onClick={p.onRename}>
          {rowMenuLabel("Rename", count)}
        </MenuItem>
      ) : null}
      {m.showExport ? (
        <MenuItem icon={<FolderArrowRight20Regular />} disabled={!m.exportEnabled} onClick={p.onExport}>
          {rowMenuLabel("Export", count)}
        </MenuItem>
      ) : null}
      {anyAction ? <MenuDivider /> : null}
      {m.single ? (
        <>
          <MenuItem icon={<FolderOpen20Regular />} disabled={!m.canReveal} onClick={p.onReveal}>
            {revealCommandLabel()}
          </MenuItem>
          <MenuItem icon={<Open20Regular />} disabled={!m.canOpen} onClick={p.onOpen}>
            Open original PDF
          </MenuItem>
          <MenuDivider />
          {p.copy ? <CopySubmenu values={p.copy} onCopy={p.onCopy} /> : null}
          <MenuDivider />
        </>
      ) : null}
      <MenuItem
        icon={<Delete20Regular />}
        secondaryContent={isMacPlatform() ? formatKeyCombo("Backspace") : "Del"}
        onClick={() => p.onRemove(m.targetIds)}
      >
        {removeFromListLabel(count)}
      </MenuItem>
    </ContextMenuAtPoint>
  );
}
