// The rename and export runs over files on disk. Each run handles its files one
// after another and returns one result per file; a failing file never stops it.
// An export downloads the next copies while it writes one.
import { api } from "../services/api";
import { isDesktopShell } from "../services/environment";
import { folderOf, lastPathSegment } from "../services/paths";
import { effectiveFields } from "./dataRules";
import { downloadsAhead } from "./downloadsAhead";
import { changedSinceRead, type FileStamp } from "./fileMark";
import { buildOutputName, carriesFieldValue, splitExtension } from "./filenameTemplate";
import { hostFileOps } from "./hostFileOps";
import { failureReason } from "../services/failureText";
import {
  CHANGED_SINCE_READ_ERROR,
  isBeingRead,
  isExportable,
  normalizeRotation,
  type Rotation,
  type SessionFile,
} from "./sessionFile";

export const RENAME_NOT_SUPPORTED = "Renaming files is not supported in the browser";
export const NO_ORIGINAL_ON_DISK = "No original file on disk to rename";
export const NOT_IN_LIST = "File is not in the current list";
export const ORIGINAL_GONE =
  "The original file is no longer at this location — it may have been moved, renamed, or deleted.";
export const NO_SEARCHABLE_COPY = "No searchable copy is available to download";
export const RENAME_FAILED = "Rename failed";
export const EXPORT_FAILED = "Export failed";
export const DOWNLOAD_TIMED_OUT = "Download timed out";
export const DOWNLOAD_ABORTED = "Download was stopped";
export const DOWNLOAD_UNREACHABLE = "Download failed: the storage of the searchable copy could not be reached";
export const NOT_RENAMED_FAILED = "This file failed to upload or process, so it keeps its name";
export const NOT_RENAMED_NO_VALUE = "Its new name would carry no sheet number or title, so it keeps its name";
export const NOT_RENAMED_FOLDER = "This is a folder, not a PDF file, so it keeps its name";
export const NOT_RENAMED_NOT_A_FILE = "This is not a regular file, so it keeps its name";
export const NOT_RENAMED_STILL_READING = "It is still being read, so it keeps its name until its values are in";
export const NOT_EXPORTED_STILL_READING = "It is still being read, so no copy was written; export it once its values are in";
/** Why a file still being read whose status the service did not answer about keeps its name. */
export function notRenamedStatusUnknown(pollError: string): string {
  return `Its status could not be asked about (${pollError.replace(/[.!?…]$/, "")}), so it keeps its name; Retry asks the service again`;
}
/** Why a file still being read got no copy: it is being read, or the service did not answer about it. */
export function notExportedStillReading(file: Pick<SessionFile, "poll_error">): string {
  if (!file.poll_error) return NOT_EXPORTED_STILL_READING;
  return `Its status could not be asked about (${file.poll_error.replace(/[.!?…]$/, "")}), so no copy was written; Retry asks the service again`;
}
export const NOT_RENAMED_CHANGED = "It changed on disk since it was read, so it keeps its name; Retry reads it again";

/** A processed-copy download that has not finished after this long is abandoned. */
export const DOWNLOAD_TIMEOUT_MS = 120_000;

/** Collision numbers tried before a run gives up on a name. */
export const MAX_COLLISION_NUMBER = 9999;

/** New copies an export writes at once; their names are still chosen one after another, in list order. */
export const EXPORT_WRITES_IN_FLIGHT = 4;

export type RenameOutcome = "renamed" | "unchanged" | "failed";
export type ExportOutcome = "exported" | "updated" | "renamed" | "unchanged" | "failed";

export interface RenameResult {
  fileId: string;
  filename: string;
  newPath: string | null;
  outcome: RenameOutcome;
  error?: string;
}

export interface ExportResult {
  fileId: string;
  filename: string;
  /**
   * Where the copy is. On failure: where the run moved or wrote it before it
   * failed, null when the copy is still where it was recorded (or nowhere).
   */
  exportedPath: string | null;
  outcome: ExportOutcome;
  exportedRotation: Rotation | null;
  error?: string;
}

