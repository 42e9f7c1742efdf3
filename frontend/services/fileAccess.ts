// Local files and the host's own commands. Each operation takes the desktop
// route (host commands and plugins) when the page runs in the desktop shell and
// the path is not a picked-file handle, else the browser route (the registry of
// picked files, an XHR upload, an object-URL download). Host rejections are
// plain strings and reach callers unchanged.
import { invoke } from "./bindings";
import { isDesktopShell, isMacUserAgent } from "./environment";
import { failureText, storageRefusalText } from "./failureText";
import { lastPathSegment } from "./paths";

export const PICKED_FILE_PREFIX = "browser-file://";
export const NOT_AVAILABLE_MESSAGE = "Not available in this environment";
export const UPLOAD_NETWORK_ERROR = "Upload network error";
export const UPLOAD_TIMEOUT_ERROR = "Upload timed out";
export const BROWSER_FOLDER = "Downloads";
export const UNTITLED_SAVE_NAME = "Untitled";
export const PDF_ACCEPT = "application/pdf,.pdf";
export const PDF_OPEN_FILTERS = [
  { name: "PDF Files", extensions: ["pdf"] },
  { name: "All Files", extensions: ["*"] },
];
export const PDF_SAVE_FILTERS = [{ name: "PDF", extensions: ["pdf"] }];
export const DOWNLOAD_TYPE = "application/pdf";
export const DOWNLOAD_LINK_LIFETIME_MS = 1000;
export const REVEAL_LABEL_MAC = "Reveal in Finder";
export const REVEAL_LABEL_OTHER = "Show in Explorer";

export function fileNotFoundMessage(path: string): string {
  return `File not found: ${path}`;
}

export function uploadRefusedMessage(status: number, statusText: string): string {
  return `Upload ${status} ${statusText}`;
}

export type ProgressHandler = (fraction: number) => void;

// Picked files of this page: handle -> the browser's file object.
const pickedFiles = new Map<string, Blob>();
let pickedSerial = 0;

export function registerPickedFile(file: Blob, name: string): string {
  pickedSerial += 1;
  const handle = `${PICKED_FILE_PREFIX}${pickedSerial}/${encodeURIComponent(name)}`;
  pickedFiles.set(handle, file);
  return handle;
}

export function isPickedFilePath(path: string): boolean {
  return path.startsWith(PICKED_FILE_PREFIX);
}

function desktopRoute(path: string): boolean {
  return isDesktopShell() && !isPickedFilePath(path);
}

function pickedFile(path: string): Blob {
  const file = pickedFiles.get(path);
  if (!file) throw new Error(fileNotFoundMessage(path));
  return file;
}

export async function readLocalFile(path: string): Promise<Uint8Array> {
  if (desktopRoute(path)) {
    const answer = await invoke<Uint8Array | number[]>("read_local_file", { path });
    return answer instanceof Uint8Array ? answer : new Uint8Array(answer);
  }
  return blobBytes(pickedFile(path));
}

