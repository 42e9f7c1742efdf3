// The dependencies of the app's own session store: the service client, the
// host's file access, the session database and the wall clock.

import * as database from "../../db/database";
import { getCachedOcr, putCachedOcr } from "../../db/ocrCache";
import { api } from "../../services/api";
import { isDesktopShell } from "../../services/environment";
import { measureUploadableFile, uploadLocalFile } from "../../services/fileAccess";
import { trackEvent } from "../../services/usageEvents";
import { hostFileOps } from "../hostFileOps";
import type { SessionDatabase, SessionDeps } from "./types";

export const sessionDatabase: SessionDatabase = {
  open: () => database.getSessionDb(),
  insertSessionFile: (...a) => database.insertSessionFile(...a),
  listSessionFiles: () => database.listSessionFiles(),
  updateSessionFile: (...a) => database.updateSessionFile(...a),
  setSessionFileField: (...a) => database.setSessionFileField(...a),
  reorderSessionFiles: (...a) => database.reorderSessionFiles(...a),
  deleteSessionFiles: (...a) => database.deleteSessionFiles(...a),
  getAppState: (...a) => database.getAppState(...a),
  getAppStates: (...a) => database.getAppStates(...a),
  setAppState: (...a) => database.setAppState(...a),
  getCachedOcr: (...a) => getCachedOcr(...a),
  putCachedOcr: (...a) => putCachedOcr(...a),
};

export function defaultSessionDeps(): SessionDeps {
  return {
    api: {
      requestUploadUrl: (...a) => api.requestUploadUrl(...a),
      confirmUpload: (...a) => api.confirmUpload(...a),
      getDocumentStatuses: (...a) => api.getDocumentStatuses(...a),
      getDocument: (...a) => api.getDocument(...a),
      submitMetadata: (...a) => api.submitMetadata(...a),
    },
    files: {
      measure: measureUploadableFile,
      upload: uploadLocalFile,
      fs: hostFileOps,
      fetch: (url, init) => globalThis.fetch(url, { method: "GET", signal: init.signal }),
      isDesktop: isDesktopShell,
    },
    db: sessionDatabase,
    clock: { now: () => Date.now() },
    trackEvent,
  };
}
