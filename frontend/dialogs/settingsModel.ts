// The Settings dialog's local copy and the decisions made on it: the start
// number, the prefix samples, the preview and which values Save hands over.

import { buildOutputName, type NameFields } from "../workflow/filenameTemplate";

export type SettingsTab = "format" | "output" | "automation";

export const SAMPLE_FIELDS: Readonly<NameFields> = Object.freeze({ sheet_number: "A101", sheet_title: "FLOOR PLAN" });
export const SAMPLE_ORIGINAL_NAME = "scan01.pdf";
export const PREFIX_WIDTHS: readonly number[] = [2, 3, 4];

/**
 * Largest first number: fifteen nines, so the first number plus any list
 * index stays below Number.MAX_SAFE_INTEGER and prints exactly.
 */
export const MAX_PREFIX_START = 999_999_999_999_999;

/** The values the dialog edits; nothing reaches the store before Save. */
export interface SettingsCopy {
  template: string;
  prefixWidth: number;
  /** The text of the "Start at" box: digits only. */
  prefixStart: string;
  outputDirectory: string | null;
  autoRename: boolean;
  autoExport: boolean;
  autoAccept: boolean;
}

/** The store's values as the page passes them. */
export interface StoredSettingsValues {
  filenameTemplate: string;
  prefixWidth: number;
  prefixStart: number;
  outputDirectory: string | null;
  autoRename: boolean;
  autoExport: boolean;
  autoAccept: boolean;
}

export function seedCopy(stored: StoredSettingsValues): SettingsCopy {
  return {
    template: stored.filenameTemplate,
    prefixWidth: stored.prefixWidth,
    prefixStart: String(stored.prefixStart),
    outputDirectory: stored.outputDirectory,
    autoRename: stored.autoRename,
    autoExport: stored.autoExport,
    autoAccept: stored.autoAccept,
  };
}

/** What the "Start at" box keeps of typed text: its digits, lowered to MAX_PREFIX_START when above it. */
export function startTextOf(typed: string): string {
  const digits = typed.replace(/[^0-9]/g, "");
  const significant = digits.replace(/^0+/, "");
  const max = String(MAX_PREFIX_START);
  if (significant.length > max.length || (significant.length === max.length && significant > max)) return max;
  return digits;
}

/** The start number of the box's text: its decimal value, 1 when empty or zero, never above MAX_PREFIX_START. */
export function startNumberOf(text: string): number {
  const kept = startTextOf(text);
  const n = kept === "" ? NaN : Number.parseInt(kept, 10);
  if (!Number.isFinite(n) || n < 1) return 1;
  return Math.min(n, MAX_PREFIX_START);
}

export function prefixSample(start: number, width: number): string {
  return String(start).padStart(width, "0");
}

/** "{w} digits  (e.g. {sample})", two blanks before the parenthesis. */
export function prefixWidthText(width: number, start: number): string {
  return `${width} digits  (e.g. ${prefixSample(start, width)})`;
}

export function previewName(copy: SettingsCopy, sampleMetadata: NameFields | null, sampleOriginal: string | null): string {
  return buildOutputName(
    copy.template,
    0,
    copy.prefixWidth,
    startNumberOf(copy.prefixStart),
    sampleMetadata ?? SAMPLE_FIELDS,
    sampleOriginal ?? SAMPLE_ORIGINAL_NAME,
  );
}

export type SaveStep =
  | { kind: "outputDirectory"; value: string }
  | { kind: "template"; value: string }
  | { kind: "prefixWidth"; value: number }
  | { kind: "prefixStart"; value: number }
  | { kind: "autoExport"; value: boolean }
  | { kind: "autoRename"; value: boolean }
  | { kind: "autoAccept"; value: boolean };

/**
 * The values to hand over on Save, in the order they are sent: only those the
 * user changed in the dialog (copy differs from the seed taken at opening)
 * that the store does not already hold. A value the store took while the
 * dialog was open is never overwritten by the seed's stale one.
 */
export function saveSteps(seed: SettingsCopy, copy: SettingsCopy, current: StoredSettingsValues): SaveStep[] {
  const steps: SaveStep[] = [];
  const folder = copy.outputDirectory;
  if (folder && folder !== seed.outputDirectory && folder !== current.outputDirectory) {
    steps.push({ kind: "outputDirectory", value: folder });
  }
  if (copy.template !== seed.template && copy.template !== current.filenameTemplate) {
    steps.push({ kind: "template", value: copy.template });
  }
  if (copy.prefixWidth !== seed.prefixWidth && copy.prefixWidth !== current.prefixWidth) {
    steps.push({ kind: "prefixWidth", value: copy.prefixWidth });
  }
  const start = startNumberOf(copy.prefixStart);
  if (start !== startNumberOf(seed.prefixStart) && start !== current.prefixStart) {
    steps.push({ kind: "prefixStart", value: start });
  }
  for (const kind of ["autoExport", "autoRename", "autoAccept"] as const) {
    if (copy[kind] !== seed[kind] && copy[kind] !== current[kind]) steps.push({ kind, value: copy[kind] });
  }
  return steps;
}

/** The automation tab's folder line value. */
export function folderLineText(folder: string | null): string {
  return folder ? folder : "Not set";
}
