// A big set of drawings through the test build of the desktop host and the
// stand-in, beside the stand-in's own time for the same files in the same run:
//  - all values in: from Add Files until every file's values are in the
//    session database, against the stand-in reading the same files through its
//    own client (6 in flight, each polled every 50 ms); the ratio (goal ≤ 2×);
//    the web process's CPU per file;
//  - Rename All and Export All of the set, each from the click to its toast,
//    with their cost per file (goal: no higher for a bigger set than for the
//    first one); Export All beside a plain HTTP client fetching the same copies
//    from the stand-in, 6 at a time, in the same run (goal ≤ 3×);
//  - the first click on a row of a fresh start, once the workspace is on
//    screen and the web process at rest: when the review sidebar shows
//    (goal ≤ 300 ms) and when the drawing shows, beside the next moves
//    (Mod+Down) of the same start (goal: the first drawing within 1.5× of the
//    next ones);
//  - the web process's memory at rest after the values are in and after Export
//    All (goals ≤ 400 MiB at 1,000 files, ≤ 600 MiB at 3,000), and again a
//    minute later.
// Every figure is taken with WebKit's compositing on (as users run the app) and
// off beside it (bench/compositing.mjs; AMBREL_BENCH_COMPOSITING picks one).
// With AMBREL_REFERENCE_BINARY set, every figure is also taken with that build,
// in the same run. Run through scripts/bench-bigset.sh (it provides the display).
//   node bench/bigset.mjs [FILES] [BIG[,BIG...]]   (defaults 100 and 1000; 0 skips a set)
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startStandin } from "../tools/standin/server.mjs";
import { apiCall, uploadPdf } from "../tools/standin/client.mjs";
import { descendantPids, startDesktop, waitFor } from "../e2e/lib/desktop.mjs";
import { copyDrawings, pointAtStandin, rowCount } from "../e2e/lib/road.mjs";
import { desktopUi } from "../e2e/lib/ui.mjs";
import { compositingModes } from "./compositing.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const count = (text, fallback) => Number(String(text ?? fallback).replace(/[,_]/g, ""));
const FILES = count(process.argv[2], 100);
const BIGS = String(process.argv[3] ?? "1000")
  .split(/[ ,;]+/)
  .map((t) => count(t, 0))
  .filter((n) => n > 0);
const FIRST_CLICKS = 3;
const NEXT_MOVES = 4;
const IN_FLIGHT = 6;
const MEMORY_GOAL_MIB = (n) => (n <= 1000 ? 400 : 600);

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Runs `work` over `items`, IN_FLIGHT at once. */
async function lanes(items, work) {
  const queue = [...items];
  const lane = async () => {
    for (let item = queue.shift(); item !== undefined; item = queue.shift()) await work(item);
  };
  await Promise.all(Array.from({ length: IN_FLIGHT }, lane));
}

/** The stand-in reading `paths` through its own client, IN_FLIGHT at once, each polled every 50 ms until final. */
async function standinOwnTime(standin, paths) {
  const t0 = performance.now();
  await lanes(paths, async (path) => {
    const id = await uploadPdf(standin, path.split("/").pop(), readFileSync(path), { read: false });
    for (;;) {
      const item = (await apiCall(standin.apiBase, "POST", "/documents/status", { ids: [id] })).json.data[0];
      if (item.status === "failed" || (item.status === "completed" && item.extraction_method)) break;
      await sleep(50);
    }
  });
  const ms = performance.now() - t0;
  standin.reset();
  return ms;
}

/** A plain HTTP client fetching the searchable copies of `documentIds` (record, then bytes), IN_FLIGHT at once: ms. */
async function plainFetchTime(standin, documentIds) {
  const t0 = performance.now();
  await lanes(documentIds, async (id) => {
    const info = await apiCall(standin.apiBase, "GET", `/documents/${encodeURIComponent(id)}`);
    const res = await fetch(info.json.download_url);
    if (!res.ok) throw new Error(`copy of ${id}: ${res.status}`);
    await res.arrayBuffer();
  });
  return performance.now() - t0;
}

