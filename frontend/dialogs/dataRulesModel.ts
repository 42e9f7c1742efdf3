// The Data Rules panel's decisions: option lists, the impact of the shown rule
// set over the list, its line and tooltip, the Auto-mode warning and the edits.

import {
  applyDataRules,
  DEFAULT_RULE_SET,
  isPristineRuleSet,
  isUsableFind,
  type ReplacementRule,
  type RuleCase,
  type RuleField,
  type RuleSeparator,
  type RuleSet,
} from "../workflow/dataRules";
import { METADATA_FIELDS, type MetadataKey, type SessionFile } from "../workflow/sessionFile";

export interface Option<T extends string> {
  value: T;
  label: string;
}

export const CASE_OPTIONS: readonly Option<RuleCase>[] = [
  { value: "as-is", label: "Leave as-is" },
  { value: "upper", label: "UPPERCASE" },
  { value: "lower", label: "lowercase" },
  { value: "title", label: "Title Case" },
];

export const SEPARATOR_OPTIONS: readonly Option<RuleSeparator>[] = [
  { value: "as-is", label: "Leave as-is" },
  { value: "dash", label: "Dash  (A-101)" },
  { value: "dot", label: "Dot  (A.101)" },
  { value: "space", label: "Space  (A 101)" },
  { value: "none", label: "None  (A101)" },
];

export const FIELD_SCOPE_OPTIONS: readonly Option<RuleField>[] = [
  { value: "both", label: "Both fields" },
  { value: "sheet_number", label: "Sheet Number" },
  { value: "sheet_title", label: "Sheet Title" },
];

export const INVALID_PATTERN_TEXT = "Not a valid pattern — this rule is ignored.";

/** The label a dropdown shows for its value; empty when the value is not in the list. */
export function optionLabel<T extends string>(options: readonly Option<T>[], value: string): string {
  return options.find((o) => o.value === value)?.label ?? "";
}

export function shownRuleSet(dataRules: RuleSet, draftRules: RuleSet | null): RuleSet {
  return draftRules ?? dataRules;
}

export function automationModes(autoRename: boolean, autoExport: boolean): string[] {
  const modes: string[] = [];
  if (autoRename) modes.push("Auto Rename");
  if (autoExport) modes.push("Auto Export");
  return modes;
}

/** The warning under the impact line, or null while it is not shown. */
export function warningText(dirty: boolean, modes: readonly string[]): string | null {
  if (!dirty || modes.length === 0) return null;
  return `${modes.join(" and ")} ${modes.length > 1 ? "are" : "is"} on — applying will rewrite file names on disk.`;
}

export interface FieldImpact {
  field: MetadataKey;
  label: string;
  changed: number;
  total: number;
}

export interface Impact {
  impact: FieldImpact[];
  pinnedCount: number;
  pinnedNames: string[];
}

type ImpactFile = Pick<SessionFile, "metadata" | "pinned_fields" | "filename">;

export function computeImpact(files: readonly ImpactFile[], rules: RuleSet): Impact {
  const counts = METADATA_FIELDS.map((f): FieldImpact => ({ field: f.key, label: f.label, changed: 0, total: 0 }));
  let pinnedCount = 0;
  const pinnedNames: string[] = [];
  for (const file of files) {
    const metadata = file.metadata ?? {};
    const pinned = file.pinned_fields ?? [];
    const effective = applyDataRules(metadata, rules, pinned);
    for (const entry of counts) {
      const raw = String(metadata[entry.field] ?? "").trim();
      if (raw === "") continue;
      entry.total += 1;
      if (String(effective[entry.field] ?? "") !== raw) entry.changed += 1;
    }
    if (pinned.length > 0) {
      pinnedCount += pinned.length;
      const number = String(metadata.sheet_number ?? "");
      pinnedNames.push(number !== "" ? number : file.filename);
    }
  }
  return { impact: counts.filter((c) => c.total > 0), pinnedCount, pinnedNames };
}

