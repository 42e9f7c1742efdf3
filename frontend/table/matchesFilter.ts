import { effectiveFields } from "../workflow/dataRules";
import { METADATA_FIELDS, type SessionFile } from "../workflow/sessionFile";

/** The filter of the file table: a plain, case-insensitive substring of the name or an effective field. */
export function matchesFilter(file: Pick<SessionFile, "filename" | "metadata" | "effective">, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  if ((file.filename ?? "").toLowerCase().includes(q)) return true;
  const fields = effectiveFields(file);
  return METADATA_FIELDS.some((field) => (fields[field.key] ?? "").toLowerCase().includes(q));
}

/** Filtering is active when the query, trimmed, is not empty. */
export function isFiltering(query: string): boolean {
  return query.trim() !== "";
}
