// The workflow settings kept in app_state and how their stored texts read.

import { parseRuleSet, type RuleSet } from "./dataRules";
import { DEFAULT_FILENAME_TEMPLATE } from "./filenameTemplate";
import { DEFAULT_PREFIX_START, DEFAULT_PREFIX_WIDTH } from "./sessionFile";

export const WORKFLOW_SETTING_KEYS = [
  "output_directory",
  "prefix_width",
  "prefix_start",
  "filename_template",
  "auto_rename",
  "auto_export",
  "workflow_rename",
  "workflow_export",
  "pin_lower_right",
  "auto_accept",
  "data_rules",
] as const;

/** The prefix widths the Settings dialog offers. */
export const MIN_PREFIX_WIDTH = 2;
export const MAX_PREFIX_WIDTH = 4;
/** The largest first number kept exactly (the dialog's "Start at" box takes any digits). */
export const MAX_PREFIX_START = Number.MAX_SAFE_INTEGER;

export type WorkflowSettingKey = (typeof WORKFLOW_SETTING_KEYS)[number];
export type StoredSettings = Partial<Record<WorkflowSettingKey, string | null>>;

export interface WorkflowSettings {
  outputDirectory: string | null;
  prefixWidth: number;
  prefixStart: number;
  filenameTemplate: string;
  autoRename: boolean;
  autoExport: boolean;
  workflowRename: boolean;
  workflowExport: boolean;
  pinLowerRight: boolean;
  autoAccept: boolean;
  dataRules: RuleSet;
}

/** The leading decimal integer of a text ("12abc" → 12, "-2" → -2), or null when it starts with none. */
export function leadingInteger(text: string | null | undefined): number | null {
  if (typeof text !== "string") return null;
  const m = /^\s*([+-]?\d+)/.exec(text);
  if (!m) return null;
  const n = Number.parseInt(m[1], 10);
  return Number.isFinite(n) ? n : null;
}

const on = (v: string | null | undefined): boolean => typeof v === "string" && v !== "";

export function flagText(value: boolean): string {
  return value ? "1" : "";
}

export function parseWorkflowSettings(stored: StoredSettings): WorkflowSettings {
  const width = leadingInteger(stored.prefix_width);
  const start = leadingInteger(stored.prefix_start);
  const template = stored.filename_template;
  const pin = stored.pin_lower_right;
  return {
    outputDirectory: typeof stored.output_directory === "string" ? stored.output_directory : null,
    prefixWidth:
      width === null || width === 0 ? DEFAULT_PREFIX_WIDTH : Math.min(Math.max(width, MIN_PREFIX_WIDTH), MAX_PREFIX_WIDTH),
    prefixStart: start !== null && start >= 1 ? Math.min(start, MAX_PREFIX_START) : DEFAULT_PREFIX_START,
    filenameTemplate: typeof template === "string" && template !== "" ? template : DEFAULT_FILENAME_TEMPLATE,
    autoRename: on(stored.auto_rename),
    autoExport: on(stored.auto_export),
    workflowRename: on(stored.workflow_rename) || on(stored.auto_rename),
    workflowExport: on(stored.workflow_export) || on(stored.auto_export),
    pinLowerRight: pin === null || pin === undefined ? true : pin === "1",
    autoAccept: on(stored.auto_accept),
    dataRules: parseRuleSet(stored.data_rules ?? null),
  };
}