/** What a path leads to, links followed. */
export type PathKind = "file" | "folder" | "other" | "missing";

/**
 * File-system operations of the runs. `rename` must refuse to replace an
 * existing file other than the one renamed; `writeNew` must refuse to replace
 * anything; `writeFile` replaces.
 */
export interface FileOps {
  exists(path: string): Promise<boolean>;
  kind(path: string): Promise<PathKind>;
  /**
   * Whether two names lead to the very same directory entry, as two spellings
   * of one name do where the file system ignores letter case. Another file, or
   * a second hard link of the same file, is another entry.
   */
  sameEntry(a: string, b: string): Promise<boolean>;
  /** Size and modification time of a file, links followed. */
  stamp(path: string): Promise<FileStamp>;
  /** The content mark (`fileMark.ts`) of a file of `size` bytes. */
  contentMark(path: string, size: number): Promise<string>;
  rename(oldPath: string, newPath: string): Promise<void>;
  mkdir(path: string): Promise<void>;
  writeFile(path: string, bytes: Uint8Array): Promise<void>;
  writeNew(path: string, bytes: Uint8Array): Promise<void>;
}

export interface RunDeps {
  fs: FileOps;
  /** The processed copy's signed address, from the document record. */
  getDocument(documentId: string): Promise<{ downloadUrl?: string | null }>;
  fetch(url: string, init: { signal: AbortSignal }): Promise<Response>;
  isDesktop(): boolean;
  /** Aborts every download of the run it is given to (absent: only the time-out ends one). */
  signal?: AbortSignal;
}

export function defaultRunDeps(): RunDeps {
  return {
    fs: hostFileOps,
    getDocument: (id) => api.getDocument(id),
    fetch: (url, init) => globalThis.fetch(url, { method: "GET", signal: init.signal }),
    isDesktop: isDesktopShell,
  };
}

type RunFile = Pick<
  SessionFile,
  | "id"
  | "filename"
  | "local_path"
  | "metadata"
  | "effective"
  | "status"
  | "extraction_method"
  | "document_id"
  | "rotation"
  | "exported_path"
  | "exported_rotation"
  | "file_size"
  | "file_mtime"
  | "file_mark"
  | "error"
  | "poll_error"
>;

export { folderOf, lastPathSegment };

/** base + " (k)" + extension, split at the last "." of name; used by the runs with k from 2. */
export function collisionName(name: string, k: number): string {
  const { base, extension } = splitExtension(name);
  return `${base} (${k})${extension}`;
}

/** The restore's collision name: as collisionName, but a leading dot is part of the base (".pdf" → ".pdf (1)"). */
export function restoreCollisionName(name: string, k: number): string {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return `${name} (${k})`;
  return `${name.slice(0, dot)} (${k})${name.slice(dot)}`;
}

const sameIgnoringCase = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/**
 * Chooses a name in a folder: wanted when free, else the first free collision
 * name from k = 2. A name is taken when claimed in this run, or when something
 * exists under it that is not the file's own entry (own: its current name; a
 * change of letter case only is free where the file system sees one entry in
 * both spellings, and taken where another file carries the other spelling).
 * `attempt` performs the operation; when it fails and the name has come to be
 * taken meanwhile (or the host refused to replace it), the next name is tried.
 */
async function placeUnderFreeName(
  fs: FileOps,
  dir: string,
  wanted: string,
  own: string | null,
  claimed: Set<string>,
  attempt: (name: string) => Promise<void>,
): Promise<string> {
  const taken = async (name: string): Promise<boolean> => {
    if (!(await fs.exists(dir + name))) return false;
    if (own === null || !sameIgnoringCase(name, own)) return true;
    return !(await fs.sameEntry(dir + own, dir + name));
  };
  for (let k = 1; k <= MAX_COLLISION_NUMBER; k++) {
    const name = k === 1 ? wanted : collisionName(wanted, k);
    if (claimed.has(name)) continue;
    if (name === own) return name; // already there: nothing to do
    if (await taken(name)) continue;
    try {
      await attempt(name);
      return name;
    } catch (err) {
      if (!(await taken(name).catch(() => false))) throw err;
    }
  }
  throw new Error(`No free name for ${wanted}`);
}

