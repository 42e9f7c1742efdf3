import {
  Button,
  Caption1,
  Input,
  makeStyles,
  mergeClasses,
  Text,
  ToggleButton,
  Toolbar as FluentToolbar,
  Tooltip,
  tokens,
} from "@fluentui/react-components";
import {
  Add20Regular,
  ArrowSync20Regular,
  ArrowSyncCircle20Regular,
  Delete20Regular,
  Dismiss16Regular,
  FolderArrowRight20Regular,
  HourglassHalf20Regular,
  PanelRight20Filled,
  PanelRight20Regular,
  Rename20Regular,
  Search20Regular,
  Settings20Regular,
} from "@fluentui/react-icons";
import { useLayoutEffect, useRef, useState, type ReactElement, type RefObject } from "react";
import { formatKeyCombo, isMacPlatform } from "./keyboardShortcuts";

const FILTER_TABSTER = '{"focusable": {"ignoreKeydown": {"ArrowLeft": true, "ArrowRight": true, "Home": true, "End": true}}}';

const useStyles = makeStyles({
  bar: { flexShrink: 0, display: "flex", alignItems: "center", gap: "10px", padding: "8px 14px" },
  // A label stays on one line; the toolbar drops the subtle buttons to icons instead.
  oneLine: { whiteSpace: "nowrap", flexShrink: 0 },
  auto: {
    backgroundColor: tokens.colorBrandBackground2,
    color: tokens.colorBrandForeground2,
    border: "none",
    ":hover": { backgroundColor: tokens.colorBrandBackground2Hover, color: tokens.colorBrandForeground2 },
    ":hover:active": { backgroundColor: tokens.colorBrandBackground2Pressed, color: tokens.colorBrandForeground2 },
  },
  counts: { fontSize: tokens.fontSizeBase200, color: tokens.colorNeutralForeground3, whiteSpace: "nowrap", paddingLeft: "4px" },
  spacer: { flexGrow: 1 },
  // Gives way first when the window is narrow, so that every control stays in the window.
  filter: { width: "220px", flexShrink: 1, minWidth: "120px" },
  count: { color: tokens.colorNeutralForeground3, whiteSpace: "nowrap", flexShrink: 0 },
  install: { color: tokens.colorBrandForeground1 },
  off: {
    color: tokens.colorPaletteDarkOrangeForeground1,
    backgroundColor: tokens.colorPaletteDarkOrangeBackground1,
    borderRadius: tokens.borderRadiusSmall,
    fontWeight: tokens.fontWeightSemibold,
    padding: "2px 6px",
    whiteSpace: "nowrap",
  },
});

export interface ToolbarProps {
  menu: ReactElement;
  hasFiles: boolean;
  showRemove: boolean;
  removeLabel: string;
  autoModeLabel: string | null;
  reviewCountsLabel: string | null;
  showExport: boolean;
  exportLabel: string;
  exportPrimary: boolean;
  exportTooltip: string | null;
  exportDisabled: boolean;
  isExporting: boolean;
  showRename: boolean;
  renameLabel: string;
  renamePrimary: boolean;
  renameTooltip: string | null;
  renameDisabled: boolean;
  isRenaming: boolean;
  /** What a running rename or export waits for, beside its button. */
  readingWaitLabel: string | null;
  filterQuery: string;
  fileCountLabel: string;
  updateReady: string | null;
  isInstalling: boolean;
  rulesRailOpen: boolean;
  rulesOff: boolean;
  onAddFiles: () => void;
  onRemove: () => void;
  onSettings: () => void;
  onAutoMode: () => void;
  onExport: () => void;
  onRename: () => void;
  onFilterChange: (query: string) => void;
  onInstall: () => void;
  onToggleRules: () => void;
}

/**
 * A run's button while the run goes: a still mark. A turning spinner makes
 * WebKit composite the whole window on every frame for the run's length, which
 * with software GL costs several cores and slows the run it stands for.
 */
function RunningIcon() {
  return <HourglassHalf20Regular />;
}

