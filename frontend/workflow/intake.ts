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
 * The uploads of one session, at most `workers` at once whoever asked for them
 * (Add Files, drops, retries): each worker takes the next job when its current
 * one has ended, successful or not.
 */
export class UploadPool {
  private readonly queue: Array<() => Promise<void>> = [];
  private running = 0;

  constructor(private readonly workers = UPLOAD_WORKERS) {}

  /** Jobs queued and not started yet. */
  get waiting(): number {
    return this.queue.length;
  }

  /** Queues the jobs behind those queued before; resolves when all of these have ended. */
  run<J>(jobs: readonly J[], upload: (job: J) => Promise<void>, onError: (job: J, err: unknown) => void): Promise<void> {
    const ended = jobs.map(
      (job) =>
        new Promise<void>((resolve) => {
          this.queue.push(async () => {
            try {
              await upload(job);
            } catch (err) {
              onError(job, err);
            } finally {
              resolve();
            }
          });
        }),
    );
    this.pump();
    return Promise.all(ended).then(() => undefined);
  }

  private pump(): void {
    while (this.running < this.workers && this.queue.length > 0) {
      const next = this.queue.shift() as () => Promise<void>;
      this.running += 1;
      void next().finally(() => {
        this.running -= 1;
        this.pump();
      });
    }
  }
}

const pools = new WeakMap<SessionStoreHook, UploadPool>();

/** The one upload pool of a session store. */
export function uploadPoolOf(session: SessionStoreHook): UploadPool {
  let pool = pools.get(session);
  if (!pool) pools.set(session, (pool = new UploadPool()));
  return pool;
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
  await uploadPoolOf(session).run(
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

/**
 * Uploads failed files again through the session's upload pool; each waits
 * for its turn as a pending row, so a run started meanwhile counts it as still
 * being read. One toast tells what could not be retried or failed again.
 */
export async function retryFiles(
  fileIds: readonly string[],
  showToast?: ShowToast,
  session: SessionStoreHook = useSessionStore,
): Promise<void> {
  const store = session.getState();
  const jobs: UploadJob[] = [];
  let unavailable = 0;
  for (const id of fileIds) {
    const file = store.files.find((f) => f.id === id);
    if (!file || !file.local_path) unavailable += 1;
    else jobs.push({ id: file.id, path: file.local_path, name: file.filename });
  }
  if (unavailable > 0) {
    const body = unavailable === 1 ? RETRY_UNAVAILABLE_BODY : `${unavailable} files: ${RETRY_UNAVAILABLE_BODY}`;
    showToast?.({ intent: "error", title: RETRY_UNAVAILABLE_TITLE, body });
  }
  if (jobs.length === 0) return;
  // The row keeps its error until its upload starts: the retry reads it (a file that changed is read afresh).
  // A row whose wait cannot be recorded is retried all the same; its upload's outcome is what the user hears of.
  await Promise.all(jobs.map((job) => store.updateFile(job.id, { status: "pending" }).catch(() => undefined)));
  const failures: string[] = [];
  await uploadPoolOf(session).run(
    jobs,
    (job) => session.getState().retryUpload(job.id, job.path, job.name),
    (job, err) => failures.push(failureReason(`${job.name} could not be uploaded again`, err, String(err))),
  );
  if (failures.length === 0) return;
  const body = failures.length === 1 ? failures[0] : `${failures.length} files failed again. ${failures[0]}`;
  showToast?.({ intent: "error", title: RETRY_FAILED_TITLE, body });
}

/** Uploads one failed file again (the row's retry button). */
export function retryFileUpload(fileId: string, showToast?: ShowToast, session: SessionStoreHook = useSessionStore): Promise<void> {
  return retryFiles([fileId], showToast, session);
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