/** Why a run leaves an original under its name, or null when it may rename it. */
async function reasonToKeepName(
  fs: FileOps,
  file: RunFile,
  template: string,
  fields: ReturnType<typeof effectiveFields>,
): Promise<string | null> {
  if (file.status === "failed") return file.error === CHANGED_SINCE_READ_ERROR ? NOT_RENAMED_CHANGED : NOT_RENAMED_FAILED;
  if (isBeingRead(file)) return file.poll_error ? notRenamedStatusUnknown(file.poll_error) : NOT_RENAMED_STILL_READING;
  if (!carriesFieldValue(template, fields, file.filename)) return NOT_RENAMED_NO_VALUE;
  const path = file.local_path as string;
  const kind = await fs.kind(path);
  if (kind === "folder") return NOT_RENAMED_FOLDER;
  if (kind === "other") return NOT_RENAMED_NOT_A_FILE;
  // Its name comes from what was read: a file that is no longer that keeps it.
  const stamp = await fs.stamp(path);
  if (await changedSinceRead(file, stamp, () => fs.contentMark(path, stamp.size))) return NOT_RENAMED_CHANGED;
  return null;
}

export async function renameOnDisk(
  targets: readonly RunFile[],
  allFiles: readonly RunFile[],
  template: string,
  width: number,
  start: number,
  onResult: (result: RenameResult) => void | Promise<void>,
  deps: RunDeps = defaultRunDeps(),
  beforeRename: (fileId: string, newPath: string) => void | Promise<void> = () => undefined,
): Promise<RenameResult[]> {
  if (!deps.isDesktop()) {
    return targets.map((f) => ({
      fileId: f.id,
      filename: f.filename,
      newPath: null,
      outcome: "failed",
      error: RENAME_NOT_SUPPORTED,
    }));
  }
  const { fs } = deps;
  const claimedByFolder = new Map<string, Set<string>>();
  const results: RenameResult[] = [];
  for (const file of targets) {
    const fail = (filename: string, error: string): RenameResult => ({
      fileId: file.id,
      filename,
      newPath: null,
      outcome: "failed",
      error,
    });
    if (!file.local_path) {
      results.push(fail(file.filename, NO_ORIGINAL_ON_DISK));
      continue;
    }
    const index = allFiles.findIndex((f) => f.id === file.id);
    if (index < 0) {
      results.push(fail(file.filename, NOT_IN_LIST));
      continue;
    }
    const localPath = file.local_path;
    const fields = effectiveFields(file);
    const wanted = buildOutputName(template, index, width, start, fields, file.filename);
    const folder = folderOf(localPath);
    const current = localPath.slice(folder.length);
    let claimed = claimedByFolder.get(folder);
    if (!claimed) claimedByFolder.set(folder, (claimed = new Set()));
    try {
      const keep = await reasonToKeepName(fs, file, template, fields);
      if (keep !== null) {
        results.push(fail(file.filename, keep));
        continue;
      }
      if (current === wanted) {
        claimed.add(wanted);
        const result: RenameResult = { fileId: file.id, filename: wanted, newPath: localPath, outcome: "unchanged" };
        await onResult(result);
        results.push(result);
        continue;
      }
      const chosen = await placeUnderFreeName(fs, folder, wanted, current, claimed, async (name) => {
        if (name !== current) await beforeRename(file.id, folder + name);
        await fs.rename(localPath, folder + name);
      });
      claimed.add(chosen);
      // A file that already carries the collision name it would get stays as it is.
      const result: RenameResult =
        chosen === current
          ? { fileId: file.id, filename: chosen, newPath: localPath, outcome: "unchanged" }
          : { fileId: file.id, filename: chosen, newPath: folder + chosen, outcome: "renamed" };
      await onResult(result);
      results.push(result);
    } catch (err) {
      const stillThere = await fs.exists(localPath).catch(() => true);
      results.push(fail(wanted, stillThere ? failureReason(`Renaming ${current} to ${wanted} failed`, err, RENAME_FAILED) : ORIGINAL_GONE));
    }
  }
  return results;
}

