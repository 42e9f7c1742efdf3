// Workspace figures in the test build of the desktop host, with the stand-in:
//  - which code the empty workspace has loaded once it is on screen: the page's
//    module scripts and the modules preloaded for dynamic imports (the web view
//    keeps no resource timing for the app's own scheme), with their sizes in
//    dist/ for this build; pdf.js, the table, the dialogs, the runs and the
//    Data Rules' pattern engine should load only when first needed;
//  - the review loop: Mod+Enter until the next file's drawing is on the canvas
//    (drawn) and until it has faded in (settled), with the moments between:
//    the viewer names the file, its bytes are fetched, the page is shown.
//    With AMBREL_REFERENCE_BINARY set, the same loop runs in that build too and
//    the figures are printed side by side.
// Each figure is taken with WebKit's compositing on (as users run the app) and
// off beside it (bench/compositing.mjs; AMBREL_BENCH_COMPOSITING picks one).
// BENCH_BUSY_LOOPS=N loads the machine with N busy loops for the whole run (the
// run starts once the load average has risen to N), as e2e-under-load.sh does.
// Run through scripts/bench-workspace.sh (it provides the display).
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startStandin } from "../tools/standin/server.mjs";
import { buildPdf, sheetPage } from "../tools/standin/fixtures/make-pdf.mjs";
import { startDesktop, waitFor } from "../e2e/lib/desktop.mjs";
import { pointAtStandin } from "../e2e/lib/road.mjs";
import { desktopUi } from "../e2e/lib/ui.mjs";
import { busyLoops } from "../e2e/lib/busyLoops.mjs";
import { compositingModes } from "./compositing.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const FILES = Number(process.env.BENCH_FILES ?? 12);

// A small signature of what the viewer's canvases show, and whether anything is drawn.
const CANVAS_STATE = `
  const card = document.querySelector("[data-viewer-card]");
  const canvases = card ? [...card.querySelectorAll("canvas")].filter((c) => c.width > 0 && c.height > 0) : [];
  if (canvases.length === 0) return { sig: "", inked: 0 };
  const probe = document.createElement("canvas");
  probe.width = 256; probe.height = 256;
  const ctx = probe.getContext("2d", { willReadFrequently: true });
  ctx.fillStyle = "#fff"; ctx.fillRect(0, 0, 256, 256);
  for (const c of canvases) ctx.drawImage(c, 0, 0, 256, 256);
  const px = ctx.getImageData(0, 0, 256, 256).data;
  let h = 2166136261, inked = 0;
  for (let i = 0; i < px.length; i += 4) {
    const v = (px[i] + px[i + 1] + px[i + 2]) / 3 | 0;
    if (v < 200) inked++;
    h = Math.imul(h ^ (v >> 4), 16777619);
  }
  return { sig: String(h >>> 0), inked };
`;

function drawings() {
  const dir = mkdtempSync(join(tmpdir(), "ambrel-bench-ws-"));
  return Array.from({ length: FILES }, (_, i) => {
    const n = String(101 + i);
    const page = sheetPage({ sheetNumber: `A-${n}`, sheetTitle: `PLAN ${n}` });
    // A large mark in the middle makes each sheet look different at any size.
    page.lines.push({ text: n, x: 380, y: 300, size: 260 });
    const path = join(dir, `sheet-${n}.pdf`);
    writeFileSync(path, buildPdf({ pages: [page] }));
    return path;
  });
}

function completed(dbFile) {
  try {
    return Number(execFileSync("sqlite3", [dbFile, "SELECT count(*) FROM session_files WHERE status = 'completed'"], { encoding: "utf8" }).trim());
  } catch {
    return 0;
  }
}

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};


// Marks the moments of one move in the page: the key, the viewer naming the new
// file, the fetch of its bytes, the page shown (fading in) and faded in.
const INSTRUMENT = `
  if (window.__loop) return true;
  const loop = (window.__loop = { marks: {}, expect: null });
  const mark = (name) => { if (loop.expect !== null && loop.marks[name] === undefined) loop.marks[name] = performance.now(); };
  window.addEventListener("keydown", (e) => { if (e.key === "Enter") { loop.marks = { key: performance.now() }; loop.hidden = false; } }, true);
  const fetchImpl = window.fetch;
  window.fetch = function (input, init) {
    const url = String(input && input.url ? input.url : input);
    // The viewed file's own bytes (the next file's, made ready afterwards, do not count).
    const local = !/^https?:/.test(url) && loop.expect !== null && url.includes(loop.expect);
    if (local) mark("fetch");
    const answer = fetchImpl.call(this, input, init);
    if (local) answer.then(() => mark("answer"), () => undefined);
    return answer;
  };
  new MutationObserver(() => {
    if (loop.expect === null) return;
    const title = document.querySelector('[data-viewer-card] [aria-label="Viewer toolbar"]');
    if (title && title.textContent.includes(loop.expect)) mark("named");
    // The outgoing drawing is hidden first; "shown" is the new one fading in.
    const area = document.querySelector("[data-page-area]");
    if (area && area.dataset.shown === "false") loop.hidden = true;
    if (area && area.dataset.shown === "true" && loop.hidden) mark("shown");
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["data-shown"] });
  document.addEventListener("transitionend", (e) => {
    if (loop.marks.shown !== undefined && e.target instanceof Element && e.target.matches("[data-page-area]") && e.propertyName === "opacity") mark("settled");
  }, true);
  return true;
`;