function sql(dbFile, query) {
  try {
    return execFileSync("sqlite3", [dbFile, query], { encoding: "utf8", maxBuffer: 64 << 20 }).trim();
  } catch {
    return "";
  }
}

const valuesIn = (dbFile) => Number(sql(dbFile, "SELECT count(*) FROM session_files WHERE extraction_method IS NOT NULL") || 0);
const documentIds = (dbFile) => sql(dbFile, "SELECT document_id FROM session_files WHERE document_id IS NOT NULL").split("\n").filter(Boolean);

/** The host's web process: the one WebKitWebProcess below it. */
function webProcess(app) {
  const pid = descendantPids(app.hostPid).find((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, "utf8").startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
  if (pid === undefined) throw new Error("no web process below the host");
  return pid;
}

/** CPU time (ms) a process has used. */
function cpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}

/** PSS and RSS (MiB) of a process. */
function memory(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
  return { pss: kib("Pss") / 1024, rss: kib("Rss") / 1024, anon: kib("Anonymous") / 1024 };
}

/** Waits until the process has used less than 3 % of a core over two seconds in a row. */
async function atRest(pid) {
  for (let i = 0; i < 60; i++) {
    const before = cpuMs(pid);
    await sleep(2000);
    if (cpuMs(pid) - before < 60) return;
  }
}

const mib = (m) => `PSS ${m.pss.toFixed(0)} MiB (RSS ${m.rss.toFixed(0)}, anonymous ${m.anon.toFixed(0)})`;

