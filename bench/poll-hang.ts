// One document whose status request hangs, among twenty, against the stand-in
// service with the client's real 30 s time-out: how long the other nineteen
// take to complete, and in how many ticks after the first time-out. Prints
// figures, asserts nothing. Run with scripts/bench-poll-hang.sh.
import { loadavg } from "node:os";
import { performance } from "node:perf_hooks";
import { ApiClient, REQUEST_TIMEOUT_MS, type DocumentStatus } from "../frontend/services/api";
import { StatusPoller } from "../frontend/workflow/statusPoller";
import type { SessionFile } from "../frontend/workflow/sessionFile";
import { startStandin } from "../tools/standin/server.mjs";
import { uploadPdf } from "../tools/standin/client.mjs";
import { DRAWINGS, drawingPdf } from "../tools/standin/fixtures/drawings.mjs";

const COUNT = 20;
const s = await startStandin({ apiPort: 0, storagePort: 0, storageScheme: "http", storageHost: "127.0.0.1" });
try {
  const bytes = drawingPdf(DRAWINGS[0]);
  const files: SessionFile[] = [];
  for (let i = 0; i < COUNT; i++) {
    const name = i === 0 ? "hangs.pdf" : `sheet-${i}.pdf`;
    const documentId = await uploadPdf(s, name, bytes);
    files.push({ id: `f${i}`, document_id: documentId, status: "processing", extraction_method: null } as SessionFile);
  }
  s.setKnobs({ failures: [{ endpoint: "status", kind: "hang", filename: "hangs.pdf" }] });

  const client = new ApiClient({ defaultBase: s.apiBase });
  const t0 = performance.now();
  const at = () => (performance.now() - t0) / 1000;
  const done = new Map<string, number>();
  let firstTimeOut: number | null = null;
  const answers = new Map<string, number>();
  let ticksAfter = 0;
  const poller = new StatusPoller({
    activeFiles: () => files.filter((f) => !done.has(f.id)),
    fetchStatuses: async (ids): Promise<DocumentStatus[]> => {
      try {
        const answer = await client.getDocumentStatuses(ids);
        for (const item of answer) answers.set(item.documentId, (answers.get(item.documentId) ?? 0) + 1);
        return answer;
      } catch (err) {
        if ((err as Error).name === "TimeoutError") firstTimeOut ??= at();
        throw err;
      }
    },
    applyStages: () => undefined,
    applyResult: async (fileId, st) => {
      if (st.status === "failed" || st.extractionMethod) done.set(fileId, at());
    },
  });
  const tick = poller.tick.bind(poller);
  poller.tick = () => {
    if (firstTimeOut !== null && done.size < COUNT - 1) ticksAfter += 1;
    return tick();
  };
  console.error = () => undefined;
  console.warn = () => undefined;
  poller.ensurePolling();
  const limitS = 600;
  while (done.size < COUNT - 1 && at() < limitS) await new Promise((r) => setTimeout(r, 100));
  poller.stop();
  const others = [...done.entries()].filter(([id]) => id !== "f0").map(([, t]) => t);
  const needed = Math.max(...files.slice(1).map((f) => answers.get(f.document_id as string) ?? 0));
  console.log(
    `status request of 1 of ${COUNT} documents hangs (time-out ${REQUEST_TIMEOUT_MS / 1000} s): ` +
      `${others.length} of ${COUNT - 1} others completed, the last at ${Math.max(...others).toFixed(1)} s; ` +
      `first time-out at ${firstTimeOut === null ? "-" : (firstTimeOut as number).toFixed(1)} s; ` +
      `ticks after it until all others completed: ${ticksAfter} (the others needed up to ${needed} answers each, none before the time-out); ` +
      `load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}`,
  );
} finally {
  await s.close();
}
