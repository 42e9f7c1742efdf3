import {
  Button,
  Dropdown,
  InfoLabel,
  makeStyles,
  Option,
  Subtitle2,
  Switch,
  Text,
  tokens,
  Tooltip,
} from "@fluentui/react-components";
import { Dismiss16Regular } from "@fluentui/react-icons";
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import type { RuleCase, RuleSeparator } from "../workflow/dataRules";
import { DRAFT_PREVIEW_PAUSE_MS, useSessionStore } from "../workflow/sessionStore";
import {
  automationModes,
  canReset,
  CASE_OPTIONS,
  computeImpact,
  impactLine,
  impactTooltip,
  optionLabel,
  resetRuleSet,
  SEPARATOR_OPTIONS,
  shownRuleSet,
  warningText,
  withEnabled,
  withNumberCase,
  withNumberSeparator,
  withTitleCase,
  type ImpactLine,
  type Option as ChoiceOption,
} from "./dataRulesModel";
import { ReplacementListEditor } from "./ReplacementListEditor";

export interface DataRulesPanelProps {
  onClose(): void;
  onGrow(pixels: number): void;
}

const useStyles = makeStyles({
  panel: { display: "flex", flexDirection: "column", height: "100%", minHeight: 0 },
  header: { display: "flex", alignItems: "center", gap: "8px", padding: "10px 12px 6px 12px" },
  spacer: { flexGrow: 1 },
  scroll: {
    flexGrow: 1,
    minHeight: 0,
    overflowY: "auto",
    scrollbarGutter: "stable",
    padding: "4px 12px 10px 12px",
    display: "flex",
    flexDirection: "column",
    gap: "8px",
  },
  heading: { marginTop: "6px", fontWeight: tokens.fontWeightSemibold },
  row: { display: "grid", gridTemplateColumns: "88px 1fr", alignItems: "center", gap: "8px" },
  dropdown: { minWidth: 0 },
  footer: {
    display: "flex",
    flexDirection: "column",
    gap: "6px",
    padding: "8px 12px 10px 12px",
    borderTop: `1px solid ${tokens.colorNeutralStroke2}`,
  },
  impact: { whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis", color: tokens.colorNeutralForeground2 },
  pins: { color: tokens.colorPaletteDarkOrangeForeground1, fontWeight: tokens.fontWeightSemibold },
  warning: {
    color: tokens.colorPaletteDarkOrangeForeground1,
    backgroundColor: tokens.colorPaletteDarkOrangeBackground1,
    borderRadius: tokens.borderRadiusMedium,
    padding: "4px 8px",
  },
  actions: { display: "flex", alignItems: "center", gap: "6px" },
  action: { minWidth: "72px" },
});

function ImpactText({ line, pinsClass }: { line: ImpactLine; pinsClass: string }) {
  if (line.kind === "empty" || line.kind === "off") return <>{line.text}</>;
  const pins = line.pins ? <span className={pinsClass}>{line.pins}</span> : null;
  if (line.kind === "none") {
    return (
      <>
        {line.text}
        {pins}
      </>
    );
  }
  return (
    <>
      {line.entries.map((e, i) => (
        <span key={e.label}>
          {i > 0 && " · "}
          <strong>{e.count}</strong> {e.label}
        </span>
      ))}
      {pins}
    </>
  );
}

function RuleDropdown<T extends string>(props: {
  labelledBy: string;
  options: readonly ChoiceOption<T>[];
  value: string;
  disabled: boolean;
  className: string;
  onSelect(value: T): void;
}) {
  return (
    <Dropdown
      className={props.className}
      size="small"
      aria-labelledby={props.labelledBy}
      disabled={props.disabled}
      value={optionLabel(props.options, props.value)}
      selectedOptions={[props.value]}
      onOptionSelect={(_, d) => d.optionValue && props.onSelect(d.optionValue as T)}
    >
      {props.options.map((o) => (
        <Option key={o.value} value={o.value}>
          {o.label}
        </Option>
      ))}
    </Dropdown>
  );
}

/** `value`, once it has stayed the same for `pauseMs`. */
function usePaused<T>(value: T, pauseMs: number): T {
  const [paused, setPaused] = useState(value);
  useEffect(() => {
    if (Object.is(paused, value)) return;
    const timer = setTimeout(() => setPaused(value), pauseMs);
    return () => clearTimeout(timer);
  }, [paused, value, pauseMs]);
  return paused;
}

/** The Data Rules editor of the rail: edits a draft in the session store. */
export function DataRulesPanel({ onClose, onGrow }: DataRulesPanelProps) {
  const styles = useStyles();
  const id = useId();
  const ids = { number: `${id}-n`, numberCase: `${id}-nc`, separator: `${id}-ns`, title: `${id}-t`, titleCase: `${id}-tc` };
  const files = useSessionStore((s) => s.files);
  // The rule sets as the store holds them at once, not at the next frame: a key typed into a
  // rule's box is drawn before the next key, so the box never goes back to an older text.
  const dataRules = useStore(useSessionStore, (s) => s.dataRules);
  const draftRules = useStore(useSessionStore, (s) => s.draftRules);
  const autoRename = useSessionStore((s) => s.autoRename);
  const autoExport = useSessionStore((s) => s.autoExport);
  const setDraftRules = useSessionStore((s) => s.setDraftRules);
  const applyDraftRules = useSessionStore((s) => s.applyDraftRules);
  const revertDraftRules = useSessionStore((s) => s.revertDraftRules);

  const shown = shownRuleSet(dataRules, draftRules);
  const dirty = draftRules !== null;
  const warning = warningText(dirty, automationModes(autoRename, autoExport));
  // Counting over every file is not needed to draw a key: it follows once the edits pause, as the files do.
  const counted = usePaused(shown, DRAFT_PREVIEW_PAUSE_MS);
  const impact = useMemo(() => computeImpact(files, counted), [files, counted]);
  const line = impactLine(files.length, shown.enabled, impact);
  const tooltip = impactTooltip(impact);
  const off = !shown.enabled;

  // Grow the rail when a new card or the warning makes the content overflow.
  const scrollRef = useRef<HTMLDivElement>(null);
  const growable = shown.replacements.length + (warning ? 1 : 0);
  const lastGrowable = useRef(growable);
  useLayoutEffect(() => {
    const previous = lastGrowable.current;
    lastGrowable.current = growable;
    if (growable <= previous) return;
    const el = scrollRef.current;
    if (!el) return;
    const overflow = el.scrollHeight - el.clientHeight;
    if (overflow > 0) onGrow(overflow);
  }, [growable, onGrow]);

  const impactNode = (
    <Text size={200} className={styles.impact} data-rules-impact="">
      <ImpactText line={line} pinsClass={styles.pins} />
    </Text>
  );

  return (
    <section className={styles.panel} aria-label="Data Rules">
      <div className={styles.header}>
        <Subtitle2>Data Rules</Subtitle2>
        <Tooltip content="Turn the rule set off to see the raw extracted values." relationship="description">
          <Switch aria-label="Data rules enabled" checked={shown.enabled} onChange={(_, d) => setDraftRules((latest) => withEnabled(latest, d.checked))} />
        </Tooltip>
        <span className={styles.spacer} />
        <Tooltip content={dirty ? "Close (discards unapplied changes)" : "Close"} relationship="label">
          <Button size="small" appearance="subtle" icon={<Dismiss16Regular />} onClick={onClose} />
        </Tooltip>
      </div>
      <div className={styles.scroll} ref={scrollRef}>
        <Text id={ids.number} className={styles.heading}>
          Sheet Number
        </Text>
        <div className={styles.row}>
          <Text id={ids.numberCase} size={200}>
            Case
          </Text>
          <RuleDropdown<RuleCase>
            labelledBy={`${ids.number} ${ids.numberCase}`}
            className={styles.dropdown}
            options={CASE_OPTIONS}
            value={shown.sheetNumber.case}
            disabled={off}
            onSelect={(v) => setDraftRules((latest) => withNumberCase(latest, v))}
          />
        </div>
        <div className={styles.row}>
          <InfoLabel
            id={ids.separator}
            size="small"
            info="Only applies to numbers shaped like a discipline letter plus digits. A custom number such as 9240-86602-1 is left alone."
          >
            Separator
          </InfoLabel>
          <RuleDropdown<RuleSeparator>
            labelledBy={`${ids.number} ${ids.separator}`}
            className={styles.dropdown}
            options={SEPARATOR_OPTIONS}
            value={shown.sheetNumber.separator}
            disabled={off}
            onSelect={(v) => setDraftRules((latest) => withNumberSeparator(latest, v))}
          />
        </div>
        <Text id={ids.title} className={styles.heading}>
          Sheet Title
        </Text>
        <div className={styles.row}>
          <InfoLabel id={ids.titleCase} size="small" info="Title Case keeps construction acronyms (HVAC, RCP, MEP…) uppercase.">
            Case
          </InfoLabel>
          <RuleDropdown<RuleCase>
            labelledBy={`${ids.title} ${ids.titleCase}`}
            className={styles.dropdown}
            options={CASE_OPTIONS}
            value={shown.sheetTitle.case}
            disabled={off}
            onSelect={(v) => setDraftRules((latest) => withTitleCase(latest, v))}
          />
        </div>
        <InfoLabel
          className={styles.heading}
          info="Replacements run last — after the case and separator rules — and match regardless of case, so one still fires once UPPERCASE has been applied. They run in the order listed."
        >
          Find &amp; Replace
        </InfoLabel>
        <ReplacementListEditor rules={shown} onChange={setDraftRules} disabled={off} />
      </div>
      <div className={styles.footer}>
        {tooltip ? (
          <Tooltip content={tooltip} relationship="description">
            {impactNode}
          </Tooltip>
        ) : (
          impactNode
        )}
        {warning && (
          <Text size={200} className={styles.warning} role="status">
            {warning}
          </Text>
        )}
        <div className={styles.actions}>
          <Tooltip content="Clear every rule and start over" relationship="description">
            <Button size="small" appearance="subtle" disabled={!canReset(shown)} onClick={() => setDraftRules(resetRuleSet)}>
              Reset
            </Button>
          </Tooltip>
          <span className={styles.spacer} />
          <Button className={styles.action} disabled={!dirty} onClick={revertDraftRules}>
            Revert
          </Button>
          <Button className={styles.action} appearance="primary" disabled={!dirty} onClick={applyDraftRules}>
            Apply
          </Button>
        </div>
      </div>
    </section>
  );
}