async function reviewLoop(binary, label, compositing) {
  const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs") });
  const paths = drawings();
  const answers = join(mkdtempSync(join(tmpdir(), "ambrel-bench-answers-")), "answers.json");
  writeFileSync(answers, JSON.stringify({ open: paths }));
  const app = await startDesktop({ binary, compositing, env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
  try {
    const ui = desktopUi(app);
    await pointAtStandin(ui, standin.apiBase);
    await ui.waitForText("Let's get started!");
    await new Promise((r) => setTimeout(r, 500));
    const start = await ui.evaluate(`
      const fcp = performance.getEntriesByType("paint").find((p) => p.name === "first-contentful-paint");
      const asset = (url) => url.replace(/^.*\\/assets\\//, "");
      const scripts = [...document.querySelectorAll("script[src]")].map((e) => asset(e.src));
      const preloaded = [...document.querySelectorAll('link[rel="modulepreload"]')].map((e) => asset(e.href));
      return { fcp: fcp ? fcp.startTime : null, scripts, preloaded, pdfjs: globalThis.pdfjsWorker !== undefined };
    `);
    const lazy = (n) => /pdf|Dialog|PdfViewer|FileTable|ReviewPanel|DataRulesPanel|fileRuns|patternEngine|re2js/i.test(n);
    const loaded = [...start.scripts, ...start.preloaded];
    const early = loaded.filter(lazy);
    const sizes = loaded.map((n) => join(repo, "dist/assets", n)).filter((f) => existsSync(f)).map((f) => statSync(f).size);
    const kib = sizes.length === loaded.length ? ` (${(sizes.reduce((a, b) => a + b, 0) / 1024).toFixed(0)} KiB in dist/)` : "";
    console.log(`[${label}] first contentful paint of the empty workspace: ${start.fcp === null ? "n/a" : start.fcp.toFixed(0) + " ms"}`);
    console.log(`[${label}] code loaded by the empty workspace: ${start.scripts.length} module scripts, ${start.preloaded.length} preloaded modules${kib}: ${loaded.join(", ")}`);
    console.log(`[${label}] pdf.js, table, dialog, run or pattern-engine code loaded at the empty workspace: ${early.length === 0 ? "none" : early.join(", ")}`);
    console.log(`[${label}] pdf.js worker set up at the empty workspace: ${start.pdfjs ? "yes" : "no"}`);

    await ui.click({ name: "Add Files", role: "button" });
    const dbFile = join(app.configDir, "ambrel.db");
    await waitFor(() => completed(dbFile) === FILES, { timeoutMs: 180_000, what: `${FILES} completed files` });
    await ui.evaluate("document.activeElement && document.activeElement.blur();");
    await ui.press("ArrowDown");
    const hasCanvas = await waitFor(() => ui.evaluate(`${CANVAS_STATE}`).then((s) => s.inked > 50), { timeoutMs: 30_000, what: "the first drawing" }).catch(() => false);
    if (!hasCanvas) {
      console.log(`[${label}] review loop: n/a (the viewer draws no canvas in this build)`);
      return null;
    }
    await ui.evaluate(INSTRUMENT);
    const moves = [];
    for (let i = 0; i < FILES - 1; i++) {
      // Let the user look at the current drawing for a moment, as a reviewer does.
      await new Promise((r) => setTimeout(r, 400));
      const before = await ui.evaluate(CANVAS_STATE);
      const next = `sheet-${101 + i + 1}.pdf`;
      await ui.evaluate("window.__loop.expect = arguments[0]; window.__loop.marks = {};", [next]);
      await ui.press("Mod+Enter");
      const drawn = await app.executeAsync(
        `const done = arguments[arguments.length - 1]; const before = arguments[0];
         const state = () => { ${CANVAS_STATE} };
         const tick = () => {
           const s = state();
           const key = window.__loop.marks.key;
           if (key !== undefined && s.inked > 50 && s.sig !== before) done(performance.now() - key);
           else requestAnimationFrame(tick);
         };
         tick();`,
        [before.sig],
      );
      const marks = await waitFor(
        () => ui.evaluate("const m = window.__loop.marks; return m.settled !== undefined ? m : null;"),
        { timeoutMs: 10_000, intervalMs: 20, what: "the drawing to fade in" },
      ).catch(() => ui.evaluate("return window.__loop.marks;"));
      const at = (name) => (marks[name] === undefined ? null : marks[name] - marks.key);
      moves.push({ drawn, named: at("named"), fetch: at("fetch"), answer: at("answer"), shown: at("shown"), settled: at("settled") });
      await ui.evaluate("window.__loop.expect = null;");
    }
    return moves;
  } finally {
    await app.close();
    await standin.close();
  }
}

const median = (xs) => (xs.length === 0 ? null : quantile(xs, 0.5));
function summary(moves) {
  const of = (k) => moves.map((m) => m[k]).filter((v) => v !== null && v !== undefined);
  const fetchedEarly = moves.filter((m) => m.fetch === null).length;
  return {
    drawn: median(of("drawn")),
    drawnP90: quantile(of("drawn"), 0.9),
    settled: median(of("settled")),
    settledP90: of("settled").length ? quantile(of("settled"), 0.9) : null,
    named: median(of("named")),
    fetch: median(of("fetch")),
    answer: median(of("answer")),
    shown: median(of("shown")),
    fetchedEarly,
    moves: moves.length,
  };
}
const ms = (v) => (v === null || v === undefined ? "   -  " : `${v.toFixed(0).padStart(4)} ms`);
function report(label, s) {
  console.log(`[${label}] review loop, Mod+Enter to the next drawing (${s.moves} moves, medians):`);
  console.log(`[${label}]   drawn ${ms(s.drawn)} (p90 ${ms(s.drawnP90)}, goal ≤ 250 ms: ${(s.drawn / 250).toFixed(2)}× the goal)`);
  console.log(`[${label}]   settled ${ms(s.settled)} (p90 ${ms(s.settledP90)}, goal ≤ 400 ms: ${s.settled === null ? "-" : (s.settled / 400).toFixed(2) + "×"} the goal)`);
  console.log(`[${label}]   where the time goes: viewer names the file ${ms(s.named)}; bytes fetched from ${ms(s.fetch)}, answered ${ms(s.answer)}` +
    `${s.fetchedEarly ? ` (${s.fetchedEarly} of ${s.moves} read before the key)` : ""}; drawn ${ms(s.drawn)}; shown ${ms(s.shown)}; faded in ${ms(s.settled)}` +
    ` (the settle is 150 ms, the fade 140 ms)`);
}

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const builds = [["this build", process.env.AMBREL_HOST_BINARY]];
if (process.env.AMBREL_REFERENCE_BINARY) builds.push(["reference", process.env.AMBREL_REFERENCE_BINARY]);
const BUSY_LOOPS = Number(process.env.BENCH_BUSY_LOOPS ?? 0);
const busy = BUSY_LOOPS > 0 ? busyLoops(BUSY_LOOPS) : null;
process.on("exit", () => busy?.stop());
if (busy) {
  const oneMinute = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);
  const risen = await waitFor(() => oneMinute() >= BUSY_LOOPS, { timeoutMs: 180_000, intervalMs: 1000, what: "the load" }).then(() => true, () => false);
  console.log(`${BUSY_LOOPS} busy loops running; load average ${load()}${risen ? "" : ` (still under ${BUSY_LOOPS} after 3 minutes)`}`);
}
const results = [];
for (const mode of compositingModes()) {
  for (const [build, binary] of builds) {
    const label = `${build}, ${mode.name}`;
    console.log(`[${label}] load average before: ${load()}`);
    const moves = await reviewLoop(binary, label, mode.compositing);
    if (moves) {
      const s = summary(moves);
      report(label, s);
      console.log(`[${label}] load average after: ${load()}`);
      results.push({ mode: mode.name, build, s });
    }
  }
}
for (const mode of compositingModes()) {
  const [a, b] = ["this build", "reference"].map((build) => results.find((r) => r.mode === mode.name && r.build === build)?.s);
  if (a && b) console.log(`this build / reference, ${mode.name}: drawn ${(a.drawn / b.drawn).toFixed(2)}, settled ${a.settled && b.settled ? (a.settled / b.settled).toFixed(2) : "-"}`);
}
const [on, off] = ["compositing on", "compositing off"].map((mode) => results.find((r) => r.mode === mode && r.build === "this build")?.s);
if (on && off) console.log(`this build, compositing on / off: drawn ${(on.drawn / off.drawn).toFixed(2)}, settled ${on.settled && off.settled ? (on.settled / off.settled).toFixed(2) : "-"}`);
busy?.stop();