function withTooltip(content: string | null, child: ReactElement): ReactElement {
  if (!content) return child;
  return (
    <Tooltip content={content} relationship="description" positioning="below">
      {child}
    </Tooltip>
  );
}

/**
 * Whether the toolbar shows its subtle buttons as icons: when their labels would not fit
 * on one row. The width the labelled toolbar needed is kept, so the labels come back once
 * the toolbar is that wide again; a change of the labels measures them afresh. Measured
 * before the paint, so no wrapped or cut state is ever drawn.
 */
function useIconsOnly(bar: RefObject<HTMLDivElement>, labels: string): boolean {
  const [iconsOnly, setIconsOnly] = useState(false);
  const needed = useRef(0);
  const shown = useRef({ iconsOnly, labels });
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el) return;
    if (shown.current.labels !== labels && iconsOnly) {
      shown.current = { iconsOnly: false, labels };
      setIconsOnly(false);
      return;
    }
    shown.current = { iconsOnly, labels };
    const check = () => {
      if (!shown.current.iconsOnly) {
        if (el.scrollWidth > el.clientWidth) {
          needed.current = el.scrollWidth;
          setIconsOnly(true);
        }
      } else if (el.clientWidth >= needed.current) setIconsOnly(false);
    };
    check();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(check);
    observer.observe(el);
    return () => observer.disconnect();
  }, [bar, labels, iconsOnly]);
  return iconsOnly;
}

interface LabelledProps {
  label: string;
  icon: ReactElement;
  iconsOnly: boolean;
  className?: string;
  appearance?: "subtle" | "secondary";
  /** A description tooltip of its own; the label then names the button. */
  description?: string | null;
  disabled?: boolean;
  onClick(): void;
}

/**
 * The tooltip of a button that may drop its label: the label itself, shown only while the
 * button shows its icon alone. The same element either way, so a press that began on the
 * labelled button lands on it.
 */
function LabelTooltip({ label, iconsOnly, children }: { label: string; iconsOnly: boolean; children: ReactElement }) {
  const [shown, setShown] = useState(false);
  return (
    <Tooltip content={label} relationship="label" positioning="below" visible={iconsOnly && shown} onVisibleChange={(_, d) => setShown(d.visible)}>
      {children}
    </Tooltip>
  );
}

/** A button with its label, or its icon alone with the label as its tooltip and name. */
function LabelledButton({ label, icon, iconsOnly, className, appearance = "subtle", description, disabled, onClick }: LabelledProps) {
  const s = useStyles();
  const button = (
    <Button
      appearance={appearance}
      className={mergeClasses(s.oneLine, className)}
      icon={icon}
      disabled={disabled}
      // Named by its label when it shows its icon alone (an undefined name would hide the tooltip's).
      {...(iconsOnly ? { "aria-label": label } : {})}
      onClick={onClick}
    >
      {iconsOnly ? undefined : label}
    </Button>
  );
  if (description) {
    return (
      <Tooltip content={description} relationship="description" positioning="below">
        {button}
      </Tooltip>
    );
  }
  return (
    <LabelTooltip label={label} iconsOnly={iconsOnly}>
      {button}
    </LabelTooltip>
  );
}

