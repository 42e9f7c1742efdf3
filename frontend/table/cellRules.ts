// What the cells of a file row show, decided without React.
import { effectiveFields } from "../workflow/dataRules";
import { lastPathSegment } from "../services/paths";
import { buildOutputName, nameMatches } from "../workflow/filenameTemplate";
import { METADATA_FIELDS, isExportable, isReviewedFile, processingElapsedMs, type SessionFile } from "../workflow/sessionFile";

export const STAGE_LABELS: Readonly<Record<string, string>> = {
  inspecting: "Inspecting",
  processing: "Processing",
  verifying: "Verifying",
};

export type PillKind = "ready" | "review" | "failed" | "pending" | "info";

export type StatusDisplay =
  | { layout: "progress"; kind: PillKind; label: string; progress: number | null }
  | { layout: "pill"; kind: PillKind; label: string; tooltip?: string; retry: boolean };

export const FAILED_FALLBACK = "Upload or processing failed";

/** "12 min", "2 h 5 min": how long a file has been with the service. */
export function elapsedText(ms: number): string {
  const minutes = Math.max(1, Math.floor(ms / 60_000));
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours} h` : `${hours} h ${rest} min`;
}

/** The pill of a file the service is asked about whose last status request failed or could not be read. */
export const POLL_FAILED_LABEL = "Status unknown";

export function statusDisplay(file: SessionFile, now: number = Date.now()): StatusDisplay {
  const polled = file.status === "processing" || (file.status === "completed" && file.extraction_method === null);
  if (file.poll_error && polled) {
    const reason = /[.!?…]$/.test(file.poll_error) ? file.poll_error : `${file.poll_error}.`;
    const tooltip = `${reason} Retry to ask the service again.`;
    return { layout: "pill", kind: "failed", label: POLL_FAILED_LABEL, tooltip, retry: true };
  }
  if (file.past_deadline) {
    // Past its deadline the file is still being processed; say for how long and offer to ask again.
    const elapsed = processingElapsedMs(file, now);
    if (elapsed !== null) {
      const tooltip = `Still being processed after ${elapsedText(elapsed)}. Retry to ask the service again.`;
      return { layout: "pill", kind: "pending", label: "Still processing", tooltip, retry: true };
    }
  }
  if (file.status === "uploading") {
    return { layout: "progress", kind: "info", label: "Uploading", progress: file.upload_progress ?? 0 };
  }
  const stage = file.processing_stage;
  if (
    file.status === "processing" ||
    (file.status === "completed" && (file.extraction_method === null || stage === "processing" || stage === "verifying"))
  ) {
    const label = (stage !== null && Object.hasOwn(STAGE_LABELS, stage) ? STAGE_LABELS[stage] : undefined) ?? "Processing";
    return { layout: "progress", kind: stage === "verifying" ? "review" : "info", label, progress: null };
  }
  if (file.status === "completed") {
    if (file.auto_fields.length > 0) return { layout: "pill", kind: "review", label: "Review", retry: false };
    const filled = METADATA_FIELDS.some((f) => (file.metadata?.[f.key] ?? "").trim() !== "");
    if (!filled) return { layout: "pill", kind: "review", label: "Review", retry: false };
    return { layout: "pill", kind: "ready", label: file.auto_accepted ? "Done" : "Accepted", retry: false };
  }
  if (file.status === "failed") {
    return { layout: "pill", kind: "failed", label: "Failed", tooltip: file.error || FAILED_FALLBACK, retry: true };
  }
  return { layout: "pill", kind: "pending", label: "Pending", retry: false };
}

/** The row's pill reads "Review": the file waits for the user, and the review loop visits it. */
export function needsReview(file: SessionFile): boolean {
  const shown = statusDisplay(file);
  return shown.layout === "pill" && shown.kind === "review";
}

/** Why the last rename or export run left the file as it was, one line each, for its row. */
export function runFailureLines(file: Pick<SessionFile, "rename_error" | "export_error">): string[] {
  const lines: string[] = [];
  if (file.rename_error) lines.push(`Not renamed: ${file.rename_error}`);
  if (file.export_error) lines.push(`Not exported: ${file.export_error}`);
  return lines;
}

export interface NamingSettings {
  index: number;
  prefixWidth: number;
  prefixStart: number;
  filenameTemplate: string;
}

export function outputName(file: Pick<SessionFile, "metadata" | "effective" | "filename">, s: NamingSettings): string {
  return buildOutputName(s.filenameTemplate, s.index, s.prefixWidth, s.prefixStart, effectiveFields(file), file.filename);
}

/** prefixStart + index, padded with zeros to prefixWidth and never cut. */
export function numberText(index: number, prefixStart: number, prefixWidth: number): string {
  return String(prefixStart + index).padStart(prefixWidth, "0");
}

export type SyncState =
  | { kind: "none" }
  | { kind: "syncing" }
  | { kind: "pending"; rename: boolean; export: boolean }
  | { kind: "up-to-date" };

export interface SyncSettings extends NamingSettings {
  workflowRename: boolean;
  workflowExport: boolean;
  syncBusy: boolean;
}

/** `wanted` is the row's output name when the caller has it already. */
export function syncState(file: SessionFile, s: SyncSettings, wanted: string = outputName(file, s)): SyncState {
  if (!isReviewedFile(file)) return { kind: "none" };
  const rename = s.workflowRename && !!file.local_path && !nameMatches(lastPathSegment(file.local_path), wanted);
  const exported =
    s.workflowExport &&
    isExportable(file) &&
    (file.exported_path === null ||
      !nameMatches(lastPathSegment(file.exported_path), wanted) ||
      (file.exported_rotation ?? 0) !== (file.rotation ?? 0));
  if (!rename && !exported) return { kind: "up-to-date" };
  return s.syncBusy ? { kind: "syncing" } : { kind: "pending", rename, export: exported };
}

export const PINNED_NOTE = "Pinned — Data Rules skip this value";

export type FieldCellDisplay =
  | { kind: "empty" }
  | { kind: "auto"; value: string; pinned: boolean; underlined: boolean; tooltip: string }
  | { kind: "pinned"; value: string; tooltip: string }
  | { kind: "plain"; value: string; underlined: boolean; tooltip: string | null };

export function fieldCellDisplay(
  file: Pick<SessionFile, "metadata" | "effective" | "pinned_fields" | "auto_fields">,
  key: string,
  rules: { rulesEnabled: boolean; rulesRailOpen: boolean },
): FieldCellDisplay {
  const shown = effectiveFields(file)[key] ?? "";
  const stored = file.metadata?.[key] ?? "";
  const pinned = rules.rulesEnabled && file.pinned_fields.includes(key);
  const rewritten = stored !== "" && shown !== "" && stored !== shown;
  const note = rewritten ? `Data rule applied — original: ${stored}` : null;
  const underlined = rewritten && rules.rulesRailOpen;
  if (shown === "") return { kind: "empty" };
  if (file.auto_fields.includes(key)) {
    return {
      kind: "auto",
      value: shown,
      pinned,
      underlined,
      tooltip: note ? `Auto-extracted — review. ${note}` : "Auto-extracted — review",
    };
  }
  if (pinned) return { kind: "pinned", value: shown, tooltip: PINNED_NOTE };
  return { kind: "plain", value: shown, underlined, tooltip: note };
}
