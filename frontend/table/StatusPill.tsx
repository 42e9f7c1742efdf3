import { makeStyles, mergeClasses, tokens } from "@fluentui/react-components";
import type { PillKind } from "./cellRules";
import { RowTooltip } from "./RowTooltip";

const useStyles = makeStyles({
  pill: {
    display: "inline-block",
    padding: "1px 9px",
    borderRadius: tokens.borderRadiusCircular,
    fontSize: "11px",
    fontWeight: 500,
    lineHeight: "18px",
    whiteSpace: "nowrap",
  },
  ready: {
    backgroundColor: "transparent",
    border: `1px solid ${tokens.colorNeutralStroke2}`,
    color: tokens.colorNeutralForeground3,
  },
  review: { backgroundColor: tokens.colorPaletteMarigoldBackground2, color: tokens.colorPaletteMarigoldForeground2 },
  failed: { backgroundColor: tokens.colorPaletteRedBackground2, color: tokens.colorPaletteRedForeground2 },
  pending: { backgroundColor: tokens.colorNeutralBackground5, color: tokens.colorNeutralForeground3 },
  info: { backgroundColor: tokens.colorBrandBackground2, color: tokens.colorBrandForeground2 },
});

export interface StatusPillProps {
  kind: PillKind;
  label: string;
  /** Shown as the pill's tooltip, which also labels it. */
  tooltip?: string;
}

export function StatusPill({ kind, label, tooltip }: StatusPillProps) {
  const styles = useStyles();
  const pill = (
    <span className={mergeClasses(styles.pill, styles[kind])} data-pill={kind} tabIndex={tooltip ? -1 : undefined}>
      {label}
    </span>
  );
  if (!tooltip) return pill;
  return (
    <RowTooltip content={tooltip} relationship="label">
      {pill}
    </RowTooltip>
  );
}