/** The impact line as parts: the component draws counts in emphasis and the pins note in orange. */
export type ImpactLine =
  | { kind: "empty"; text: string }
  | { kind: "off"; text: string }
  | { kind: "none"; text: string; pins: string | null }
  | { kind: "counts"; entries: { count: string; label: string }[]; pins: string | null };

export function impactLine(fileCount: number, enabled: boolean, impact: Impact): ImpactLine {
  if (fileCount === 0) return { kind: "empty", text: "Add files to see their effect." };
  if (!enabled) return { kind: "off", text: "Rules off — showing raw values." };
  const pins = impact.pinnedCount > 0 ? ` · ${impact.pinnedCount} pinned` : null;
  const changed = impact.impact.filter((f) => f.changed > 0);
  if (changed.length === 0) return { kind: "none", text: "No files affected.", pins };
  return { kind: "counts", entries: changed.map((f) => ({ count: `${f.changed}/${f.total}`, label: f.label })), pins };
}

/** The impact line as plain text (what a reader of the line sees). */
export function impactLineText(line: ImpactLine): string {
  if (line.kind === "empty" || line.kind === "off") return line.text;
  if (line.kind === "none") return line.text + (line.pins ?? "");
  return line.entries.map((e) => `${e.count} ${e.label}`).join(" · ") + (line.pins ?? "");
}

/** The impact line's description tooltip; empty (never shown) without changes or pins. */
export function impactTooltip(impact: Impact): string {
  const sentences: string[] = [];
  const changed = impact.impact.filter((f) => f.changed > 0);
  if (changed.length > 0) {
    sentences.push(`Changes ${changed.map((f) => `${f.changed} of ${f.total} ${f.label} values`).join(" and ")}.`);
  }
  if (impact.pinnedCount > 0) {
    const noun = impact.pinnedCount === 1 ? "field" : "fields";
    sentences.push(`${impact.pinnedCount} ${noun} pinned (exempt from rules) on: ${impact.pinnedNames.join(", ")}.`);
  }
  return sentences.join(" ");
}

/** Reset is usable while the shown set has any case, separator or replacement. */
export function canReset(rules: RuleSet): boolean {
  return !isPristineRuleSet(rules);
}

/** The cleared rule set that keeps the on/off state. */
export function resetRuleSet(rules: RuleSet): RuleSet {
  return {
    enabled: rules.enabled,
    sheetNumber: { ...DEFAULT_RULE_SET.sheetNumber },
    sheetTitle: { ...DEFAULT_RULE_SET.sheetTitle },
    replacements: [],
  };
}

export const withEnabled = (rules: RuleSet, enabled: boolean): RuleSet => ({ ...rules, enabled });
export const withNumberCase = (rules: RuleSet, value: RuleCase): RuleSet => ({
  ...rules,
  sheetNumber: { ...rules.sheetNumber, case: value },
});
export const withNumberSeparator = (rules: RuleSet, value: RuleSeparator): RuleSet => ({
  ...rules,
  sheetNumber: { ...rules.sheetNumber, separator: value },
});
export const withTitleCase = (rules: RuleSet, value: RuleCase): RuleSet => ({ ...rules, sheetTitle: { case: value } });
export const withReplacements = (rules: RuleSet, replacements: ReplacementRule[]): RuleSet => ({ ...rules, replacements });

export function newReplacement(id: string): ReplacementRule {
  return { id, field: "both", find: "", replace: "", regex: false };
}

/** A regex card whose find text the engine will not use (it does not compile, or is refused as too costly). */
export function isInvalidPattern(rule: Pick<ReplacementRule, "find" | "regex">): boolean {
  return rule.regex && rule.find !== "" && !isUsableFind(rule);
}

export function updateReplacement(list: readonly ReplacementRule[], id: string, patch: Partial<ReplacementRule>): ReplacementRule[] {
  return list.map((r) => (r.id === id ? { ...r, ...patch, id: r.id } : r));
}

export function removeReplacement(list: readonly ReplacementRule[], id: string): ReplacementRule[] {
  return list.filter((r) => r.id !== id);
}
