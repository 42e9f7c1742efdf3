// The app's session store: the files of the session, the workflow settings,
// the applied and draft Data Rules and the busy flags of the runs. It is made
// of slices (frontend/workflow/store/) by `createSessionStore`; this module
// holds the app's one instance and the names the rest of the app imports.

import { createSessionStore } from "./store/createSessionStore";
import { defaultSessionDeps } from "./store/defaultDeps";
import { isActiveFile, type SessionFile } from "./sessionFile";
import type { StatusPoller } from "./statusPoller";
import type { FailureHandler } from "./store/types";

export {
  AUTO_EXPORT_DEBOUNCE_MS,
  AUTO_RENAME_DEBOUNCE_MS,
  EXPORT_BUSY_ERROR,
  EXPORT_NOT_RECORDED,
  INTERRUPTED_UPLOAD_ERROR,
  PROCESSING_FAILED_ERROR,
  RENAME_BUSY_ERROR,
  RENAME_NOT_RECORDED,
  RESAVE_INTERVAL_MS,
  RunBusyError,
  UPLOAD_CONTENT_TYPE,
  UPLOAD_FAILED_ERROR,
  type Clock,
  type FailureHandler,
  type FileEntry,
  type FilePatch,
  type SessionActions,
  type SessionApi,
  type SessionDatabase,
  type SessionDeps,
  type SessionFileAccess,
  type SessionState,
  type SessionStore,
} from "./store/types";
export { createSessionStore, initialSessionState, type SessionStoreHandle, type SessionStoreHook } from "./store/createSessionStore";
export { defaultSessionDeps } from "./store/defaultDeps";
export { DRAFT_PREVIEW_PAUSE_MS } from "./store/rules";

export const useSessionStore = createSessionStore(defaultSessionDeps());

export function setAutoRenameFailureHandler(handler: FailureHandler | null): void {
  useSessionStore.session.setAutoRenameFailureHandler(handler);
}

export function setAutoExportFailureHandler(handler: FailureHandler | null): void {
  useSessionStore.session.setAutoExportFailureHandler(handler);
}

/** The store's poller (its deadline bookkeeping and a tick that can be awaited). */
export function sessionPoller(): StatusPoller {
  return useSessionStore.session.poller;
}

/** Starts polling when a file is active (after a confirmed upload and at start-up). */
export function ensurePolling(): void {
  useSessionStore.session.poller.ensurePolling();
}

/** The active files, in list order. */
export function getActiveFiles(): SessionFile[] {
  return useSessionStore.getState().files.filter(isActiveFile);
}
