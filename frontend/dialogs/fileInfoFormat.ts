// Texts of the File info dialog: PDF dates, timestamps, sizes and the rows'
// show/hide decisions.

import { baseName } from "../services/fileAccess";
import type { SessionFile } from "../workflow/sessionFile";

export const NO_VALUE = "—";

const PDF_DATE = /^D?:?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?/;

function localeDateTime(date: Date): string {
  return date.toLocaleString();
}

/**
 * A PDF date ("D:YYYYMMDDHHmmSS+hh'mm'") in the locale's date-and-time text,
 * taken as local time; seconds and the time-zone part are ignored. Text that
 * is not such a date, or names an impossible month, day, hour or minute, is
 * returned unchanged.
 */
export function parsePdfDate(text: string | null | undefined): string | null {
  if (text === null || text === undefined) return null;
  const m = PDF_DATE.exec(text);
  if (!m) return text;
  const year = Number(m[1]);
  const month = m[2] === undefined ? 1 : Number(m[2]);
  const day = m[3] === undefined ? 1 : Number(m[3]);
  const hour = m[4] === undefined ? 0 : Number(m[4]);
  const minute = m[5] === undefined ? 0 : Number(m[5]);
  const date = new Date(2000, 0, 1, hour, minute, 0, 0);
  date.setFullYear(year, month - 1, day);
  const exact =
    date.getFullYear() === year &&
    date.getMonth() === month - 1 &&
    date.getDate() === day &&
    date.getHours() === hour &&
    date.getMinutes() === minute;
  return exact ? localeDateTime(date) : text;
}

export function formatTimestamp(text: string | null | undefined): string {
  if (!text) return NO_VALUE;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : localeDateTime(date);
}

export function formatFileSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined) return NO_VALUE;
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** `36.0" × 24.0"`, or null unless both sides are known and not zero. */
export function pageSizeText(widthIn: number | undefined, heightIn: number | undefined): string | null {
  if (!widthIn || !heightIn) return null;
  return `${widthIn.toFixed(1)}" × ${heightIn.toFixed(1)}"`;
}

export function confidenceText(confidence: number | null | undefined): string | null {
  if (confidence === null || confidence === undefined) return null;
  return `${Math.round(confidence * 100)}%`;
}

/** The Original name row shows while the stored original differs from the listed name. */
export function showsOriginalName(file: Pick<SessionFile, "filename" | "original_filename">): boolean {
  return !!file.original_filename && file.original_filename !== file.filename;
}

/** The restore button: desktop only, and only while the name on disk differs from the original. */
export function offersRestore(file: Pick<SessionFile, "local_path" | "original_filename">, desktop: boolean): boolean {
  return desktop && !!file.original_filename && !!file.local_path && baseName(file.local_path) !== file.original_filename;
}

export const RESTORE_MESSAGES = {
  restored: "Filename restored to the original.",
  nothing: "Nothing to restore.",
  failed: "Could not restore the filename.",
} as const;
