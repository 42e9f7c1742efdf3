// The poll-results slice: the status poller of the store, and what a status
// answer does to a file (result, merge of extracted values, rotation seed,
// automatic acceptance).

import type { DocumentStatus } from "../../services/api";
import {
  AUTO_ACCEPT_THRESHOLD,
  isActiveFile,
  mergeExtractedFields,
  rotationFromOcrAngle,
  type ProcessingStage,
} from "../sessionFile";
import { StatusPoller } from "../statusPoller";
import type { FilePatch } from "./types";
import type { Slice, SliceContext } from "./context";
import { PROCESSING_FAILED_ERROR } from "./types";

export function createPoller(ctx: SliceContext): StatusPoller {
  const { get, deps, records } = ctx;
  const flag = (ids: string[], patch: FilePatch) => records.patchManyInMemory(new Map(ids.map((id) => [id, patch])), true);
  return new StatusPoller({
    activeFiles: () => get().files.filter(isActiveFile),
    isActive: (id) => {
      const file = records.find(id);
      return !!file && isActiveFile(file);
    },
    fetchStatuses: (ids) => deps.api.getDocumentStatuses(ids),
    applyStages: (stages) => {
      const patches = new Map<string, FilePatch>();
      for (const [id, stage] of stages) patches.set(id, { processing_stage: stage });
      records.patchManyInMemory(patches, true);
    },
    applyResult: (fileId, st) => applyStatusResult(ctx, fileId, st),
    pastDeadline: (ids) => flag(ids, { past_deadline: true }),
    renewed: (ids) => flag(ids, { past_deadline: false }),
    pollFailed: (ids, reason) => flag(ids, { poll_error: reason }),
    pollCleared: (ids) => flag(ids, { poll_error: undefined }),
    batch: (work) => records.batch(work),
    now: () => deps.clock.now(),
  });
}

async function seedRotationFromOcr(ctx: SliceContext, id: string): Promise<void> {
  const { deps, records } = ctx;
  try {
    const file = records.find(id);
    if (!file || file.rotation !== null || !file.document_id) return;
    const documentId = file.document_id;
    let ocr = await deps.db.getCachedOcr(documentId);
    if (!ocr) {
      const doc = await deps.api.getDocument(documentId);
      if (doc.ocrData) {
        ocr = doc.ocrData;
        await deps.db.putCachedOcr(documentId, doc.ocrData);
      }
    }
    const r = rotationFromOcrAngle(ocr?.pages?.[0]?.angle);
    if (r === 0) return;
    await records.queue(id, async () => {
      if (records.find(id)?.rotation === null) await records.write(id, { rotation: r }, true);
    });
  } catch (err) {
    // Only a suggestion: the rotation stays unset, as for a sheet without an angle, and the user can turn it.
    console.warn("[auto-rotate] seed skipped:", err);
  }
}

export async function applyStatusResult(ctx: SliceContext, id: string, st: DocumentStatus): Promise<void> {
  const { get, records, internals } = ctx;
  // A file being removed takes no answer (the answers of one tick are applied side by side).
  if (!records.find(id) || internals.removed.has(id)) return;
  const write = (patch: FilePatch) => records.queue(id, () => records.write(id, patch, true));
  const finished: FilePatch = { processing_stage: null, past_deadline: false, processing_since: null };
  if (st.status === "failed") {
    await write({ status: "failed", ...finished, error: st.error || PROCESSING_FAILED_ERROR });
    return;
  }
  records.patchInMemory(id, { processing_stage: (st.processingStage ?? null) as ProcessingStage | null }, true);
  if (st.status !== "completed") return;
  if (st.extractionMethod == null) {
    await write({ status: "completed", pages: st.pages || null });
    return;
  }
  await records.queue(id, async () => {
    const file = records.find(id);
    if (!file) return;
    const r = mergeExtractedFields(file.metadata ?? {}, st);
    await records.write(id, {
      status: "completed",
      pages: st.pages || null,
      extraction_confidence: st.extractionConfidence || null,
      extraction_method: st.extractionMethod,
      metadata: r.metadata,
      auto_fields: r.autoFields,
      ...finished,
    }, true);
  });
  await seedRotationFromOcr(ctx, id);
  const state = get();
  if (
    state.autoExport &&
    state.autoAccept &&
    st.extractionConfidence !== null &&
    st.extractionConfidence !== undefined &&
    st.extractionConfidence >= AUTO_ACCEPT_THRESHOLD
  ) {
    await internals.acceptFile(id, true);
  } else {
    state.syncAutoExport();
  }
}

export function pollResultsSlice(ctx: SliceContext): Slice {
  const { records, internals } = ctx;
  return {
    async retryProcessing(id) {
      const file = records.find(id);
      if (!file) return;
      records.patchInMemory(id, { past_deadline: false, processing_since: ctx.deps.clock.now() });
      internals.poller.askAgain(id);
    },
  };
}
