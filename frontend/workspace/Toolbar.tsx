import {
  Button,
  Caption1,
  Input,
  makeStyles,
  Spinner,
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
  PanelRight20Filled,
  PanelRight20Regular,
  Rename20Regular,
  Search20Regular,
  Settings20Regular,
} from "@fluentui/react-icons";
import type { ReactElement } from "react";
import { formatKeyCombo, isMacPlatform } from "./keyboardShortcuts";

const FILTER_TABSTER = '{"focusable": {"ignoreKeydown": {"ArrowLeft": true, "ArrowRight": true, "Home": true, "End": true}}}';

const useStyles = makeStyles({
  bar: { flexShrink: 0, display: "flex", alignItems: "center", gap: "10px", padding: "8px 14px" },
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
  count: { color: tokens.colorNeutralForeground3 },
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

function withTooltip(content: string | null, child: ReactElement): ReactElement {
  if (!content) return child;
  return (
    <Tooltip content={content} relationship="description" positioning="below">
      {child}
    </Tooltip>
  );
}

export function Toolbar(p: ToolbarProps) {
  const s = useStyles();
  const removeHint = isMacPlatform() ? formatKeyCombo("Backspace") : "Del";
  return (
    <FluentToolbar aria-label="App toolbar" className={s.bar}>
      {p.menu}
      <Button appearance="subtle" icon={<Add20Regular />} onClick={p.onAddFiles}>
        Add Files
      </Button>
      {p.showRemove
        ? withTooltip(
            `Remove from list (not from disk) ${removeHint}`,
            <Button appearance="subtle" icon={<Delete20Regular />} onClick={p.onRemove}>
              {p.removeLabel}
            </Button>,
          )
        : null}
      <Button appearance="subtle" icon={<Settings20Regular />} onClick={p.onSettings}>
        Settings
      </Button>
      {p.autoModeLabel ? (
        <Button appearance="secondary" className={s.auto} icon={<ArrowSync20Regular />} onClick={p.onAutoMode}>
          {p.autoModeLabel}
        </Button>
      ) : null}
      {p.reviewCountsLabel
        ? withTooltip("Accepted automatically · awaiting your review", <Text className={s.counts}>{p.reviewCountsLabel}</Text>)
        : null}
      {p.showExport
        ? withTooltip(
            p.exportTooltip,
            <Button
              appearance={p.exportPrimary ? "primary" : "secondary"}
              icon={p.isExporting ? <Spinner size="tiny" /> : <FolderArrowRight20Regular />}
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
              appearance={p.renamePrimary ? "primary" : "secondary"}
              icon={p.isRenaming ? <Spinner size="tiny" /> : <Rename20Regular />}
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
      {p.updateReady
        ? withTooltip(
            `Version ${p.updateReady} ready — installs and relaunches the app`,
            <Button appearance="subtle" className={s.install} icon={<ArrowSyncCircle20Regular />} disabled={p.isInstalling} onClick={p.onInstall}>
              {p.isInstalling ? "Installing…" : "Install update"}
            </Button>,
          )
        : null}
      {p.hasFiles ? (
        <ToggleButton
          appearance="subtle"
          checked={p.rulesRailOpen}
          icon={p.rulesRailOpen ? <PanelRight20Filled /> : <PanelRight20Regular />}
          onClick={p.onToggleRules}
        >
          Data Rules
        </ToggleButton>
      ) : null}
      {p.hasFiles && p.rulesOff
        ? withTooltip(
            "Rules are set up but turned off — the table is showing raw extracted values.",
            <Caption1 className={s.off}>Off</Caption1>,
          )
        : null}
    </FluentToolbar>
  );
}
