// Conditions, labels and result texts of the toolbar, the menus and the toasts.

import { isNoOpRuleSet, type RuleSet } from "../workflow/dataRules";
import { lastPathSegment } from "../services/paths";
import type { ExportResult, RenameResult } from "../workflow/fileRuns";
import { nameMatches } from "../workflow/filenameTemplate";
import { isExportable, type SessionFile } from "../workflow/sessionFile";

export type ToastIntent = "success" | "info" | "error";

export interface ToastSpec {
  intent: ToastIntent;
  title: string;
  body?: string;
  /** A folder that the toast's "Open Folder" link opens. */
  folder?: string;
  /** A path that the toast's "Copy path" link copies (where nothing could show it). */
  copyPath?: string;
}

type OutputName = (file: SessionFile) => string;

function plural(n: number, one: string, many: string): string {
  return n === 1 ? one : many;
}

export function removeLabel(checkedCount: number): string {
  return checkedCount > 0 ? `Remove (${checkedCount})` : "Remove";
}

function targetsLabel(verb: string, checkedCount: number, fileCount: number): string {
  if (checkedCount === 0) return `${verb} File`;
  if (checkedCount === fileCount) return `${verb} All`;
  return `${verb} ${checkedCount} ${plural(checkedCount, "File", "Files")}`;
}

export function exportLabel(checkedCount: number, fileCount: number): string {
  return targetsLabel("Export", checkedCount, fileCount);
}

export function renameLabel(checkedCount: number, fileCount: number): string {
  return targetsLabel("Rename", checkedCount, fileCount);
}

export function fileCountLabel(shown: number, total: number): string {
  if (shown === total) return `${total} ${plural(total, "file", "files")}`;
  return `${shown} of ${total} files`;
}

export function autoModeLabel(autoRename: boolean, autoExport: boolean): string | null {
  if (autoRename && autoExport) return "Auto: Rename · Export";
  if (autoRename) return "Auto: Rename";
  if (autoExport) return "Auto: Export";
  return null;
}

export function reviewCounts(files: readonly SessionFile[]): { done: number; toReview: number } {
  let done = 0;
  let toReview = 0;
  for (const f of files) {
    if (f.auto_accepted) done += 1;
    if (f.status === "completed" && f.auto_fields.length > 0) toReview += 1;
  }
  return { done, toReview };
}

export function reviewCountsLabel(counts: { done: number; toReview: number }): string {
  return `${counts.done} done · ${counts.toReview} to review`;
}

/**
 * Output names by file record: a list update hands over mostly the records it
 * had, whose names are then not built again. A record's name is kept with the
 * list position it was built for. Make a new one when the name's settings
 * (template, prefix) change.
 */
export function outputNameCache(
  render: (file: SessionFile, index: number) => string,
  indexOf: (file: SessionFile) => number,
): OutputName {
  const names = new WeakMap<SessionFile, { index: number; name: string }>();
  return (file) => {
    const index = indexOf(file);
    const kept = names.get(file);
    if (kept !== undefined && kept.index === index) return kept.name;
    const name = render(file, index);
    names.set(file, { index, name });
    return name;
  };
}

/** Some target's original on disk does not carry its output name. */
export function renameNeeded(targets: readonly SessionFile[], outputName: OutputName): boolean {
  return targets.some((f) => f.local_path != null && !nameMatches(lastPathSegment(f.local_path), outputName(f)));
}

/** Some exportable target has no copy, a copy under another name, or a copy at another rotation. */
export function exportNeeded(targets: readonly SessionFile[], outputName: OutputName): boolean {
  return targets.some(
    (f) =>
      isExportable(f) &&
      (!f.exported_path ||
        !nameMatches(lastPathSegment(f.exported_path), outputName(f)) ||
        (f.exported_rotation ?? 0) !== (f.rotation ?? 0)),
  );
}

export function hasExportableTarget(targets: readonly SessionFile[]): boolean {
  return targets.some(isExportable);
}

/** Rules are set up but switched off. */
export function rulesOff(rules: RuleSet): boolean {
  return !rules.enabled && !isNoOpRuleSet(rules);
}

export function exportTooltip(outputDirectory: string | null): string {
  return outputDirectory ? `Export to ${outputDirectory}` : "Export to a folder you choose";
}

export const ORIGINAL_MISSING_TOOLTIP = "Original file no longer found — it was moved, renamed, or deleted";

/** Rename is off limits: a run is going on, Auto Rename is on, or nothing sensible is targeted. */
export function renameDisabled(p: {
  isRenaming: boolean;
  autoRename: boolean;
  checkedCount: number;
  hasViewed: boolean;
  originalMissing: boolean;
}): boolean {
  return p.isRenaming || p.autoRename || (p.checkedCount === 0 && (!p.hasViewed || p.originalMissing));
}

/** The release the dialog shows: the first unseen, else the newest. */
export function dialogRelease<R>(releases: readonly R[], unseen: readonly R[]): R | null {
  return unseen[0] ?? releases[0] ?? null;
}

/** The release the banner announces: the first unseen one marked as a feature. */
export function featuredRelease<R extends { feature: boolean }>(unseen: readonly R[]): R | null {
  return unseen.find((r) => r.feature) ?? null;
}

export function menuButtonLabel(hasUnseen: boolean): string {
  return hasUnseen ? "Menu — new release notes" : "Menu";
}

