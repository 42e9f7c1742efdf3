import { Button, Divider, makeStyles, Tooltip } from "@fluentui/react-components";
import { ArrowReset20Regular, Checkmark16Filled, ChevronRight16Regular, Flag20Regular, Info20Regular } from "@fluentui/react-icons";
import { formatKeyCombo } from "../workspace/keyboardShortcuts";

const useStyles = makeStyles({
  row: { display: "flex", alignItems: "center", gap: "8px" },
  divider: { flexGrow: 0, height: "20px" },
  space: { flexGrow: 1 },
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
          <Button appearance="subtle" icon={<Info20Regular />} aria-label="File info" onClick={p.onShowInfo} />
        </Tooltip>
      )}
      {p.onShowReport && (
        <Tooltip content="Report a problem with this sheet" relationship="description">
          <Button appearance="subtle" icon={<Flag20Regular />} aria-label="Report this file" onClick={p.onShowReport} />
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
        <Button appearance="subtle" icon={<ArrowReset20Regular />} disabled={!p.canClear} onClick={p.onClearAll} />
      </Tooltip>
      <span className={styles.space} />
      {p.accept ? (
        <Tooltip
          relationship="description"
          content={
            <>
              Accept &amp; next <kbd>{enter}</kbd>
            </>
          }
        >
          <Button appearance="primary" icon={<Checkmark16Filled />} onClick={p.onConfirm}>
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
          <Button appearance="secondary" icon={<ChevronRight16Regular />} iconPosition="after" disabled={!p.hasNext} onClick={p.onNext}>
            Next {hint}
          </Button>
        </Tooltip>
      )}
    </div>
  );
}
