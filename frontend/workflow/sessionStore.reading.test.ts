// A file counts as read only once its values are in: its row says it is still
// being read until then, and a rename or export the user starts waits for it
// or says it is still being read.
import { existsSync, mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, type DocumentInfo, type DocumentStatus } from "../services/api";
import { statusDisplay } from "../table/cellRules";
import { NOT_EXPORTED_STILL_READING, NOT_RENAMED_STILL_READING, notRenamedStatusUnknown } from "./fileRuns";
import { nodeFileOps } from "./nodeFileOps";
import { isRead } from "./sessionFile";
import type { SessionStoreHook } from "./sessionStore";
import { documentStatus, freshDatabase, installHost, makeStore, resetAll, seedRow, tempFolder } from "./sessionTestKit";
import { READ_WAIT_MS } from "./store/runs";

let useSessionStore: SessionStoreHook;
const store = () => useSessionStore.getState();
const fileOf = (id: string) => store().files.find((f) => f.id === id)!;
const tick = () => useSessionStore.session.poller.tick();
const PDF = new TextEncoder().encode("%PDF-1.4\n%%EOF\n");

let folder: ReturnType<typeof tempFolder>;
let answer: (ids: string[]) => DocumentStatus[];

beforeEach(() => {
  freshDatabase();
  folder = tempFolder();
  installHost({});
  answer = () => [];
  useSessionStore = makeStore({
    files: { fs: nodeFileOps, fetch: async () => new Response(PDF), isDesktop: () => true },
    api: { getDocument: async (id) => ({ downloadUrl: `http://copies.test/${id}.pdf`, ocrData: null }) as unknown as DocumentInfo },
  });
  vi.spyOn(api, "getDocumentStatuses").mockImplementation(async (ids) => answer(ids));
  vi.spyOn(api, "submitMetadata").mockResolvedValue(undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  resetAll();
  folder.cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Files with the service, their originals in the temp folder; the session initialised. */
async function withService(names: string[]): Promise<string[]> {
  const ids: string[] = [];
  for (const name of names) ids.push(await seedRow(name, folder.file(name), { status: "processing", document_id: `doc-${name}` }));
  await store().initialize();
  return ids;
}

const completedWithoutValues = (ids: string[]) => ids.map((d) => documentStatus(d, "completed", { pages: 1 }));
const completedWithValues = (ids: string[]) =>
  ids.map((d) => documentStatus(d, "completed", { pages: 1, sheetNumber: "A-101", sheetTitle: "PLAN", extractionMethod: "title_block", extractionConfidence: 0.93 }));

/** Lets every settled promise run its callbacks (no timers involved). */
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("a file whose status is completed before its values are in", () => {
  it("is not shown as read, and a rename waits for its values", async () => {
    const [id] = await withService(["a.pdf"]);
    answer = completedWithoutValues;
    await tick();
    expect(fileOf(id)).toMatchObject({ status: "completed", extraction_method: null, metadata: {} });
    expect(isRead(fileOf(id))).toBe(false);
    expect(statusDisplay(fileOf(id))).toMatchObject({ layout: "progress", label: "Processing" });

    let done = false;
    const run = store().renameFiles([id]).finally(() => (done = true));
    await settle();
    expect(done).toBe(false);
    expect(store().isRenaming).toBe(true);
    expect(readdirSync(folder.dir)).toEqual(["a.pdf"]);

    answer = completedWithValues;
    await tick();
    const [result] = await run;
    expect(result).toMatchObject({ fileId: id, outcome: "renamed", filename: "001 A-101 - PLAN.pdf" });
    expect(readdirSync(folder.dir)).toEqual(["001 A-101 - PLAN.pdf"]);
    expect(statusDisplay(fileOf(id))).toMatchObject({ layout: "pill", label: "Review" });
  });

  it.each([
    ["when the wait ends", false],
    ["at once when the poller asks about it only rarely", true],
  ])("keeps its name with the reason that it is still being read %s", async (_when, pastDeadline) => {
    vi.useFakeTimers();
    const [id, other] = await withService(["a.pdf", "b.pdf"]);
    answer = (ids) => [...completedWithoutValues(ids.filter((d) => d === "doc-a.pdf")), ...completedWithValues(ids.filter((d) => d === "doc-b.pdf"))];
    await tick();
    if (pastDeadline) useSessionStore.setState({ files: store().files.map((f) => (f.id === id ? { ...f, past_deadline: true } : f)) });
    const run = store().renameFiles([id, other]);
    if (!pastDeadline) await vi.advanceTimersByTimeAsync(READ_WAIT_MS);
    const results = await run;
    expect(results.map((r) => [r.fileId, r.outcome, r.error])).toEqual([
      [id, "failed", NOT_RENAMED_STILL_READING],
      [other, "renamed", undefined],
    ]);
    expect(fileOf(id).rename_error).toBe(NOT_RENAMED_STILL_READING);
    expect(existsSync(join(folder.dir, "a.pdf"))).toBe(true);
  });

  it("a run starts at once on the files that are read, waits only for those the service answers about, and says so", async () => {
    const read = await seedRow("read.pdf", folder.file("read.pdf"), {
      status: "completed",
      document_id: "doc-read.pdf",
      extraction_method: "title_block",
      metadata: { sheet_number: "A-100", sheet_title: "SITE" },
    });
    const [answering, unanswered] = await withService(["b.pdf", "c.pdf"]);
    // The service did not answer about c: its row says "Status unknown".
    useSessionStore.setState({ files: store().files.map((f) => (f.id === unanswered ? { ...f, poll_error: "Request timed out after 30000 ms" } : f)) });
    let done = false;
    const run = store().renameFiles([read, answering, unanswered]).finally(() => (done = true));
    await vi.waitFor(() => expect(readdirSync(folder.dir).sort()).toEqual(["001 A-100 - SITE.pdf", "b.pdf", "c.pdf"]));
    expect(done).toBe(false);
    expect(store().readingWait).toBe(1);

    answer = (ids) => completedWithValues(ids.filter((d) => d === "doc-b.pdf"));
    await tick();
    const results = await run;
    expect(results.map((r) => [r.fileId, r.outcome, r.error])).toEqual([
      [read, "renamed", undefined],
      [answering, "renamed", undefined],
      [unanswered, "failed", notRenamedStatusUnknown("Request timed out after 30000 ms")],
    ]);
    expect(store().readingWait).toBe(0);
    expect(readdirSync(folder.dir).sort()).toEqual(["001 A-100 - SITE.pdf", "002 A-101 - PLAN.pdf", "c.pdf"]);
  });

  it("an export waits for a file being read and says which file is still being read", async () => {
    const [waited, rare] = await withService(["a.pdf", "b.pdf"]);
    const out = join(folder.dir, "out");
    mkdirSync(out);
    await store().setOutputDirectory(out);
    answer = completedWithoutValues;
    await tick();
    useSessionStore.setState({ files: store().files.map((f) => (f.id === rare ? { ...f, past_deadline: true } : f)) });

    const run = store().exportFiles([waited, rare]);
    await settle();
    expect(readdirSync(out)).toEqual([]);
    answer = (ids) => completedWithValues(ids.filter((d) => d === "doc-a.pdf"));
    await tick();
    const results = await run;
    expect(results.map((r) => [r.fileId, r.outcome, r.error])).toEqual([
      [waited, "exported", undefined],
      [rare, "failed", NOT_EXPORTED_STILL_READING],
    ]);
    expect(readdirSync(out)).toEqual(["001 A-101 - PLAN.pdf"]);
    expect(fileOf(rare).export_error).toBe(NOT_EXPORTED_STILL_READING);
  });
});
