// Workflow benchmarks: prints figures, asserts nothing. Run with scripts/bench-workflow.sh.
import { mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { applyDataRules, effectiveFields, loadPatternEngine, type ReplacementRule, type RuleSet } from "../frontend/workflow/dataRules";
import { renameOnDisk, type RunDeps } from "../frontend/workflow/fileRuns";
import { nodeFileOps } from "../frontend/workflow/nodeFileOps";
import type { SessionFile } from "../frontend/workflow/sessionFile";
import { openSqlJsDatabase, resetDatabaseForTests } from "../frontend/db/database";
import type { DocumentInfo, DocumentStatus } from "../frontend/services/api";
import { addAndUploadFiles } from "../frontend/workflow/intake";
import { createSessionStore, defaultSessionDeps, type SessionStoreHook } from "../frontend/workflow/sessionStore";
import { makeSessionFile } from "../frontend/workflow/sessionTestKit";

export interface BenchFigure {
  name: string;
  runs: number;
  medianMs: number;
  minMs: number;
  note?: string;
}

const figures: BenchFigure[] = [];

/** Times fn `runs` times (after one warm-up unless warmUp is false) and records the median. */
export async function measure(
  name: string,
  runs: number,
  fn: () => unknown | Promise<unknown>,
  options: { warmUp?: boolean; note?: string; before?: () => unknown | Promise<unknown> } = {},
): Promise<BenchFigure> {
  if (options.warmUp !== false) {
    await options.before?.();
    await fn();
  }
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    await options.before?.();
    const t0 = performance.now();
    await fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const figure = { name, runs, medianMs: times[Math.floor(times.length / 2)], minMs: times[0], note: options.note };
  figures.push(figure);
  console.log(
    `${name.padEnd(52)} median ${figure.medianMs.toFixed(2).padStart(9)} ms   min ${figure.minMs.toFixed(2).padStart(9)} ms` +
      (figure.note ? `   (${figure.note})` : ""),
  );
  return figure;
}

export function benchFile(i: number, patch: Partial<SessionFile> = {}): SessionFile {
  const metadata = { sheet_number: `a ${100 + (i % 900)}`, sheet_title: `FIRST  FLOOR PLAN - HVAC RCP ${i % 37} OF THE BUILDING` };
  return makeSessionFile({
    id: `bench-${i}`,
    document_id: `doc-${i}`,
    filename: `scan${i}.pdf`,
    sort_order: i,
    file_size: 1000,
    metadata,
    effective: metadata,
    ...patch,
  });
}

function twentyRules(): RuleSet {
  const replacements: ReplacementRule[] = [];
  for (let i = 0; i < 10; i++) {
    replacements.push({ id: `lit${i}`, field: "sheet_title", find: `WORD${i}`, replace: `w${i}`, regex: false });
  }
  for (let i = 0; i < 10; i++) {
    replacements.push({
      id: `re${i}`,
      field: i % 2 ? "both" : "sheet_number",
      find: i % 2 ? `\\b(PLAN|LEVEL)\\s+${i}\\b` : `^([A-Z])-(\\d)${i}`,
      replace: "$1-$2",
      regex: true,
    });
  }
  return {
    enabled: true,
    sheetNumber: { case: "upper", separator: "dash" },
    sheetTitle: { case: "title" },
    replacements,
  };
}

async function benchEffectiveFields() {
  const rules = twentyRules();
  const files = Array.from({ length: 10_000 }, (_, i) => benchFile(i));
  await measure("effective values, 10,000 files, 20-rule set", 15, () => {
    for (const f of files) f.effective = applyDataRules(f.metadata, rules, f.pinned_fields);
    let n = 0;
    for (const f of files) n += effectiveFields(f).sheet_number.length;
    return n;
  });
}

async function benchRenameRun() {
  const root = await mkdtemp(join(tmpdir(), "ambrel-bench-"));
  const drawing = new Uint8Array(256 * 1024).fill(37);
  const deps: RunDeps = {
    fs: nodeFileOps,
    getDocument: async () => ({}),
    fetch: (url) => fetch(url),
    isDesktop: () => true,
  };
  let round = 0;
  let files: SessionFile[] = [];
  let folder = "";
  try {
    await measure(
      "rename run, 500 files of 256 KiB on disk (1 in 5 colliding), each checked against what was read",
      5,
      async () => {
        const results = await renameOnDisk(files, files, "{sheet_number} - {sheet_title}", 3, 1, () => undefined, deps);
        if (results.some((r) => r.outcome !== "renamed")) throw new Error("rename run did not rename every file");
      },
      {
        async before() {
          folder = join(root, `r${round++}`);
          await nodeFileOps.mkdir(folder);
          files = [];
          for (let i = 0; i < 500; i++) {
            const path = join(folder, `scan${i}.pdf`);
            await writeFile(path, drawing);
            // every fifth file shares its sheet number and title with the one before
            const n = i % 5 === 4 ? i - 1 : i;
            const metadata = { sheet_number: `A${n}`, sheet_title: "FLOOR PLAN" };
            // Marked as its upload marks it.
            const stamp = await nodeFileOps.stamp(path);
            const read = { file_size: stamp.size, file_mtime: stamp.mtimeMs, file_mark: await nodeFileOps.contentMark(path, stamp.size) };
            files.push(benchFile(i, { local_path: path, metadata, effective: metadata, ...read }));
          }
        },
        note: "file creation and marking not timed",
      },
    );
    if ((await readdir(folder)).length !== 500) throw new Error("files lost");
  } finally {
    await rm(root, { recursive: true, force: true });
  }
}

/** Sizes from the command line (default 1,000, 3,000 and 10,000 files). */
function sizes(): number[] {
  const given = process.argv.slice(3).map((a) => Number(a.replace(/[,_]/g, ""))).filter((n) => Number.isInteger(n) && n > 0);
  return given.length > 0 ? given : [1000, 3000, 10_000];
}

const status = (documentId: string, st: string, extra: Partial<DocumentStatus> = {}): DocumentStatus => ({
  documentId, status: st, processingStage: null, pages: null, sheetNumber: null, sheetTitle: null,
  extractionConfidence: null, extractionMethod: null, reportedAt: null, ...extra,
});

/** A fresh store on a fresh sql.js database, with the host and the service answered in-process. */
async function freshStore(answer: { statuses: (ids: string[]) => DocumentStatus[] }): Promise<SessionStoreHook> {
  resetDatabaseForTests(() => openSqlJsDatabase({ locateWasm: null }));
  let tickets = 0;
  const base = defaultSessionDeps();
  const store = createSessionStore({
    ...base,
    api: {
      requestUploadUrl: async () => ({ documentId: `doc-${++tickets}`, uploadUrl: "https://bucket.example.test/up", expiresAt: "" }),
      confirmUpload: async () => null,
      getDocumentStatuses: async (ids) => answer.statuses(ids),
      getDocument: async () => ({}) as DocumentInfo,
      submitMetadata: async () => undefined,
    },
    files: { ...base.files, measure: async () => 250_000, upload: async () => undefined, isDesktop: () => false },
  });
  await store.getState().initialize();
  return store;
}

/** The store's intake and polling, each size on fresh stores; the ratios compare with the smallest size. */
async function benchStoreIntakeAndPolling() {
  const answer = { statuses: (ids: string[]): DocumentStatus[] => ids.map((id) => status(id, "processing")) };
  let store: SessionStoreHook | null = null;
  const list = sizes();
  const base: Record<string, number> = {};
  for (const n of list) {
    const paths = Array.from({ length: n }, (_, i) => `/bench/sheets/S${String(i).padStart(5, "0")}.pdf`);
    const label = n.toLocaleString("en");
    const runs = 3;
    const intake = await measure(
      `intake of ${label} PDFs: rows inserted, uploaded, store settled`,
      runs,
      async () => {
        await addAndUploadFiles(paths, store!);
        const files = store!.getState().files;
        if (files.length !== n || files.some((f) => f.status !== "processing")) throw new Error("intake did not settle");
      },
      {
        warmUp: false,
        before: async () => {
          store?.session.dispose();
          store = await freshStore(answer);
        },
        note: "sql.js database, uploads answered at once",
      },
    );
    const activeSession = async () => {
      store?.session.dispose();
      answer.statuses = (ids) => ids.map((id) => status(id, "processing"));
      store = await freshStore(answer);
      await addAndUploadFiles(paths, store);
    };
    const stages = await measure(`one poll tick, ${label} active files, stages only`, runs, async () => {
      answer.statuses = (ids) => ids.map((id) => status(id, "processing", { processingStage: "verifying" }));
      await store!.session.poller.tick();
    }, { warmUp: false, before: activeSession, note: "memory only" });
    const completing = await measure(`one poll tick, ${label} files completing`, runs, async () => {
      answer.statuses = (ids) =>
        ids.map((id, i) =>
          status(id, "completed", { pages: 1, sheetNumber: `A-${i}`, sheetTitle: "FLOOR PLAN", extractionConfidence: 0.9, extractionMethod: "ocr" }),
        );
      await store!.session.poller.tick();
      if (store!.getState().files.some((f) => f.status !== "completed")) throw new Error("tick did not complete every file");
    }, { warmUp: false, before: activeSession, note: "rows written, fields merged, OCR looked up" });
    for (const [name, figure] of [["intake", intake], ["stages", stages], ["completing", completing]] as const) {
      base[name] ??= figure.medianMs;
      const times = figure.medianMs / base[name];
      console.log(`    ${name}: ${times.toFixed(1)}x the ${list[0].toLocaleString("en")}-file figure for ${(n / list[0]).toFixed(0)}x the files`);
    }
  }
  store?.session.dispose();
}

// The rule sets here have patterns, which the page compiles only once the pattern engine has loaded.
await loadPatternEngine();
await benchEffectiveFields();
await benchRenameRun();
await benchStoreIntakeAndPolling();

export { figures };