/** Ids a rename run takes: every file with an original for "all"; else the checked files, else the viewed file. */
export function renameTargetIds(
  mode: "selection" | "all",
  files: readonly SessionFile[],
  checked: ReadonlySet<string>,
  viewedId: string | null,
): string[] {
  if (mode === "all") return files.filter((f) => f.local_path).map((f) => f.id);
  if (checked.size > 0) return files.filter((f) => checked.has(f.id)).map((f) => f.id);
  return viewedId && files.some((f) => f.id === viewedId) ? [viewedId] : [];
}

/** The body is the folder, or the first failure's reason when something failed (the link still opens the folder). */
export function exportResultToast(results: readonly ExportResult[], folder: string): ToastSpec {
  const done = results.filter((r) => r.outcome === "exported" || r.outcome === "updated" || r.outcome === "renamed").length;
  const failures = results.filter((r) => r.outcome === "failed");
  let title: string;
  if (failures.length > 0) title = `Exported ${done}, ${failures.length} failed`;
  else if (done > 0) title = `Exported ${done} ${plural(done, "file", "files")}`;
  else title = "Copies already up to date";
  if (failures.length > 0) return { intent: "error", title, body: failures[0].error || "Export failed", folder };
  return { intent: "success", title, body: folder, folder };
}

export function renameResultToast(results: readonly RenameResult[]): ToastSpec {
  const renamed = results.filter((r) => r.outcome === "renamed").length;
  const unchanged = results.filter((r) => r.outcome === "unchanged").length;
  const failures = results.filter((r) => r.outcome === "failed");
  let title = `${renamed} renamed`;
  if (unchanged > 0) title += `, ${unchanged} unchanged`;
  if (failures.length > 0) title += `, ${failures.length} failed`;
  return failures.length > 0
    ? { intent: "error", title, body: failures[0].error ?? "" }
    : { intent: "success", title };
}

export function autoFailureToast(kind: "rename" | "export", count: number, firstError: string): ToastSpec {
  return {
    intent: "error",
    title: `Auto-${kind}: ${count} ${plural(count, "file", "files")} failed`,
    body: firstError,
  };
}

/** The ids the row menu acts on: all checked rows when the row is checked, else the row alone. */
export function rowMenuTargets(file: Pick<SessionFile, "id">, checked: ReadonlySet<string>): string[] {
  return checked.has(file.id) ? [...checked] : [file.id];
}

export function rowMenuLabel(verb: "Rename" | "Export", count: number): string {
  return count > 1 ? `${verb} ${count} files` : verb;
}

/** What a run the user started waits for, or null while it waits for nothing. */
export function readingWaitLabel(count: number): string | null {
  if (count <= 0) return null;
  return count === 1 ? "Waiting for 1 file still being read" : `Waiting for ${count} files still being read`;
}

export function retryLabel(failedCount: number): string {
  return failedCount > 1 ? `Retry ${failedCount} files` : "Retry";
}

export function removeFromListLabel(count: number): string {
  return count > 1 ? `Remove ${count} files from list` : "Remove from list";
}

export interface CopyValues {
  number: string;
  title: string;
  outputName: string;
  originalName: string;
}

/** What the Copy submenu copies for a file whose effective fields are `fields`. */
export function copyValues(file: Pick<SessionFile, "filename">, fields: Record<string, string | undefined>, outputName: string | null): CopyValues {
  return {
    number: (fields.sheet_number ?? "").trim(),
    title: (fields.sheet_title ?? "").trim(),
    outputName: outputName ?? file.filename,
    originalName: file.filename,
  };
}

export interface RowMenuModel {
  targetIds: string[];
  several: boolean;
  showAccept: boolean;
  failedIds: string[];
  showRename: boolean;
  renameEnabled: boolean;
  showExport: boolean;
  exportEnabled: boolean;
  /** Items for one target only: reveal, open, copy. */
  single: boolean;
  canReveal: boolean;
  canOpen: boolean;
}

export interface RowMenuInput {
  file: SessionFile;
  files: readonly SessionFile[];
  checked: ReadonlySet<string>;
  autoRename: boolean;
  autoExport: boolean;
  isRenaming: boolean;
  isExporting: boolean;
  hasViewed: boolean;
  originalMissing: boolean;
  exportable: boolean;
  isNativePath: (path: string | null | undefined) => boolean;
}

export function rowMenuModel(p: RowMenuInput): RowMenuModel {
  const targetIds = rowMenuTargets(p.file, p.checked);
  const several = targetIds.length > 1;
  const byId = new Map(p.files.map((f) => [f.id, f]));
  const single = !several;
  const current = byId.get(p.file.id) ?? p.file;
  return {
    targetIds,
    several,
    showAccept: single && current.status === "completed" && current.auto_fields.length > 0,
    failedIds: targetIds.filter((id) => byId.get(id)?.status === "failed"),
    showRename: !p.autoRename,
    renameEnabled: !p.isRenaming && !(p.checked.size === 0 && (!p.hasViewed || p.originalMissing)),
    showExport: !p.autoExport,
    exportEnabled: !p.isExporting && p.exportable,
    single,
    canReveal: p.isNativePath(current.exported_path) || p.isNativePath(current.local_path),
    canOpen: p.isNativePath(current.local_path),
  };
}

/** The path a reveal shows: the exported copy when there is a native one, else the original. */
export function revealPath(file: Pick<SessionFile, "exported_path" | "local_path">, isNativePath: (p: string | null | undefined) => boolean): string {
  return isNativePath(file.exported_path) ? (file.exported_path as string) : file.local_path ?? "";
}