export function Toolbar(p: ToolbarProps) {
  const s = useStyles();
  const removeHint = isMacPlatform() ? formatKeyCombo("Backspace") : "Del";
  const bar = useRef<HTMLDivElement>(null);
  const labels = [p.showRemove && p.removeLabel, p.autoModeLabel, p.reviewCountsLabel, p.showExport && p.exportLabel, p.showRename && p.renameLabel, p.hasFiles && p.fileCountLabel, p.updateReady, p.isInstalling, p.rulesOff].join("|");
  const iconsOnly = useIconsOnly(bar, labels);
  return (
    <FluentToolbar ref={bar} aria-label="App toolbar" className={s.bar}>
      {p.menu}
      <LabelledButton label="Add Files" icon={<Add20Regular />} iconsOnly={iconsOnly} onClick={p.onAddFiles} />
      {p.showRemove ? (
        <LabelledButton
          label={p.removeLabel}
          icon={<Delete20Regular />}
          iconsOnly={iconsOnly}
          description={`Remove from list (not from disk) ${removeHint}`}
          onClick={p.onRemove}
        />
      ) : null}
      <LabelledButton label="Settings" icon={<Settings20Regular />} iconsOnly={iconsOnly} onClick={p.onSettings} />
      {p.autoModeLabel ? (
        <LabelledButton label={p.autoModeLabel} appearance="secondary" className={s.auto} icon={<ArrowSync20Regular />} iconsOnly={iconsOnly} onClick={p.onAutoMode} />
      ) : null}
      {p.reviewCountsLabel
        ? withTooltip("Accepted automatically · awaiting your review", <Text className={s.counts}>{p.reviewCountsLabel}</Text>)
        : null}
      {p.showExport
        ? withTooltip(
            p.exportTooltip,
            <Button
              className={s.oneLine}
              appearance={p.exportPrimary ? "primary" : "secondary"}
              icon={p.isExporting ? <RunningIcon /> : <FolderArrowRight20Regular />}
              disabled={p.exportDisabled}
              onClick={p.onExport}
            >
              {p.exportLabel}
            </Button>,
          )
        : null}
      {p.showRename
        ? withTooltip(
            p.renameTooltip,
            <Button
              className={s.oneLine}
              appearance={p.renamePrimary ? "primary" : "secondary"}
              icon={p.isRenaming ? <RunningIcon /> : <Rename20Regular />}
              disabled={p.renameDisabled}
              disabledFocusable={p.renameDisabled}
              onClick={p.onRename}
            >
              {p.renameLabel}
            </Button>,
          )
        : null}
      {p.readingWaitLabel ? (
        <Text className={s.counts} role="status" data-reading-wait="">
          {p.readingWaitLabel}
        </Text>
      ) : null}
      <div className={s.spacer} />
      {p.hasFiles ? (
        <Input
          className={s.filter}
          size="small"
          appearance="filled-darker"
          placeholder="Filter…"
          aria-label="Filter files"
          data-tabster={FILTER_TABSTER}
          value={p.filterQuery}
          contentBefore={<Search20Regular />}
          contentAfter={
            p.filterQuery ? (
              <Button size="small" appearance="transparent" aria-label="Clear filter" icon={<Dismiss16Regular />} onClick={() => p.onFilterChange("")} />
            ) : undefined
          }
          onChange={(_, d) => p.onFilterChange(d.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              p.onFilterChange("");
              e.stopPropagation();
            }
          }}
        />
      ) : null}
      {p.hasFiles ? <Caption1 className={s.count}>{p.fileCountLabel}</Caption1> : null}
      {p.updateReady ? (
        <LabelledButton
          label={p.isInstalling ? "Installing…" : "Install update"}
          className={s.install}
          icon={<ArrowSyncCircle20Regular />}
          iconsOnly={iconsOnly}
          description={`Version ${p.updateReady} ready — installs and relaunches the app`}
          disabled={p.isInstalling}
          onClick={p.onInstall}
        />
      ) : null}
      {p.hasFiles ? <DataRulesToggle open={p.rulesRailOpen} iconsOnly={iconsOnly} onClick={p.onToggleRules} /> : null}
      {p.hasFiles && p.rulesOff
        ? withTooltip(
            "Rules are set up but turned off — the table is showing raw extracted values.",
            <Caption1 className={s.off}>Off</Caption1>,
          )
        : null}
    </FluentToolbar>
  );
}

function DataRulesToggle({ open, iconsOnly, onClick }: { open: boolean; iconsOnly: boolean; onClick(): void }) {
  const s = useStyles();
  return (
    <LabelTooltip label="Data Rules" iconsOnly={iconsOnly}>
      <ToggleButton
        appearance="subtle"
        className={s.oneLine}
        checked={open}
        icon={open ? <PanelRight20Filled /> : <PanelRight20Regular />}
        {...(iconsOnly ? { "aria-label": "Data Rules" } : {})}
        onClick={onClick}
      >
        {iconsOnly ? undefined : "Data Rules"}
      </ToggleButton>
    </LabelTooltip>
  );
}
