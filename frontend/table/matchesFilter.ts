// Temporary minimal filter test; the table's own version replaces this file.

import { effectiveFields } from "../workflow/dataRules";
import { METADATA_FIELDS, type SessionFile } from "../workflow/sessionFile";

export function matchesFilter(file: SessionFile, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  if (file.filename.toLowerCase().includes(q)) return true;
  const fields = effectiveFields(file);
  return METADATA_FIELDS.some((f) => (fields[f.key] ?? "").toLowerCase().includes(q));
}
