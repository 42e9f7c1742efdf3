// Data Rules: pure functions that turn raw field values into effective ones.
import type { RE2JS } from "re2js";
import type { FieldValues } from "./sessionFile";
import { compileUserPattern, isUsableFind, loadPatternEngine, needsPatternEngine, replaceAllMatches } from "./userRegex";

export { isUsableFind, loadPatternEngine, needsPatternEngine };
export { MAX_PATTERN_LENGTH } from "./userRegex";

export type { FieldValues };

export const RULE_CASE_VALUES = ["as-is", "upper", "lower", "title"] as const;
export const RULE_SEPARATOR_VALUES = ["as-is", "dash", "dot", "space", "none"] as const;
export const RULE_FIELD_VALUES = ["sheet_number", "sheet_title", "both"] as const;

export type RuleCase = (typeof RULE_CASE_VALUES)[number];
export type RuleSeparator = (typeof RULE_SEPARATOR_VALUES)[number];
export type RuleField = (typeof RULE_FIELD_VALUES)[number];

export interface ReplacementRule {
  id: string;
  field: RuleField;
  find: string;
  replace: string;
  regex: boolean;
}

export interface RuleSet {
  enabled: boolean;
  sheetNumber: { case: RuleCase; separator: RuleSeparator };
  sheetTitle: { case: RuleCase };
  replacements: ReplacementRule[];
}


export const SEPARATOR_STYLES: Record<Exclude<RuleSeparator, "as-is">, string> = {
  dash: "-",
  dot: ".",
  space: " ",
  none: "",
};

export const RULED_FIELDS = ["sheet_number", "sheet_title"] as const;

export const DEFAULT_RULE_SET: RuleSet = Object.freeze({
  enabled: false,
  sheetNumber: Object.freeze({ case: "as-is", separator: "as-is" }),
  sheetTitle: Object.freeze({ case: "as-is" }),
  replacements: Object.freeze([]) as unknown as ReplacementRule[],
}) as RuleSet;

export const SEPARATOR_PATTERN = /^([A-Za-z]{1,4})([\s\-._·•]*)(\d+)(.*)$/;

export const TITLE_CASE_ACRONYMS: ReadonlySet<string> = new Set(
  (
    "HVAC HVACR MEP RCP ADA NTS RTU AHU VAV FCU ERV GFCI EWC CMU GWB VCT FRP EIFS AFF TYP UON UNO NIC AHJ " +
    "NFPA LEED BIM OFCI OFOI PVC HDPE PSF PSI CFM BTU DWG ELEV SIM ASTM ANSI OSHA EPA USA UL SS II III IV V " +
    "VI VII VIII IX X"
  ).split(" "),
);

export const TITLE_CASE_SMALL_WORDS: ReadonlySet<string> = new Set(
  "a an and as at but by for from in of on or the to with".split(" "),
);

const isOneOf = <T extends string>(list: readonly T[], v: unknown): v is T =>
  typeof v === "string" && (list as readonly string[]).includes(v);

function normalizeWhiteSpace(v: string): string {
  return v.trim().replace(/\s+/g, " ");
}

export function applySeparatorRule(value: string, separator: RuleSeparator): string {
  if (separator === "as-is" || !(separator in SEPARATOR_STYLES)) return value;
  const m = SEPARATOR_PATTERN.exec(value);
  if (!m) return value;
  return m[1] + SEPARATOR_STYLES[separator] + m[3] + m[4];
}

// Letters and digits of any script; the rest of a word (punctuation, marks) is kept but not looked at.
const WORD_CORE_CHAR = /[\p{L}\p{N}]/gu;
const FIRST_LETTER = /\p{L}/u;

function titleCaseWord(word: string, i: number): string {
  const core = (word.match(WORD_CORE_CHAR) ?? []).join("");
  if (core === "") return word;
  if (TITLE_CASE_ACRONYMS.has(core.toUpperCase())) return word.toUpperCase();
  const lower = word.toLowerCase();
  if (/^[0-9]/.test(core) || (i > 0 && TITLE_CASE_SMALL_WORDS.has(core.toLowerCase()))) return lower;
  // Only the first letter is raised: "a-a" gives "A-a", "(é)" gives "(É)".
  const at = lower.search(FIRST_LETTER);
  if (at < 0) return lower;
  const letter = String.fromCodePoint(lower.codePointAt(at) ?? 0);
  return lower.slice(0, at) + letter.toUpperCase() + lower.slice(at + letter.length);
}

export function toTitleCase(text: string): string {
  return text.split(" ").map(titleCaseWord).join(" ");
}

export function applyCaseRule(value: string, ruleCase: RuleCase): string {
  switch (ruleCase) {
    case "upper":
      return value.toUpperCase();
    case "lower":
      return value.toLowerCase();
    case "title":
      return toTitleCase(value);
    default:
      return value;
  }
}

export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

interface CompiledRule {
  find: string;
  regex: boolean;
  literal: RegExp | null;
  pattern: RE2JS | null;
}

