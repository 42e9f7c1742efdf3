// A big set of drawings through the test build of the desktop host and the
// stand-in, beside the stand-in's own time for the same files in the same run:
//  - all values in: from Add Files until every file's values are in the
//    session database, against the stand-in reading the same files through its
//    own client (6 in flight, each polled every 50 ms); the ratio (goal ≤ 2×);
//    the web process's CPU per file;
//  - Rename All and Export All of the set, each from the click to its toast
//    (goal ≤ 3 s);
//  - the first click on a row of a fresh start: when the review sidebar shows
//    and when the drawing shows (goal: the sidebar within 300 ms of the click);
//  - a bigger set (default 1,000 files): the same times, then the web process's
//    memory once it is at rest (goal ≤ 400 MiB).
// With AMBREL_REFERENCE_BINARY set, every figure is also taken with that build,
// in the same run. Run through scripts/bench-bigset.sh (it provides the display).
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startStandin } from "../tools/standin/server.mjs";
import { apiCall, uploadPdf } from "../tools/standin/client.mjs";
import { descendantPids, startDesktop, waitFor } from "../e2e/lib/desktop.mjs";
import { copyDrawings, pointAtStandin, rowCount } from "../e2e/lib/road.mjs";
import { desktopUi } from "../e2e/lib/ui.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const count = (text, fallback) => Number(String(text ?? fallback).replace(/[,_]/g, ""));
const FILES = count(process.argv[2], 100);
const BIG = count(process.argv[3], 1000);
const FIRST_CLICKS = 3;
const IN_FLIGHT = 6;

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The stand-in reading `paths` through its own client, IN_FLIGHT at once, each polled every 50 ms until final. */
async function standinOwnTime(standin, paths) {
  const queue = [...paths];
  const t0 = performance.now();
  const lane = async () => {
    for (let path = queue.shift(); path !== undefined; path = queue.shift()) {
      const id = await uploadPdf(standin, path.split("/").pop(), readFileSync(path), { read: false });
      for (;;) {
        const item = (await apiCall(standin.apiBase, "POST", "/documents/status", { ids: [id] })).json.data[0];
        if (item.status === "failed" || (item.status === "completed" && item.extraction_method)) break;
        await sleep(50);
      }
    }
  };
  await Promise.all(Array.from({ length: IN_FLIGHT }, lane));
  const ms = performance.now() - t0;
  standin.reset();
  return ms;
}

