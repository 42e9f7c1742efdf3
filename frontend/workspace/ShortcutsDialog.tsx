import { Fragment, useMemo } from "react";
import {
  Button,
  Dialog,
  DialogBody,
  DialogContent,
  DialogSurface,
  DialogTitle,
  makeStyles,
  tokens,
} from "@fluentui/react-components";
import { Dismiss24Regular } from "@fluentui/react-icons";
import { formatKeyCombo, isMacPlatform, type KeyBinding } from "./keyboardShortcuts";
import { shortcutGroups } from "./shortcutsDialogContent";

const useStyles = makeStyles({
  surface: { width: "720px", maxWidth: "720px" },
  groups: {
    display: "grid",
    gridTemplateColumns: "1fr 1fr",
    columnGap: "28px",
    rowGap: "16px",
    alignItems: "start",
  },
  groupName: {
    fontSize: tokens.fontSizeBase200,
    fontWeight: tokens.fontWeightSemibold,
    textTransform: "uppercase",
    letterSpacing: "0.04em",
    color: tokens.colorNeutralForeground3,
    marginBottom: "6px",
  },
  rows: {
    display: "grid",
    gridTemplateColumns: "minmax(96px, auto) 1fr",
    columnGap: "12px",
    rowGap: "5px",
    alignItems: "baseline",
  },
  keys: { whiteSpace: "nowrap" },
  text: { fontSize: tokens.fontSizeBase200, color: tokens.colorNeutralForeground2 },
  keyCap: {
    display: "inline-block",
    padding: "0 6px",
    fontSize: "11px",
    lineHeight: "18px",
    fontFamily: tokens.fontFamilyMonospace,
    color: tokens.colorNeutralForeground1,
    backgroundColor: tokens.colorNeutralBackground3,
    border: `1px solid ${tokens.colorNeutralStroke1}`,
    borderRadius: tokens.borderRadiusMedium,
    boxShadow: `inset 0 -1px 0 ${tokens.colorNeutralStroke1}`,
  },
  separator: { color: tokens.colorNeutralForeground3, margin: "0 3px" },
  footnote: { marginTop: "14px", fontSize: tokens.fontSizeBase200, color: tokens.colorNeutralForeground3 },
});

export interface ShortcutsDialogProps {
  open: boolean;
  bindings: readonly KeyBinding[];
  onClose: () => void;
}

export function ShortcutsDialog({ open, bindings, onClose }: ShortcutsDialogProps) {
  const styles = useStyles();
  const groups = useMemo(() => shortcutGroups(bindings), [bindings]);
  const mac = isMacPlatform();
  return (
    <Dialog open={open} onOpenChange={(_, data) => !data.open && onClose()}>
      <DialogSurface className={styles.surface}>
        <DialogBody>
          <DialogTitle
            action={<Button appearance="subtle" aria-label="Close" icon={<Dismiss24Regular />} onClick={onClose} />}
          >
            Keyboard shortcuts
          </DialogTitle>
          <DialogContent>
            <div className={styles.groups}>
              {groups.map((group) => (
                <section key={group.name} aria-label={group.name}>
                  <div className={styles.groupName}>{group.name}</div>
                  <div className={styles.rows}>
                    {group.rows.map((row, i) => (
                      <Fragment key={i}>
                        <span className={styles.keys}>
                          {row.combos.map((combo, j) => (
                            <Fragment key={combo}>
                              {j > 0 && <span className={styles.separator}>/</span>}
                              <kbd className={styles.keyCap}>{formatKeyCombo(combo)}</kbd>
                            </Fragment>
                          ))}
                        </span>
                        <span className={styles.text}>{row.text}</span>
                      </Fragment>
                    ))}
                  </div>
                </section>
              ))}
            </div>
            <div className={styles.footnote}>
              Single-letter keys work whenever you’re not typing in a field.
              {mac && " ⌘ = Command, ⇧ = Shift, ⌥ = Option."}
            </div>
          </DialogContent>
        </DialogBody>
      </DialogSurface>
    </Dialog>
  );
}
