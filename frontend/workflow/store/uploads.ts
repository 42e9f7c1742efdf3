// The uploads slice: measuring, the upload ticket, sending the original,
// confirming, the retry, and the recovery of uploads a closed app left behind.

import { databaseHealth, whenDatabaseWorks } from "../../db/databaseHealth";
import { failureReason } from "../../services/failureText";
import { CHANGED_SINCE_READ_ERROR, type SessionFile } from "../sessionFile";
import type { Slice, SliceContext } from "./context";
import { INTERRUPTED_UPLOAD_ERROR, UPLOAD_CONTENT_TYPE, UPLOAD_FAILED_ERROR, type FilePatch } from "./types";

interface FailureRecord {
  filename: string;
  documentId: string | null;
  phase: string;
  size: number | null;
}

/** Marks every left-over upload of the rows read at start-up as interrupted, then starts polling. */
export async function recoverInterruptedUploads(ctx: SliceContext, loaded: readonly SessionFile[]): Promise<void> {
  const { records, internals } = ctx;
  const patch: FilePatch = { status: "failed", error: INTERRUPTED_UPLOAD_ERROR };
  const unsaved: SessionFile[] = [];
  for (const row of loaded) {
    if (row.status !== "pending" && row.status !== "uploading") continue;
    if (internals.addedHere.has(row.id)) continue;
    await records.queue(row.id, async () => {
      const file = records.find(row.id);
      // Only a record still as it was read: a retry or upload begun meanwhile is left alone.
      if (!file || file.status !== row.status || file.document_id !== row.document_id) return;
      try {
        await records.write(row.id, patch);
      } catch (err) {
        // The list shows the upload as interrupted now; the row is written once the database takes writes.
        console.error("[upload] could not mark an interrupted upload", row.id, err);
        records.patchInMemory(row.id, patch);
        unsaved.push(row);
      }
    });
  }
  internals.poller.ensurePolling();
  if (unsaved.length > 0) void saveInterruptedLater(ctx, unsaved);
}

/** Writes the interrupted mark of rows whose first write failed, once the database takes writes again. */
async function saveInterruptedLater(ctx: SliceContext, rows: readonly SessionFile[]): Promise<void> {
  const { records } = ctx;
  let left = rows;
  while (left.length > 0) {
    await whenDatabaseWorks();
    const failed: SessionFile[] = [];
    for (const row of left) {
      await records.queue(row.id, async () => {
        const file = records.find(row.id);
        // Only a record memory still shows as interrupted: a retry begun meanwhile wrote its own state.
        if (!file || file.status !== "failed" || file.error !== INTERRUPTED_UPLOAD_ERROR) return;
        try {
          await records.write(row.id, { status: "failed", error: INTERRUPTED_UPLOAD_ERROR });
        } catch {
          failed.push(row);
        }
      });
    }
    // A write that failed again for the disk set a new fault, which the next turn waits out; any other failure stays.
    left = databaseHealth.getState().fault === null ? [] : failed;
  }
}

export function uploadsSlice(ctx: SliceContext): Slice {
  const { get, deps, records, internals } = ctx;
  /** File id → document id whose PUT succeeded but whose confirmation has not (yet) gone through. */
  const unconfirmed = new Map<string, string>();
  const isGone = (id: string) => internals.removed.has(id) || !records.find(id);

  const failUpload = async (id: string, err: unknown, record: FailureRecord): Promise<never> => {
    const status = (err as { status?: unknown } | null)?.status;
    const message = failureReason(`${record.filename} could not be uploaded`, err, UPLOAD_FAILED_ERROR);
    console.error("[upload] failed", {
      file: record.filename,
      fileId: id,
      documentId: record.documentId,
      phase: record.phase,
      sizeMb: record.size === null ? null : Math.round((record.size / (1024 * 1024)) * 100) / 100,
      ...(typeof status === "number" ? { status } : {}),
      message,
    });
    const patch: FilePatch = { status: "failed", upload_progress: null, processing_stage: null, error: message };
    try {
      await get().updateFile(id, patch);
    } catch (writeErr) {
      // The row keeps its old status (the next start marks it interrupted); the list shows the failure now.
      console.error("[upload] could not record the failure", writeErr);
      records.patchInMemory(id, patch);
    }
    throw err;
  };

  const confirmAndProcess = async (id: string, documentId: string): Promise<void> => {
    if (isGone(id)) return; // removed meanwhile: no confirmation, so the service processes nothing for it
    await deps.api.confirmUpload(documentId, true);
    unconfirmed.delete(id);
    await get().updateFile(id, {
      status: "processing",
      upload_progress: null,
      processing_stage: "inspecting",
      processing_since: deps.clock.now(),
      past_deadline: false,
    });
    internals.poller.ensurePolling([id]);
  };

  return {
    async startUpload(id, path, filename) {
      let phase = "request-url";
      let size: number | null = null;
      let documentId: string | null = null;
      try {
        size = await deps.files.measure(path);
        if (isGone(id)) return;
        await get().updateFile(id, { status: "uploading", file_size: size, upload_progress: 0, error: undefined });
        const ticket = await deps.api.requestUploadUrl(filename, size, UPLOAD_CONTENT_TYPE);
        documentId = ticket.documentId;
        // What is sent to be read is marked, so a run can tell an original that is no longer that (a file the page picked is never renamed).
        let read: FilePatch = {};
        if (deps.files.isDesktop()) {
          const stamp = await deps.files.fs.stamp(path);
          read = { file_size: stamp.size, file_mtime: stamp.mtimeMs, file_mark: await deps.files.fs.contentMark(path, stamp.size) };
        }
        if (isGone(id)) return;
        await get().updateFile(id, { document_id: documentId, ...read });
        phase = "upload";
        await deps.files.upload(path, ticket.uploadUrl, UPLOAD_CONTENT_TYPE, (progress) =>
          records.patchInMemory(id, { upload_progress: progress }),
        );
        records.patchInMemory(id, { upload_progress: 1 });
        unconfirmed.set(id, documentId);
        phase = "confirm";
        await confirmAndProcess(id, documentId);
      } catch (err) {
        await failUpload(id, err, { filename, documentId, phase, size });
      }
    },

    async retryUpload(id, path, filename) {
      const file = records.find(id);
      const uploaded = unconfirmed.get(id);
      if (file && uploaded && file.document_id === uploaded) {
        // The file reached storage already; only the confirmation is missing.
        await get().updateFile(id, { status: "uploading", error: undefined, upload_progress: 1 });
        try {
          await confirmAndProcess(id, uploaded);
          return;
        } catch (err) {
          const status = (err as { status?: unknown } | null)?.status;
          const refused = typeof status === "number" && status >= 400 && status < 500 && status !== 429;
          if (!refused) {
            await failUpload(id, err, { filename, documentId: uploaded, phase: "confirm", size: file.file_size });
          }
          // The service no longer takes this document: upload it anew.
        }
      }
      unconfirmed.delete(id);
      // A file that changed since it was read is read afresh: the values of what it was go.
      const afresh: FilePatch =
        file?.error === CHANGED_SINCE_READ_ERROR
          ? { metadata: {}, auto_fields: [], auto_accepted: false, extraction_method: null, extraction_confidence: null, pages: null, rotation: null }
          : {};
      await get().updateFile(id, {
        status: "uploading",
        document_id: null,
        error: undefined,
        processing_stage: null,
        past_deadline: false,
        processing_since: null,
        ...afresh,
      });
      await get().startUpload(id, path, filename);
    },
  };
}