function sql(dbFile, query) {
  try {
    return execFileSync("sqlite3", [dbFile, query], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
}

const valuesIn = (dbFile) => Number(sql(dbFile, "SELECT count(*) FROM session_files WHERE extraction_method IS NOT NULL") || 0);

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
  return { pss: kib("Pss") / 1024, rss: kib("Rss") / 1024 };
}

/** Waits until the process has used less than 3 % of a core over two seconds in a row. */
async function atRest(pid) {
  for (let i = 0; i < 60; i++) {
    const before = cpuMs(pid);
    await sleep(2000);
    if (cpuMs(pid) - before < 60) return;
  }
}

async function openApp(binary, answers, home) {
  const app = await startDesktop({ binary, home, env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
  return { app, ui: desktopUi(app) };
}

/** Add Files of a whole set until every value is in the database: {ms, cpuPerFile}. */
async function intake(app, ui, total) {
  const dbFile = join(app.configDir, "ambrel.db");
  const web = webProcess(app);
  const cpu0 = cpuMs(web);
  const t0 = performance.now();
  await ui.click({ name: "Add Files", role: "button" });
  await waitFor(() => valuesIn(dbFile) === total, { timeoutMs: 900_000, intervalMs: 100, what: `${total} files with their values` });
  const ms = performance.now() - t0;
  return { ms, cpuPerFile: (cpuMs(web) - cpu0) / total };
}

/** Clicks a toolbar run and waits for its toast: ms, and the toast's title. */
async function timedRun(ui, button, toast) {
  const t0 = performance.now();
  await ui.click({ name: button, role: "button" });
  const text = await ui.waitForText(toast, { timeoutMs: 600_000 });
  return { ms: performance.now() - t0, toast: toast.exec(text)[0] };
}

// Marks, in the page, the press on a row and when the sidebar's fields and the drawing are on screen.
const MARK_FIRST_SHOW = `
  const marks = (window.__firstShow = { down: null, panel: null, drawing: null });
  document.addEventListener("pointerdown", () => { marks.down ??= performance.now(); }, true);
  const check = () => {
    if (marks.down === null) return;
    if (marks.panel === null && document.querySelector("[data-capture-panel] input")) marks.panel = performance.now();
    if (marks.drawing === null && document.querySelector('[data-page-area][data-shown="true"]')) marks.drawing = performance.now();
  };
  new MutationObserver(check).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-shown"] });
  return true;
`;

/** A fresh start of the same session, then a click on its first row: {panel, drawing} in ms after the press. */
async function firstClick(binary, answers, home, total) {
  const { app, ui } = await openApp(binary, answers, home);
  try {
    await waitFor(async () => (await rowCount(ui)) > 0, { timeoutMs: 60_000, what: "the rows of the session" });
    await ui.waitForText(`${total} ${total === 1 ? "file" : "files"}`, { timeoutMs: 60_000 });
    await ui.evaluate(MARK_FIRST_SHOW);
    await ui.clickElement(await ui.evaluate(`return document.querySelector("[data-file-table] [data-row-id]");`));
    const marks = await waitFor(
      () => ui.evaluate("const m = window.__firstShow; return m.panel !== null && m.drawing !== null ? m : null;"),
      { timeoutMs: 30_000, intervalMs: 20, what: "the sidebar and the drawing" },
    );
    return { panel: marks.panel - marks.down, drawing: marks.drawing - marks.down };
  } finally {
    await app.closeWindow().catch(() => app.close());
  }
}

async function measure(label, binary, standin) {
  const out = {};
  // ---- the set ----
  if (FILES > 0) {
    const set = copyDrawings(FILES);
    const answers = join(set.dir, "dialog-answers.json");
    const exportFolder = join(set.dir, "Export");
    mkdirSync(exportFolder);
    console.log(`[${label}] ${FILES} drawings, load average before: ${load()}`);
    const own = await standinOwnTime(standin, set.paths);
    writeFileSync(answers, JSON.stringify({ open: set.paths }));
    const { app, ui } = await openApp(binary, answers);
    const home = app.home;
    try {
      await pointAtStandin(ui, standin.apiBase);
      await ui.waitForText("Let's get started!");
      const { ms, cpuPerFile } = await intake(app, ui, FILES);
      out.ratio = ms / own;
      console.log(`[${label}]   all values in: ${seconds(ms)}; the stand-in's own time ${seconds(own)}; ratio ${out.ratio.toFixed(2)}× (goal ≤ 2×); web process CPU ${cpuPerFile.toFixed(0)} ms a file; load ${load()}`);
      await ui.evaluate("document.activeElement && document.activeElement.blur();");
      await ui.press("Mod+a");
      const renamed = await timedRun(ui, "Rename All", /\d+ renamed[^\n]*/);
      out.rename = renamed.ms;
      console.log(`[${label}]   Rename All: ${seconds(renamed.ms)} ("${renamed.toast}", goal ≤ 3 s); load ${load()}`);
      writeFileSync(answers, JSON.stringify({ open: exportFolder }));
      const exported = await timedRun(ui, "Export All", /Exported \d+ files?|Exported \d+, \d+ failed|Copies already up to date/);
      out.export = exported.ms;
      console.log(`[${label}]   Export All: ${seconds(exported.ms)} ("${exported.toast}", goal ≤ 3 s); load ${load()}`);
      await app.closeWindow();
    } finally {
      await app.close();
    }
    const clicks = [];
    for (let i = 0; i < FIRST_CLICKS; i++) clicks.push(await firstClick(binary, answers, home, FILES));
    rmSync(set.dir, { recursive: true, force: true });
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    out.panel = median(clicks.map((c) => c.panel));
    console.log(
      `[${label}]   first click of a fresh start (${FIRST_CLICKS} starts, median): sidebar ${out.panel.toFixed(0)} ms, drawing ${median(clicks.map((c) => c.drawing)).toFixed(0)} ms after the press` +
        ` (each: ${clicks.map((c) => `${c.panel.toFixed(0)}/${c.drawing.toFixed(0)}`).join(", ")}; goal: the sidebar ≤ 300 ms); load ${load()}`,
    );
  }

  // ---- the bigger set ----
  if (BIG > 0) {
    const big = copyDrawings(BIG);
    const bigAnswers = join(big.dir, "dialog-answers.json");
    writeFileSync(bigAnswers, JSON.stringify({ open: big.paths }));
    console.log(`[${label}] ${BIG} drawings, load average before: ${load()}`);
    const bigOwn = await standinOwnTime(standin, big.paths);
    const { app, ui } = await openApp(binary, bigAnswers);
    try {
      await pointAtStandin(ui, standin.apiBase);
      await ui.waitForText("Let's get started!");
      const { ms, cpuPerFile } = await intake(app, ui, BIG);
      const web = webProcess(app);
      await atRest(web);
      const mem = memory(web);
      out.memory = mem.pss;
      console.log(`[${label}]   all values in: ${seconds(ms)}; the stand-in's own time ${seconds(bigOwn)}; ratio ${(ms / bigOwn).toFixed(2)}×; web process CPU ${cpuPerFile.toFixed(0)} ms a file; load ${load()}`);
      console.log(`[${label}]   web process at rest: PSS ${mem.pss.toFixed(0)} MiB, RSS ${mem.rss.toFixed(0)} MiB (goal ≤ 400 MiB)`);
    } finally {
      await app.closeWindow().catch(() => app.close());
      rmSync(big.dir, { recursive: true, force: true });
    }
  }
  return out;
}

const runs = [["this build", process.env.AMBREL_HOST_BINARY]];
if (process.env.AMBREL_REFERENCE_BINARY) runs.push(["reference", process.env.AMBREL_REFERENCE_BINARY]);
// Copies are downloaded by the web view, which does not trust the stand-in's storage certificate.
const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
try {
  const results = [];
  for (const [label, binary] of runs) results.push(await measure(label, binary, standin));
  if (results.length === 2) {
    const [a, b] = results;
    const r = (k) => (a[k] !== undefined && b[k] !== undefined ? `${(a[k] / b[k]).toFixed(2)}` : "-");
    console.log(`this build / reference: values-in ratio ${r("ratio")}, rename ${r("rename")}, export ${r("export")}, first sidebar ${r("panel")}, memory ${r("memory")}`);
  }
} finally {
  await standin.close();
}