async function openApp(binary, answers, compositing, home) {
  const app = await startDesktop({ binary, home, compositing, env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
  return { app, ui: desktopUi(app) };
}

/** Add Files of a whole set until every value is in the database: {ms, cpuPerFile}. */
async function intake(app, ui, total) {
  const dbFile = join(app.configDir, "ambrel.db");
  const web = webProcess(app);
  const cpu0 = cpuMs(web);
  const t0 = performance.now();
  await ui.click({ name: "Add Files", role: "button" });
  await waitFor(() => valuesIn(dbFile) === total, { timeoutMs: 1_800_000, intervalMs: 100, what: `${total} files with their values` });
  const ms = performance.now() - t0;
  return { ms, cpuPerFile: (cpuMs(web) - cpu0) / total };
}

/** Clicks a toolbar run and waits for its toast: ms, and the toast's title. */
async function timedRun(ui, button, toast) {
  const t0 = performance.now();
  await ui.click({ name: button, role: "button" });
  const text = await ui.waitForText(toast, { timeoutMs: 1_800_000 });
  return { ms: performance.now() - t0, toast: toast.exec(text)[0] };
}

// Marks, in the page, the press on a row or the key of a move, and when the sidebar's fields and
// the drawing are on screen (after a move: the new drawing, once the old one was hidden).
const MARK_SHOWN = `
  const marks = (window.__shown = { down: null, panel: null, drawing: null, hidden: true });
  document.addEventListener("pointerdown", () => { marks.down ??= performance.now(); }, true);
  document.addEventListener("keydown", (e) => {
    if (e.key === "ArrowDown") Object.assign(marks, { down: performance.now(), panel: 0, drawing: null, hidden: false });
  }, true);
  const check = () => {
    if (marks.down === null) return;
    if (marks.panel === null && document.querySelector("[data-capture-panel] input")) marks.panel = performance.now();
    const area = document.querySelector("[data-page-area]");
    if (area && area.dataset.shown === "false") marks.hidden = true;
    if (marks.drawing === null && marks.hidden && area && area.dataset.shown === "true") marks.drawing = performance.now();
  };
  new MutationObserver(check).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-shown"] });
  return true;
`;
const SHOWN = "const m = window.__shown; return m.down !== null && m.panel !== null && m.drawing !== null ? m : null;";

/** A fresh start of the same session, a click on its first row, then moves to the next rows: {panel, drawing, next}. */
async function firstClick(binary, answers, home, total, compositing) {
  const { app, ui } = await openApp(binary, answers, compositing, home);
  try {
    await waitFor(async () => (await rowCount(ui)) > 0, { timeoutMs: 60_000, what: "the rows of the session" });
    await ui.waitForText(`${total} ${total === 1 ? "file" : "files"}`, { timeoutMs: 60_000 });
    // The workspace on screen and idle, as when a user first points at a row.
    await atRest(webProcess(app));
    await ui.evaluate(MARK_SHOWN);
    await ui.clickElement(await ui.evaluate(`return document.querySelector("[data-file-table] [data-row-id]");`));
    const marks = await waitFor(() => ui.evaluate(SHOWN), { timeoutMs: 30_000, intervalMs: 20, what: "the sidebar and the drawing" });
    const next = [];
    for (let i = 0; i < Math.min(NEXT_MOVES, total - 1); i++) {
      // A moment on each drawing, as a reviewer looks at it.
      await sleep(400);
      await ui.evaluate("document.activeElement && document.activeElement.blur();");
      await ui.press("Mod+ArrowDown");
      const m = await waitFor(() => ui.evaluate(SHOWN), { timeoutMs: 30_000, intervalMs: 20, what: "the next drawing" });
      next.push(m.drawing - m.down);
    }
    return { panel: marks.panel - marks.down, drawing: marks.drawing - marks.down, next: next.length ? median(next) : null };
  } finally {
    await app.closeWindow().catch(() => app.close());
  }
}

/** One set of `n` drawings: values in, Rename All, Export All (beside a plain client), memory, and optionally first clicks. */
async function runSet(n, label, binary, standin, compositing, withFirstClicks) {
  const out = { n };
  const set = copyDrawings(n);
  const answers = join(set.dir, "dialog-answers.json");
  const exportFolder = join(set.dir, "Export");
  mkdirSync(exportFolder);
  const tag = `[${label}] ${n}:`;
  console.log(`${tag} ${n} drawings, load average before: ${load()}`);
  try {
    const own = await standinOwnTime(standin, set.paths);
    writeFileSync(answers, JSON.stringify({ open: set.paths }));
    const { app, ui } = await openApp(binary, answers, compositing);
    const home = app.home;
    try {
      await pointAtStandin(ui, standin.apiBase);
      await ui.waitForText("Let's get started!");
      const { ms, cpuPerFile } = await intake(app, ui, n);
      out.ratio = ms / own;
      console.log(`${tag}   all values in: ${seconds(ms)}; the stand-in's own time ${seconds(own)}; ratio ${out.ratio.toFixed(2)}× (goal ≤ 2×); web process CPU ${cpuPerFile.toFixed(0)} ms a file; load ${load()}`);
      const web = webProcess(app);
      await atRest(web);
      out.memoryBefore = memory(web).pss;
      console.log(`${tag}   web process at rest, values in: ${mib(memory(web))}`);
      await ui.evaluate("document.activeElement && document.activeElement.blur();");
      await ui.press("Mod+a");
      const renamed = await timedRun(ui, "Rename All", /\d+ renamed[^\n]*/);
      out.renamePerFile = renamed.ms / n;
      console.log(`${tag}   Rename All: ${seconds(renamed.ms)}, ${out.renamePerFile.toFixed(1)} ms a file ("${renamed.toast}"); load ${load()}`);
      writeFileSync(answers, JSON.stringify({ open: exportFolder }));
      const exported = await timedRun(ui, "Export All", /Exported \d+ files?|Exported \d+, \d+ failed|Copies already up to date/);
      out.exportPerFile = exported.ms / n;
      const plain = await plainFetchTime(standin, documentIds(join(app.configDir, "ambrel.db")));
      out.exportRatio = exported.ms / plain;
      console.log(
        `${tag}   Export All: ${seconds(exported.ms)}, ${out.exportPerFile.toFixed(1)} ms a file ("${exported.toast}"); a plain HTTP client fetching the same copies ${IN_FLIGHT} at a time ${seconds(plain)}: ratio ${out.exportRatio.toFixed(2)}× (goal ≤ 3×); load ${load()}`,
      );
      await atRest(web);
      const after = memory(web);
      out.memory = after.pss;
      console.log(`${tag}   web process at rest after Export All: ${mib(after)}, ${(after.pss - out.memoryBefore).toFixed(0)} MiB more than before it (goal ≤ ${MEMORY_GOAL_MIB(n)} MiB)`);
      await sleep(60_000);
      console.log(`${tag}   a minute later: ${mib(memory(web))}; load ${load()}`);
      await app.closeWindow();
    } finally {
      await app.close();
    }
    if (withFirstClicks) {
      const clicks = [];
      for (let i = 0; i < FIRST_CLICKS; i++) clicks.push(await firstClick(binary, answers, home, n, compositing));
      out.panel = median(clicks.map((c) => c.panel));
      out.drawing = median(clicks.map((c) => c.drawing));
      const next = clicks.map((c) => c.next).filter((v) => v !== null);
      out.next = next.length ? median(next) : null;
      console.log(
        `${tag}   first click of a fresh start (${FIRST_CLICKS} starts, median): sidebar ${out.panel.toFixed(0)} ms (goal ≤ 300 ms), drawing ${out.drawing.toFixed(0)} ms after the press;` +
          ` the next drawings (Mod+Down) ${out.next === null ? "-" : out.next.toFixed(0) + " ms"}: first / next ${out.next ? (out.drawing / out.next).toFixed(2) + "×" : "-"} (goal ≤ 1.5×)` +
          ` (each: ${clicks.map((c) => `${c.panel.toFixed(0)}/${c.drawing.toFixed(0)}/${c.next === null ? "-" : c.next.toFixed(0)}`).join(", ")}); load ${load()}`,
      );
    }
  } finally {
    rmSync(set.dir, { recursive: true, force: true });
  }
  return out;
}

async function measure(label, binary, standin, compositing) {
  const sets = [];
  if (FILES > 0) sets.push(await runSet(FILES, label, binary, standin, compositing, true));
  for (const big of BIGS) {
    const s = await runSet(big, label, binary, standin, compositing, false);
    const first = sets[0];
    if (first && first.n !== s.n) {
      console.log(
        `[${label}] ${big} against ${first.n}: cost per file, Rename All ${(s.renamePerFile / first.renamePerFile).toFixed(2)}×, Export All ${(s.exportPerFile / first.exportPerFile).toFixed(2)}× (goal ≤ 1×)`,
      );
    }
    sets.push(s);
  }
  return sets;
}

const builds = [["this build", process.env.AMBREL_HOST_BINARY]];
if (process.env.AMBREL_REFERENCE_BINARY) builds.push(["reference", process.env.AMBREL_REFERENCE_BINARY]);
// Copies are downloaded by the web view, which does not trust the stand-in's storage certificate.
const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
try {
  const results = [];
  for (const mode of compositingModes()) {
    for (const [build, binary] of builds) results.push({ mode: mode.name, build, sets: await measure(`${build}, ${mode.name}`, binary, standin, mode.compositing) });
  }
  const keys = ["ratio", "renamePerFile", "exportPerFile", "exportRatio", "memory", "panel", "drawing"];
  const compare = (a, b, what) => {
    for (const [i, s] of a.sets.entries()) {
      const t = b.sets[i];
      if (!t) continue;
      const r = keys.filter((k) => s[k] != null && t[k] != null).map((k) => `${k} ${(s[k] / t[k]).toFixed(2)}`);
      console.log(`${what}, ${s.n} files: ${r.join(", ")}`);
    }
  };
  for (const mode of compositingModes()) {
    const [a, b] = ["this build", "reference"].map((build) => results.find((r) => r.mode === mode.name && r.build === build));
    if (a && b) compare(a, b, `this build / reference, ${mode.name}`);
  }
  const [on, off] = ["compositing on", "compositing off"].map((mode) => results.find((r) => r.mode === mode && r.build === "this build"));
  if (on && off) compare(on, off, "this build, compositing on / off");
} finally {
  await standin.close();
}