/** Renames an original back to originalName in its folder, taking "name (k).ext" from k = 1 when that is taken; returns the new path. */
export async function restoreOnDisk(
  localPath: string,
  originalName: string,
  fs: FileOps = hostFileOps,
  beforeRename: (newPath: string) => void | Promise<void> = () => undefined,
): Promise<string> {
  const folder = folderOf(localPath);
  let target = folder + originalName;
  if (target !== localPath && (await fs.exists(target))) {
    let k = 1;
    while (await fs.exists(folder + restoreCollisionName(originalName, k))) {
      if (++k > MAX_COLLISION_NUMBER) throw new Error(`No free name for ${originalName}`);
    }
    target = folder + restoreCollisionName(originalName, k);
  }
  await beforeRename(target);
  await fs.rename(localPath, target);
  return target;
}

/** The processed copy's bytes; a download still running after DOWNLOAD_TIMEOUT_MS, or aborted by the run, fails. */
export async function downloadProcessedCopy(deps: RunDeps, documentId: string): Promise<Uint8Array> {
  const info = await deps.getDocument(documentId);
  if (!info.downloadUrl) throw new Error(NO_SEARCHABLE_COPY);
  const controller = new AbortController();
  let reason: string | null = null;
  const stop = (text: string) => {
    reason ??= text;
    controller.abort();
  };
  const onRunAbort = () => stop(DOWNLOAD_ABORTED);
  if (deps.signal?.aborted) onRunAbort();
  deps.signal?.addEventListener("abort", onRunAbort);
  // Rejects as soon as the download is stopped, even when the fetch ignores its signal.
  const stopped = new Promise<never>((_, reject) => {
    controller.signal.addEventListener("abort", () => reject(new Error(reason ?? DOWNLOAD_ABORTED)));
  });
  // Handled by the race below; a download that ends first leaves it unheard.
  stopped.catch(() => undefined);
  const timer = setTimeout(() => stop(DOWNLOAD_TIMED_OUT), DOWNLOAD_TIMEOUT_MS);
  try {
    const res = await Promise.race([deps.fetch(info.downloadUrl, { signal: controller.signal }), stopped]);
    if (res.status < 200 || res.status > 299) throw new Error(`Download failed: ${res.status} ${res.statusText}`);
    return new Uint8Array(await Promise.race([res.arrayBuffer(), stopped]));
  } catch (err) {
    if (reason !== null) throw new Error(reason);
    // The platform's fetch rejects with a TypeError whose text ("Load failed", "Failed to fetch") says nothing.
    if (err instanceof TypeError) throw new Error(DOWNLOAD_UNREACHABLE, { cause: err });
    throw err;
  } finally {
    clearTimeout(timer);
    deps.signal?.removeEventListener("abort", onRunAbort);
  }
}

/**
 * Writes or brings up to date the copies of the exportable files selected.
 * `beforeWrite` learns where a copy is about to be written (with the rotation
 * it gets) or moved (rotation null) before that happens.
 */
