// Bringing PDFs into the session: drops, the Add Files dialog, the upload pool
// of each intake and the retry of a failed row.

import { DRAG_DROP_EVENT, listen, type DragDropPayload } from "../services/bindings";
import { isDesktopShell } from "../services/environment";
import { baseName, pickPdfFiles, registerPickedFile } from "../services/fileAccess";
import { failureReason, plainReason } from "../services/failureText";
import { useSessionStore, type SessionStoreHook } from "./sessionStore";

export const UPLOAD_WORKERS = 6;
export const RETRY_UNAVAILABLE_TITLE = "Can’t retry";
export const RETRY_UNAVAILABLE_BODY = "Original file is no longer available — re-add it.";
export const RETRY_FAILED_TITLE = "Retry failed";
export const ADD_FAILED_TITLE = "Couldn’t add files";

export interface UploadJob {
  id: string;
  path: string;
  name: string;
}

export interface IntakeToast {
  intent: "error";
  title: string;
  body: string;
}

export type ShowToast = (toast: IntakeToast) => void;

export interface DropHandlers {
  onEnter(): void;
  onLeave(): void;
  onDrop(paths: string[]): void;
}

export function isPdfName(name: string): boolean {
  return name.toLowerCase().endsWith(".pdf");
}

/**
 * Runs the jobs with at most `workers` at once, each worker taking the next job
 * when its current one has ended, successful or not.
 */
export async function runUploadPool<J>(
  jobs: readonly J[],
  upload: (job: J) => Promise<void>,
  onError: (job: J, err: unknown) => void,
  workers = UPLOAD_WORKERS,
): Promise<void> {
  const queue = jobs.slice();
  const worker = async () => {
    for (let job = queue.shift(); job !== undefined; job = queue.shift()) {
      try {
        await upload(job);
      } catch (err) {
        onError(job, err);
      }
    }
  };
  await Promise.all(Array.from({ length: workers }, worker));
}

/** The toast for entries that could not be added: how many, and why the first was not. */
export function addFailedToast(failures: ReadonlyArray<{ name: string; err: unknown }>): IntakeToast | null {
  if (failures.length === 0) return null;
  const n = failures.length;
  const first = plainReason(`${failures[0].name} was not added`, failures[0].err);
  const more = n > 1 ? ` ${n - 1} more ${n === 2 ? "file was" : "files were"} not added either.` : "";
  return { intent: "error", title: n === 1 ? "Couldn’t add 1 file" : `Couldn’t add ${n} files`, body: `${first}.${more}` };
}

export async function addAndUploadFiles(
  paths: string[],
  session: SessionStoreHook = useSessionStore,
  showToast?: ShowToast,
): Promise<void> {
  const store = session.getState();
  const failures: Array<{ name: string; err: unknown }> = [];
  const added = await store.addFileEntries(
    paths.map((path) => ({ name: baseName(path), localPath: path })),
    (entry, err) => failures.push({ name: entry.name, err }),
  );
  const failed = addFailedToast(failures);
  if (failed) showToast?.(failed);
  const jobs: UploadJob[] = added.map((f) => ({ id: f.id, path: f.local_path ?? "", name: f.filename }));
  await runUploadPool(
    jobs,
    (job) => session.getState().startUpload(job.id, job.path, job.name),
    // the row is failed with its reason, which the table shows
    (job, err) => console.error("Upload error for", job.id, err),
  );
}

export async function addFilesFromDialog(session: SessionStoreHook = useSessionStore, showToast?: ShowToast): Promise<void> {
  try {
    const paths = await pickPdfFiles();
    if (paths.length > 0) await addAndUploadFiles(paths, session, showToast);
  } catch (err) {
    console.error("File dialog error:", err);
    showToast?.({ intent: "error", title: ADD_FAILED_TITLE, body: plainReason("The files could not be added", err) });
  }
}

export async function retryFileUpload(
  fileId: string,
  showToast?: ShowToast,
  session: SessionStoreHook = useSessionStore,
): Promise<void> {
  const store = session.getState();
  const file = store.files.find((f) => f.id === fileId);
  if (!file || !file.local_path) {
    showToast?.({ intent: "error", title: RETRY_UNAVAILABLE_TITLE, body: RETRY_UNAVAILABLE_BODY });
    return;
  }
  try {
    await store.retryUpload(file.id, file.local_path, file.filename);
  } catch (err) {
    showToast?.({ intent: "error", title: RETRY_FAILED_TITLE, body: failureReason(`${file.filename} could not be uploaded again`, err, String(err)) });
  }
}

function carriesFiles(e: DragEvent): boolean {
  const types = e.dataTransfer?.types;
  return !!types && Array.from(types).includes("Files");
}

/** Subscribes to file drops on the window; the returned function ends the subscription. */
export function watchFileDrops(handlers: DropHandlers): () => void {
  if (isDesktopShell()) {
    let ended = false;
    let unlisten: (() => void) | null = null;
    listen<DragDropPayload>(DRAG_DROP_EVENT, (payload) => {
      if (ended || !payload) return;
      if (payload.type === "enter" || payload.type === "over") handlers.onEnter();
      else if (payload.type === "leave") handlers.onLeave();
      else if (payload.type === "drop") handlers.onDrop((payload.paths ?? []).filter((p) => isPdfName(p)));
    }).then(
      (stop) => {
        if (ended) stop();
        else unlisten = stop;
      },
      // Only a page without the host's bridge fails here, and there nothing reaches the host; Add Files still works.
      (err) => console.error("[drop] could not watch drops:", err),
    );
    return () => {
      ended = true;
      unlisten?.();
      unlisten = null;
    };
  }

  const onDragOver = (e: DragEvent) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    handlers.onEnter();
  };
  const onDragLeave = (e: DragEvent) => {
    if (e.relatedTarget === null) handlers.onLeave();
  };
  const onDrop = (e: DragEvent) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    handlers.onLeave();
    const files = Array.from(e.dataTransfer?.files ?? []).filter((f) => isPdfName(f.name));
    const handles = files.map((f) => registerPickedFile(f, f.name));
    if (handles.length > 0) handlers.onDrop(handles);
  };
  window.addEventListener("dragover", onDragOver);
  window.addEventListener("dragleave", onDragLeave);
  window.addEventListener("drop", onDrop);
  return () => {
    window.removeEventListener("dragover", onDragOver);
    window.removeEventListener("dragleave", onDragLeave);
    window.removeEventListener("drop", onDrop);
  };
}
