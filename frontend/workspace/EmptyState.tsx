import { Button, Caption1, Link, makeStyles, mergeClasses, Text, tokens } from "@fluentui/react-components";
import { Add20Regular } from "@fluentui/react-icons";
import type { ReactNode } from "react";
import type { SettingsTab } from "../dialogs/SettingsDialog";
import { PREPARED_SHADOW_STYLE } from "./cardShadow";
import { logoUrl } from "./theme";

const useStyles = makeStyles({
  card: {
    position: "relative",
    flexGrow: 1,
    margin: "0 10px 10px",
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    backgroundColor: tokens.colorNeutralBackground1,
    borderRadius: tokens.borderRadiusXLarge,
    boxShadow: tokens.shadow16,
    overflow: "hidden",
  },
  preparedShadow: PREPARED_SHADOW_STYLE,
  column: { display: "flex", flexDirection: "column", alignItems: "center", gap: "10px", color: tokens.colorNeutralForeground3 },
  closer: { marginTop: "-7px" },
  add: { marginTop: "10px" },
  snapshot: {
    marginTop: "18px",
    width: "460px",
    maxWidth: "90%",
    boxSizing: "border-box",
    padding: "10px 16px",
    display: "flex",
    flexDirection: "column",
    gap: "2px",
    border: `1px solid ${tokens.colorNeutralStroke2}`,
    borderRadius: tokens.borderRadiusMedium,
    backgroundColor: tokens.colorNeutralBackground2,
  },
  row: { display: "flex", alignItems: "center", gap: "10px", minHeight: "30px" },
  label: { width: "120px", flexShrink: 0 },
  value: { flexGrow: 1, minWidth: 0, fontSize: tokens.fontSizeBase200, whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" },
  mono: { fontFamily: "ui-monospace, monospace" },
  on: { color: tokens.colorBrandForeground1, fontWeight: tokens.fontWeightBold },
});

export interface EmptyStateProps {
  formatSample: string;
  outputDirectory: string | null;
  autoRename: boolean;
  autoExport: boolean;
  onAddFiles: () => void;
  onOpenSettings: (tab: SettingsTab) => void;
  overlay: ReactNode;
  /** The card paints the prepared shadow image of the properties around it (`useCardShadow`). */
  preparedShadow?: boolean;
}

export function EmptyState(p: EmptyStateProps) {
  const s = useStyles();
  const onOff = (on: boolean) => <span className={on ? s.on : undefined}>{on ? "On" : "Off"}</span>;
  const row = (label: string, value: ReactNode, link: string, tab: SettingsTab, valueClass?: string) => (
    <div className={s.row}>
      <Caption1 className={s.label}>{label}</Caption1>
      <span className={`${s.value} ${valueClass ?? ""}`}>{value}</span>
      <Link onClick={() => p.onOpenSettings(tab)}>
        {link}
      </Link>
    </div>
  );
  return (
    <div className={mergeClasses(s.card, p.preparedShadow && s.preparedShadow)}>
      {p.overlay}
      <div className={s.column}>
        <img src={logoUrl} alt="" width={96} height={96} />
        <Text size={600}>Let&apos;s get started!</Text>
        <Text size={200}>Drop PDF drawings anywhere, or add them below.</Text>
        <Text size={200} className={s.closer}>
          Ambrel reads each sheet and fills in its name for you to review.
        </Text>
        <Button appearance="primary" className={s.add} icon={<Add20Regular />} onClick={p.onAddFiles}>
          Add Files
        </Button>
        <div className={s.snapshot}>
          {row("Filename format", p.formatSample, "Edit", "format", s.mono)}
          {row("Output folder", p.outputDirectory ?? "Not set", p.outputDirectory ? "Edit" : "Set", "output")}
          {row("Auto Rename", onOff(p.autoRename), "Edit", "automation")}
          {row("Auto Export", onOff(p.autoExport), "Edit", "automation")}
        </div>
      </div>
    </div>
  );
}