export async function exportCopies(
  allFiles: readonly RunFile[],
  folder: string,
  template: string,
  width: number,
  start: number,
  onResult: (result: ExportResult) => void | Promise<void>,
  selection?: ReadonlySet<string> | null,
  deps: RunDeps = defaultRunDeps(),
  beforeWrite: (fileId: string, path: string, rotation: Rotation | null) => void | Promise<void> = () => undefined,
): Promise<ExportResult[]> {
  if (!deps.isDesktop()) return [];
  const { fs } = deps;
  const sep = folder.includes("\\") ? "\\" : "/";
  const dir = folder.endsWith("/") || folder.endsWith("\\") ? folder : folder + sep;
  const claimed = new Set<string>();
  let folderMade = false;
  const results: ExportResult[] = [];
  const runFiles = allFiles.filter((f) => (!selection || selection.has(f.id)) && isExportable(f));
  // New copies are written side by side (EXPORT_WRITES_IN_FLIGHT); each has its place in `results`.
  const writes = new Set<Promise<void>>();
  const writesDone = async () => {
    while (writes.size > 0) await Promise.all([...writes]);
  };
  let naming: Promise<unknown> = Promise.resolve();
  /** Name choices run one at a time, so two copies never choose the same free name. */
  const oneAtATime = <T>(choose: () => Promise<T>): Promise<T> => {
    const run = naming.then(choose);
    // The caller gets `run` and its failure; the chain only keeps the next choice waiting its turn.
    naming = run.catch(() => undefined);
    return run;
  };
  /** The first name from collision number `from` that is neither claimed in this run nor taken, claimed at once. */
  const claimFreeName = (wanted: string, from: number) =>
    oneAtATime(async () => {
      for (let k = from; k <= MAX_COLLISION_NUMBER; k++) {
        const name = k === 1 ? wanted : collisionName(wanted, k);
        if (claimed.has(name)) continue;
        if (await fs.exists(dir + name)) continue;
        claimed.add(name);
        return { name, k };
      }
      throw new Error(`No free name for ${wanted}`);
    });
  const documentOf = new Map(runFiles.map((f) => [f.id, f.document_id!]));
  // Copies are written in list order, so that colliding names are numbered in that order;
  // the downloads run ahead of the writes.
  const downloads = downloadsAhead(
    runFiles.filter((f) => needsDownload(f, dir)).map((f) => f.id),
    (fileId) => downloadProcessedCopy(deps, documentOf.get(fileId)!),
  );

  for (let i = 0; i < allFiles.length; i++) {
    const file = allFiles[i];
    if (!documentOf.has(file.id)) continue;
    let wanted = "";
    // Where the copy is once the run has moved or written it, with the rotation it has (null: as recorded).
    let placed: { path: string; rotation: Rotation | null } | null = null;
    try {
      wanted = buildOutputName(template, i, width, start, effectiveFields(file), file.filename);
      const rot = normalizeRotation(file.rotation ?? 0);
      const priorPath = file.exported_path;
      const priorName = priorPath && folderOf(priorPath) === dir ? priorPath.slice(dir.length) : null;

      if (priorPath && priorName !== null && priorName !== "" && (await fs.exists(priorPath))) {
        // A recorded copy is moved or rewritten once the new copies on their way are written.
        await writesDone();
        const rotChanged = normalizeRotation(file.exported_rotation ?? 0) !== rot;
        // Fetched before anything moves, so a failed download leaves the copy where it was recorded.
        const rewritten = rotChanged ? await rotatePdfPages(await downloads.take(file.id), rot) : null;
        let name = priorName;
        if (priorName !== wanted) {
          name = await placeUnderFreeName(fs, dir, wanted, priorName, claimed, async (n) => {
            if (n !== priorName) await beforeWrite(file.id, dir + n, null);
            await fs.rename(priorPath, dir + n);
          });
          if (name !== priorName) placed = { path: dir + name, rotation: null };
        }
        claimed.add(name);
        const path = dir + name;
        if (name === priorName && !rotChanged) {
          results.push({ fileId: file.id, filename: name, exportedPath: priorPath, outcome: "unchanged", exportedRotation: null });
          continue;
        }
        let result: ExportResult;
        if (rewritten === null) {
          result = { fileId: file.id, filename: name, exportedPath: path, outcome: "renamed", exportedRotation: null };
        } else {
          await fs.writeFile(path, rewritten);
          placed = { path, rotation: rot };
          result = { fileId: file.id, filename: name, exportedPath: path, outcome: "updated", exportedRotation: rot };
        }
        await onResult(result);
        results.push(result);
        continue;
      }

      if (!folderMade) {
        if (!(await fs.exists(folder))) await fs.mkdir(folder);
        folderMade = true;
      }
      const bytes = await downloads.take(file.id);
      const rotated = await rotatePdfPages(bytes, rot);
      let choice = await claimFreeName(wanted, 1);
      while (writes.size >= EXPORT_WRITES_IN_FLIGHT) await Promise.race(writes);
      const slot = results.length;
      results.push({ fileId: file.id, filename: choice.name, exportedPath: null, outcome: "failed", exportedRotation: null, error: EXPORT_FAILED });
      const fileId = file.id;
      const write = (async () => {
        let written: string | null = null;
        try {
          for (;;) {
            const path = dir + choice.name;
            try {
              await beforeWrite(fileId, path, rot);
              await fs.writeNew(path, rotated);
              written = path;
              break;
            } catch (err) {
              // Taken meanwhile (or refused as existing): the next free name; otherwise the name is free again.
              if (!(await fs.exists(path).catch(() => false))) {
                claimed.delete(choice.name);
                throw err;
              }
              choice = await claimFreeName(wanted, choice.k + 1);
            }
          }
          const result: ExportResult = { fileId, filename: choice.name, exportedPath: written, outcome: "exported", exportedRotation: rot };
          await onResult(result);
          results[slot] = result;
        } catch (err) {
          results[slot] = {
            fileId,
            filename: written === null ? wanted : choice.name,
            exportedPath: written,
            outcome: "failed",
            exportedRotation: written === null ? null : rot,
            error: failureReason(`Exporting ${written === null ? wanted : choice.name} failed`, err, EXPORT_FAILED),
          };
        }
      })();
      writes.add(write);
      void write.then(() => writes.delete(write));
    } catch (err) {
      results.push({
        fileId: file.id,
        filename: wanted,
        exportedPath: placed?.path ?? null,
        outcome: "failed",
        exportedRotation: placed?.rotation ?? null,
        error: failureReason(`Exporting ${wanted} failed`, err, EXPORT_FAILED),
      });
    } finally {
      downloads.release(file.id);
    }
  }
  await writesDone();
  return results;
}