// Patterns compiled once per rule object; a changed find text or mode recompiles.
const compiled = new WeakMap<ReplacementRule, CompiledRule>();

function compiledOf(rule: ReplacementRule): CompiledRule {
  const hit = compiled.get(rule);
  if (hit && hit.find === rule.find && hit.regex === rule.regex) return hit;
  const fresh: CompiledRule = rule.regex
    ? { find: rule.find, regex: true, literal: null, pattern: compileUserPattern(rule.find) }
    : { find: rule.find, regex: false, literal: new RegExp(escapeRegExp(rule.find), "gi"), pattern: null };
  compiled.set(rule, fresh);
  return fresh;
}

/** The rule applied to one value; a rule whose find is not usable (`isUsableFind`) leaves it unchanged. */
export function applyReplacement(value: string, rule: ReplacementRule): string {
  if (!rule.find) return value;
  const { literal, pattern } = compiledOf(rule);
  if (pattern) return replaceAllMatches(pattern, value, rule.replace);
  if (!literal) return value;
  // A literal replacement is inserted as typed: "$" stays "$".
  return value.replace(literal, () => rule.replace);
}

export function applyDataRules(metadata: FieldValues, rules: RuleSet, pinned: readonly string[] = []): FieldValues {
  if (!rules.enabled) return metadata;
  const out: FieldValues = { ...metadata };
  for (const key of RULED_FIELDS) {
    const v = out[key];
    if (v === undefined || v === null || v === "") continue;
    let s = normalizeWhiteSpace(String(v));
    if (!pinned.includes(key)) {
      if (key === "sheet_number") {
        s = applySeparatorRule(s, rules.sheetNumber.separator);
        s = applyCaseRule(s, rules.sheetNumber.case);
      } else {
        s = applyCaseRule(s, rules.sheetTitle.case);
      }
      for (const rule of rules.replacements) {
        if (rule.field === key || rule.field === "both") s = applyReplacement(s, rule);
      }
    }
    out[key] = s;
  }
  return out;
}

/** The values every reader of a file's fields uses: the effective ones when computed, else the raw ones. */
export function effectiveFields(file: { metadata: FieldValues; effective?: FieldValues | null }): FieldValues {
  return file.effective ?? file.metadata;
}

export function ruledFields(metadata: FieldValues, rules: RuleSet): string[] {
  if (!rules.enabled) return [];
  const computed = applyDataRules(metadata, rules);
  return RULED_FIELDS.filter((key) => {
    const raw = metadata[key];
    return raw !== undefined && raw !== null && raw !== "" && String(raw) !== computed[key];
  });
}

export function isNoOpRuleSet(rules: RuleSet): boolean {
  return (
    rules.sheetNumber.case === "as-is" &&
    rules.sheetNumber.separator === "as-is" &&
    rules.sheetTitle.case === "as-is" &&
    !rules.replacements.some((r) => r.find !== "")
  );
}

export function isPristineRuleSet(rules: RuleSet): boolean {
  return (
    rules.sheetNumber.case === "as-is" &&
    rules.sheetNumber.separator === "as-is" &&
    rules.sheetTitle.case === "as-is" &&
    rules.replacements.length === 0
  );
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function parseReplacementRule(item: unknown): ReplacementRule | null {
  if (!isObject(item)) return null;
  const { id, field, find, replace, regex } = item;
  if (typeof id !== "string" || typeof find !== "string" || typeof replace !== "string") return null;
  if (!isOneOf(RULE_FIELD_VALUES, field) || typeof regex !== "boolean") return null;
  if (item.enabled === false) return null;
  return { id, field, find, replace, regex };
}

export function parseRuleSet(text: string | null | undefined): RuleSet {
  if (!text) return DEFAULT_RULE_SET;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return DEFAULT_RULE_SET;
  }
  if (!isObject(raw)) return DEFAULT_RULE_SET;
  const number = isObject(raw.sheetNumber) ? raw.sheetNumber : {};
  const title = isObject(raw.sheetTitle) ? raw.sheetTitle : {};
  const replacements = Array.isArray(raw.replacements)
    ? raw.replacements.map(parseReplacementRule).filter((r): r is ReplacementRule => r !== null)
    : [];
  return {
    enabled: raw.enabled === true,
    sheetNumber: {
      case: isOneOf(RULE_CASE_VALUES, number.case) ? number.case : "as-is",
      separator: isOneOf(RULE_SEPARATOR_VALUES, number.separator) ? number.separator : "as-is",
    },
    sheetTitle: { case: isOneOf(RULE_CASE_VALUES, title.case) ? title.case : "as-is" },
    replacements,
  };
}

export function serializeRuleSet(rules: RuleSet): string {
  return JSON.stringify({
    enabled: rules.enabled,
    sheetNumber: { case: rules.sheetNumber.case, separator: rules.sheetNumber.separator },
    sheetTitle: { case: rules.sheetTitle.case },
    replacements: rules.replacements.map((r) => ({
      id: r.id,
      field: r.field,
      find: r.find,
      replace: r.replace,
      regex: r.regex,
    })),
  });
}