async function blobBytes(blob: Blob): Promise<Uint8Array> {
  if (typeof blob.arrayBuffer === "function") return new Uint8Array(await blob.arrayBuffer());
  // Older engines lack Blob.arrayBuffer.
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

export async function getLocalFileSize(path: string): Promise<number> {
  if (desktopRoute(path)) return invoke<number>("file_size", { path });
  return pickedFile(path).size;
}

export const EMPTY_FILE_ERROR = "The file is empty";
export const FOLDER_NOT_FILE_ERROR = "This is a folder, not a file";
export const NOT_REGULAR_FILE_ERROR = "This is not a regular file (it may be a device or a pipe)";

interface HostStat {
  isFile: boolean;
  isDirectory: boolean;
  size: number;
  mtime?: number | null;
}

/**
 * The size of a local file that can be uploaded: an empty file, a folder or
 * anything but a regular file is refused with a plain message.
 */
export async function measureUploadableFile(path: string): Promise<number> {
  let size: number;
  if (desktopRoute(path)) {
    const info = await invoke<HostStat>("plugin:fs|stat", { path });
    if (info.isDirectory) throw new Error(FOLDER_NOT_FILE_ERROR);
    if (!info.isFile) throw new Error(NOT_REGULAR_FILE_ERROR);
    size = Number(info.size);
  } else {
    size = pickedFile(path).size;
  }
  if (!(size > 0)) throw new Error(EMPTY_FILE_ERROR);
  return size;
}

export async function uploadLocalFile(
  path: string,
  url: string,
  contentType: string,
  onProgress?: ProgressHandler,
): Promise<void> {
  if (desktopRoute(path)) {
    try {
      await invoke("upload_file", { path, url, contentType });
    } catch (err) {
      // The storage's XML error body is no text for a person: its status, code and message are.
      throw typeof err === "string" ? storageRefusalText(err) : err;
    }
    onProgress?.(1);
    return;
  }
  const file = pickedFile(path);
  await new Promise<void>((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    let lastPercent = -1;
    xhr.open("PUT", url);
    xhr.setRequestHeader("Content-Type", contentType);
    xhr.upload.onprogress = (e) => {
      if (!e.lengthComputable || !onProgress || e.total <= 0) return;
      const percent = Math.floor((e.loaded / e.total) * 100);
      if (percent === lastPercent) return;
      lastPercent = percent;
      onProgress(e.loaded / e.total);
    };
    xhr.onload = () => {
      if (xhr.status >= 200 && xhr.status <= 299) resolve();
      else reject(new Error(uploadRefusedMessage(xhr.status, xhr.statusText)));
    };
    xhr.onerror = () => reject(new Error(UPLOAD_NETWORK_ERROR));
    xhr.ontimeout = () => reject(new Error(UPLOAD_TIMEOUT_ERROR));
    xhr.send(file);
  });
}

export async function localFileExists(path: string): Promise<boolean> {
  if (desktopRoute(path)) {
    try {
      return (await invoke<boolean>("plugin:fs|exists", { path })) === true;
    } catch {
      return false;
    }
  }
  return pickedFiles.has(path);
}

function pickInBrowser(): Promise<string[]> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = PDF_ACCEPT;
    input.multiple = true;
    input.style.display = "none";
    input.addEventListener("change", () => {
      input.remove();
      resolve(Array.from(input.files ?? []).map((f) => registerPickedFile(f, f.name)));
    });
    input.addEventListener("cancel", () => {
      input.remove();
      resolve([]);
    });
    document.body.appendChild(input);
    input.click();
  });
}

export async function pickPdfFiles(): Promise<string[]> {
  if (!isDesktopShell()) return pickInBrowser();
  const answer = await invoke<string | string[] | null>("plugin:dialog|open", {
    options: { multiple: true, filters: PDF_OPEN_FILTERS },
  });
  if (answer === null || answer === undefined) return [];
  return Array.isArray(answer) ? answer : [answer];
}

export async function pickFolder(): Promise<string | null> {
  if (!isDesktopShell()) return BROWSER_FOLDER;
  const answer = await invoke<string | string[] | null>("plugin:dialog|open", {
    options: { directory: true, multiple: false },
  });
  if (Array.isArray(answer)) return answer[0] ?? null;
  return answer ?? null;
}

export function baseName(path: string): string {
  const last = lastPathSegment(path);
  const piece = last === "" ? path : last;
  if (!isPickedFilePath(path)) return piece;
  try {
    return decodeURIComponent(piece);
  } catch {
    return piece;
  }
}

export function isNativePath(path: string | null | undefined): boolean {
  return isDesktopShell() && typeof path === "string" && path !== "" && !isPickedFilePath(path);
}

export async function revealInFileManager(path: string): Promise<void> {
  if (!isNativePath(path)) throw new Error(NOT_AVAILABLE_MESSAGE);
  await invoke("reveal_in_file_manager", { path });
}

export async function openPathExternal(path: string): Promise<void> {
  if (!isNativePath(path)) throw new Error(NOT_AVAILABLE_MESSAGE);
  await invoke("open_path_external", { path });
}

export function revealCommandLabel(): string {
  return isMacUserAgent() ? REVEAL_LABEL_MAC : REVEAL_LABEL_OTHER;
}

export function sanitizeSaveName(name: string): string {
  const cleaned = name
    .replace(/[<>:"/\\|?*]/g, "_")
    .replace(/\s+/gu, " ")
    .trim();
  return cleaned === "" ? UNTITLED_SAVE_NAME : cleaned;
}

function askSavePath(name: string): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", {
    options: { defaultPath: sanitizeSaveName(name), filters: PDF_SAVE_FILTERS },
  });
}