/** Whether the export will fetch the file's processed copy: a new copy, or a recorded one in this folder turned since. */
function needsDownload(file: RunFile, dir: string): boolean {
  const priorPath = file.exported_path;
  if (!priorPath || folderOf(priorPath) !== dir || priorPath === dir) return true;
  return normalizeRotation(file.exported_rotation ?? 0) !== normalizeRotation(file.rotation ?? 0);
}

/** Adds degrees to every page's rotation; 0 returns the bytes untouched. */
export async function rotatePdfPages(bytes: Uint8Array, deg: number): Promise<Uint8Array> {
  const r = normalizeRotation(deg);
  if (r === 0) return bytes;
  // pdf-lib is loaded by the first rotated export, not with the page.
  const { degrees, PDFDocument } = await import("pdf-lib");
  const doc = await PDFDocument.load(bytes, { updateMetadata: false });
  for (const page of doc.getPages()) {
    page.setRotation(degrees(normalizeRotation(page.getRotation().angle + r)));
  }
  return doc.save();
}

// Usage-event payloads of the runs; null when the event is not sent.

export function filesRenamedPayload(results: readonly RenameResult[]): { count: number } | null {
  const count = results.filter((r) => r.outcome === "renamed").length;
  return count > 0 ? { count } : null;
}

export function filesExportedPayload(
  results: readonly ExportResult[],
  mode: "manual" | "auto",
): { count: number; mode: "manual" | "auto" } | null {
  const count = results.filter((r) => r.outcome === "exported").length;
  return count > 0 ? { count, mode } : null;
}

export function autoExportErrorPayload(
  results: readonly ExportResult[],
): { where: "auto_export"; count: number; message: string } | null {
  const failed = results.filter((r) => r.outcome === "failed");
  if (failed.length === 0) return null;
  return { where: "auto_export", count: failed.length, message: failed[0].error || EXPORT_FAILED };
}

/** (count, first error) for a failure handler, or null when nothing failed. */
export function failureSummary(
  results: readonly { outcome: string; error?: string }[],
  fallback: string,
): { count: number; firstError: string } | null {
  const failed = results.filter((r) => r.outcome === "failed");
  if (failed.length === 0) return null;
  return { count: failed.length, firstError: failed[0].error || fallback };
}
