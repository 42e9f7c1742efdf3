// What the review sidebar shows for a field, decided without React.

export const FIELD_SAVE_DELAY_MS = 400;
export const AUTO_FOCUS_DELAY_MS = 30;

export interface CaptureState {
  key: string;
  original: string;
  captured: boolean;
  fileId: string;
}

export type FieldValidation = "warning" | "success" | "none";

const isBlank = (v: string | undefined | null) => (v ?? "").trim() === "";

export function fieldValidation(key: string, localValue: string | undefined, autoFields: readonly string[]): FieldValidation {
  if (autoFields.includes(key)) return "warning";
  return isBlank(localValue) ? "none" : "success";
}

export function fieldPlaceholder(opts: { armed: CaptureState | null; key: string; multiline: boolean; active: boolean }): string {
  if (opts.armed?.key === opts.key) return opts.armed.original || "Click text on the drawing";
  if (opts.multiline || opts.active) return "Type, or pick from the drawing";
  return "Type a value";
}

export type FieldStatusMark = "auto" | "confirmed" | null;

export function fieldStatusMark(key: string, localValue: string | undefined, autoFields: readonly string[]): FieldStatusMark {
  if (autoFields.includes(key)) return "auto";
  return isBlank(localValue) ? null : "confirmed";
}

export function showPinButton(key: string, pinnedFields: readonly string[], ruledFields: readonly string[]): boolean {
  return pinnedFields.includes(key) || ruledFields.includes(key);
}

export function canClear(localValues: Readonly<Record<string, string>>): boolean {
  return Object.values(localValues).some((v) => !isBlank(v));
}

const words = (text: string): string[] => text.toLocaleUpperCase().split(/\s+/).filter((w) => w !== "");

/** True when the words of `line` stand in `value` one after another (letter case and spacing aside). */
function holdsLine(value: string, line: string): boolean {
  const have = words(value);
  const want = words(line);
  for (let at = 0; at + want.length <= have.length; at++) {
    if (want.every((w, i) => have[at + i] === w)) return true;
  }
  return false;
}

/**
 * The value after a captured line: the content, or the old value, one space and the
 * content. A line the value already holds (a second click on the same line) leaves it as it is.
 */
export function appendCaptured(localValue: string, content: string): string {
  if (localValue === "") return content;
  return holdsLine(localValue, content) ? localValue : `${localValue} ${content}`;
}

/** The field a new file focuses: the first whose stored value is blank or that was auto-extracted. */
export function firstFieldToReview(
  keys: readonly string[],
  metadata: Readonly<Record<string, string>>,
  autoFields: readonly string[],
): string | null {
  return keys.find((k) => isBlank(metadata[k]) || autoFields.includes(k)) ?? null;
}
