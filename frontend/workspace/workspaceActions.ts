// The toolbar's and menus' runs: each waits for its work and answers the toast
// to raise (or null for a silent end).

import { errorText, NOT_AVAILABLE_MESSAGE, shellOpen } from "../services/fileAccess";
import { lastPathSegment } from "../services/paths";
import { plainReason } from "../services/failureText";
import type { ExportResult, RenameResult } from "../workflow/fileRuns";
import { exportResultToast, renameResultToast, type ToastSpec } from "./commandModel";

export const INSTALL_HINT = "Use Install update in the toolbar to apply it.";

export interface ExportDeps {
  isDesktop: boolean;
  outputDirectory: string | null;
  targetIds: () => string[];
  pickFolder: () => Promise<string | null>;
  setOutputDirectory: (folder: string) => Promise<void>;
  exportFiles: (ids: string[]) => Promise<ExportResult[]>;
}

export async function runExport(d: ExportDeps): Promise<ToastSpec | null> {
  if (!d.isDesktop) return { intent: "error", title: "Export failed", body: NOT_AVAILABLE_MESSAGE };
  let folder = d.outputDirectory;
  if (!folder) {
    try {
      folder = await d.pickFolder();
    } catch (err) {
      return { intent: "error", title: "Export failed", body: plainReason("The folder dialog could not be opened", err) };
    }
    if (!folder) return null;
    try {
      await d.setOutputDirectory(folder);
    } catch (err) {
      // Nothing is exported into a folder the session could not keep: its copies would not be found again.
      return { intent: "error", title: "Export failed", body: plainReason(`The output folder ${folder} could not be saved`, err) };
    }
  }
  const ids = d.targetIds();
  if (ids.length === 0) return null;
  try {
    return exportResultToast(await d.exportFiles(ids), folder);
  } catch (err) {
    return { intent: "error", title: "Export failed", body: errorText(err, String(err)) };
  }
}

export async function runRename(ids: string[], renameFiles: (ids: string[]) => Promise<RenameResult[]>): Promise<ToastSpec | null> {
  if (ids.length === 0) return null;
  try {
    return renameResultToast(await renameFiles(ids));
  } catch (err) {
    console.error("Rename error:", err);
    return { intent: "error", title: "Rename failed", body: errorText(err, String(err)) };
  }
}

export interface UpdateCheckDeps {
  read: () => { updateReady: string | null; checkState: string };
  checkForUpdatesManually: () => Promise<void>;
}

export async function runUpdateCheck(d: UpdateCheckDeps): Promise<ToastSpec> {
  if (d.read().updateReady) return { intent: "info", title: "Update already downloaded", body: INSTALL_HINT };
  try {
    await d.checkForUpdatesManually();
  } catch {
    // the controller records a failed check in checkState
  }
  const after = d.read();
  if (after.updateReady) return { intent: "success", title: `Version ${after.updateReady} downloaded`, body: INSTALL_HINT };
  if (after.checkState === "error") {
    return { intent: "error", title: "Couldn't check for updates", body: "Check your connection and try again." };
  }
  return { intent: "success", title: "Ambrel is up to date" };
}

/**
 * Shows a folder, or a file in its folder, with the system's application. A
 * failure (no application opens folders here) becomes an error toast that
 * says so and offers to copy the path.
 */
export async function runShowAction(action: () => Promise<void>, title: string, what: string, path: string): Promise<ToastSpec | null> {
  try {
    await action();
    return null;
  } catch (err) {
    return { intent: "error", title, body: plainReason(what, err), copyPath: path };
  }
}

/** Opens a folder with the system's application ("Open Folder"); a failure becomes a toast that says why and offers to copy the path. */
export function runOpenFolder(folder: string, open: (path: string) => Promise<void> = shellOpen): Promise<ToastSpec | null> {
  const name = lastPathSegment(folder.replace(/[\\/]+$/, "")) || folder;
  return runShowAction(() => open(folder), "Couldn’t open folder", `The folder ${name} could not be opened`, folder);
}

/** Copies a path for a toast's "Copy path" link; a clipboard that refuses gets the path shown instead. */
export async function copyPathToast(path: string, write: (text: string) => Promise<boolean> = writeClipboard): Promise<ToastSpec> {
  if (await write(path)) return { intent: "success", title: "Copied path" };
  return { intent: "error", title: "Couldn’t copy the path", body: path };
}

/** Writes text to the system clipboard; false when neither the clipboard API nor the copy command took it. */
export async function writeClipboard(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall back to the copy command below
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  const focused = document.activeElement as HTMLElement | null;
  document.body.appendChild(area);
  area.select();
  let ok = false;
  try {
    ok = document.execCommand("copy");
  } catch {
    ok = false;
  }
  area.remove();
  focused?.focus?.();
  return ok;
}
