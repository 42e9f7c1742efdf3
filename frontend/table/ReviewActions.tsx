import { Button, Divider, makeStyles, Tooltip } from "@fluentui/react-components";
import { ArrowReset20Regular, Checkmark16Filled, ChevronRight16Regular, Flag20Regular, Info20Regular } from "@fluentui/react-icons";
import { formatKeyCombo } from "../workspace/keyboardShortcuts";

const useStyles = makeStyles({
  row: { display: "flex", alignItems: "center", gap: "8px" },
  divider: { flexGrow: 0, height: "20px" },
  // The flexible space: the main button takes the rest of the row's width before it.
  main: { flexShrink: 0, whiteSpace: "nowrap", marginLeft: "auto", paddingLeft: "8px", paddingRight: "8px" },
  hint: { opacity: 0.65, fontWeight: 400, fontSize: "11px", marginLeft: "8px" },
});

export interface ReviewActionsProps {
  canClear: boolean;
  accept: boolean;
  hasNext: boolean;
  onShowInfo?: () => void;
  onShowReport?: () => void;
  onClearAll(): void;
  onConfirm(): void;
  onNext(): void;
}

export function ReviewActions(p: ReviewActionsProps) {
  const styles = useStyles();
  const enter = formatKeyCombo("Mod+Enter");
  const hint = <span className={styles.hint}>{enter}</span>;
  return (
    <div className={styles.row}>
      {p.onShowInfo && (
        <Tooltip content="File info" relationship="description">
          <Button appearance="subtle" size="small" icon={<Info20Regular />} aria-label="File info" onClick={p.onShowInfo} />
        </Tooltip>
      )}
      {p.onShowReport && (
        <Tooltip content="Report a problem with this sheet" relationship="description">
          <Button appearance="subtle" size="small" icon={<Flag20Regular />} aria-label="Report this file" onClick={p.onShowReport} />
        </Tooltip>
      )}
      {(p.onShowInfo || p.onShowReport) && <Divider vertical className={styles.divider} />}
      <Tooltip
        relationship="label"
        content={
          <>
            Clear fields <kbd>{formatKeyCombo("Mod+Backspace")}</kbd>
          </>
        }
      >
        <Button appearance="subtle" size="small" icon={<ArrowReset20Regular />} disabled={!p.canClear} onClick={p.onClearAll} />
      </Tooltip>
      {p.accept ? (
        <Tooltip
          relationship="description"
          content={
            <>
              Accept &amp; next <kbd>{enter}</kbd>
            </>
          }
        >
          <Button appearance="primary" className={styles.main} icon={<Checkmark16Filled />} onClick={p.onConfirm}>
            Accept {hint}
          </Button>
        </Tooltip>
      ) : (
        <Tooltip
          relationship="description"
          content={
            <>
              Next file <kbd>{enter}</kbd>
            </>
          }
        >
          <Button appearance="secondary" className={styles.main} icon={<ChevronRight16Regular />} iconPosition="after" disabled={!p.hasNext} onClick={p.onNext}>
            Next {hint}
          </Button>
        </Tooltip>
      )}
    </div>
  );
}