export async function saveBytesWithDialog(name: string, bytes: Uint8Array): Promise<string | null> {
  if (!isDesktopShell()) {
    downloadInBrowser(name, bytes);
    return name;
  }
  const path = await askSavePath(name);
  if (!path) return null;
  await writeFileBytes(path, bytes);
  return path;
}

/**
 * Saves a copy of the local file at `path` where the user chooses. On the
 * desktop the host copies it, so its bytes never cross to the page and a file
 * of any size is saved; a picked file is saved as its bytes.
 */
export async function saveFileCopyWithDialog(name: string, path: string): Promise<string | null> {
  if (!desktopRoute(path)) return saveBytesWithDialog(name, await readLocalFile(path));
  const target = await askSavePath(name);
  if (!target) return null;
  await invoke<void>("plugin:fs|copy_file", { fromPath: path, toPath: target });
  return target;
}

export function downloadInBrowser(name: string, bytes: Uint8Array): void {
  const blob = new Blob([bytes as BlobPart], { type: DOWNLOAD_TYPE });
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_LINK_LIFETIME_MS);
}

/** The plain text of a failure; the same helper as `failureText`, under the name this module has always exported. */
export const errorText: (err: unknown, fallback?: string) => string = failureText;

// Thin wrappers over the framework's file-system, shell and message plugins for
// the runs and menus; failures reach the caller unchanged.

export function renamePath(oldPath: string, newPath: string): Promise<void> {
  return invoke<void>("plugin:fs|rename", { oldPath, newPath });
}

export async function pathExists(path: string): Promise<boolean> {
  return (await invoke<boolean>("plugin:fs|exists", { path })) === true;
}

/** What a path leads to, links followed: a regular file, a folder, anything else, or nothing. */
export async function pathKind(path: string): Promise<"file" | "folder" | "other" | "missing"> {
  if (!(await pathExists(path))) return "missing";
  const info = await invoke<HostStat>("plugin:fs|stat", { path });
  if (info.isDirectory) return "folder";
  return info.isFile ? "file" : "other";
}

/** Size and modification time (ms since the epoch) of a local file, links followed. */
export async function pathStamp(path: string): Promise<{ size: number; mtimeMs: number }> {
  const info = await invoke<HostStat>("plugin:fs|stat", { path });
  return { size: Number(info.size), mtimeMs: Number(info.mtime ?? 0) };
}

interface HostEntry {
  dev: number;
  ino: number;
  nlink: number;
}

/** Whether two names lead to one directory entry (one name spelled twice where letter case is ignored). */
export async function sameDirectoryEntry(a: string, b: string): Promise<boolean> {
  const [x, y] = await Promise.all([
    invoke<HostEntry>("plugin:fs|lstat", { path: a }),
    invoke<HostEntry>("plugin:fs|lstat", { path: b }),
  ]);
  return x.dev === y.dev && x.ino === y.ino && x.nlink === 1;
}

export function makeDirectory(path: string): Promise<void> {
  return invoke<void>("plugin:fs|mkdir", { path, options: { recursive: true } });
}

export function writeFileBytes(path: string, bytes: Uint8Array): Promise<void> {
  return invoke<void>("plugin:fs|write_file", { path, data: bytes });
}

/** Writes a new file; fails when something already exists at path (nothing is replaced). */
export function writeNewFileBytes(path: string, bytes: Uint8Array): Promise<void> {
  return invoke<void>("plugin:fs|write_file", { path, data: bytes, options: { createNew: true } });
}

export async function readFileBytes(path: string): Promise<Uint8Array> {
  const answer = await invoke<Uint8Array | number[]>("plugin:fs|read_file", { path });
  return answer instanceof Uint8Array ? answer : new Uint8Array(answer);
}

/** Opens a folder, file or web address with the system's default handler. */
export function shellOpen(path: string): Promise<void> {
  return invoke<void>("plugin:shell|open", { path });
}

export type MessageKind = "info" | "warning" | "error";

export function showMessageDialog(message: string, options: { title?: string; kind?: MessageKind } = {}): Promise<void> {
  return invoke<void>("plugin:dialog|message", { message, title: options.title, kind: options.kind });
}
