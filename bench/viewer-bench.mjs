// Viewer benchmark: prints figures, asserts nothing.
//   render: A0 and ARCH E sheets rendered by the viewer at fit page and at 400 %
//           (time from the zoom to the canvas swap), next to pdftoppm drawing
//           the same page at the same pixel size, measured in the same run;
//   memory: after the 1st and the 100th document opened in turn;
//   fast run: 20 files stepped through faster than the switch delay: documents
//           opened and OCR requests sent.
// Usage: node bench/viewer-bench.mjs [browser|desktop|both] [REPS]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";

import { startStandin } from "../tools/standin/server.mjs";
import { uploadPdf } from "../tools/standin/client.mjs";
import { childPids } from "../e2e/lib/desktop.mjs";
import { call, settled, show, state, viewerDocument, waitState } from "../e2e/lib/viewerChecks.mjs";
import { FIXTURES_DIR, openBrowserViewer, openDesktopViewer } from "../e2e/lib/viewerDrivers.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const which = process.argv[2] ?? "both";
const reps = Number(process.argv[3] ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const SHEETS = [["A0", "a0-sheet.pdf"], ["ARCH E", "arch-e-sheet.pdf"]];

/** Runs a handle operation and answers the ms until the front canvas changes, with the canvas size. */
async function timedRender(v, op, times = 1) {
  return v.inPage(
    `const [op, times] = arguments;
     const canvases = [...document.querySelectorAll("[data-canvas]")];
     const before = canvases.find((c) => c.dataset.front === "true");
     const swapped = new Promise((resolve) => {
       const mo = new MutationObserver(() => {
         const now = canvases.find((c) => c.dataset.front === "true");
         if (now !== before) { mo.disconnect(); resolve(now); }
       });
       for (const c of canvases) mo.observe(c, { attributes: true, attributeFilter: ["data-front"] });
     });
     const h = window.__viewerHarness.handle();
     for (let i = 0; i < times - 1; i++) h[op]();
     const t0 = performance.now();
     h[op]();
     const front = await swapped;
     return { ms: performance.now() - t0, width: front.width, height: front.height };`,
    [op, times],
  );
}

const outDir = mkdtempSync(join(tmpdir(), "viewer-bench-"));

/** pdftoppm drawing page 1 at width × height pixels into a PPM file (the cheapest output it has). */
function pdftoppmMs(file, width, height) {
  const runs = [];
  for (let i = 0; i < reps; i++) {
    const t0 = performance.now();
    execFileSync("pdftoppm", ["-f", "1", "-l", "1", "-scale-to-x", String(width), "-scale-to-y", String(height), file, join(outDir, "page")]);
    runs.push(performance.now() - t0);
  }
  return median(runs);
}

async function renderFigures(v) {
  const rows = [];
  await v.inPage("window.__viewerHarness.setPinLowerRight(true); return true;");
  for (const [label, name] of SHEETS) {
    await show(v, await viewerDocument(v, name));
    await waitState(v, (s) => s.shown && s.text.includes(name), name);
    await settled(v);
    for (const [target, op, times] of [["fit", "fitPage", 1], ["400%", "zoomIn", 7]]) {
      const runs = [];
      let size;
      for (let i = 0; i < reps; i++) {
        // Start from the other zoom so every run renders.
        await call(v, target === "fit" ? "actualSize" : "fitPage");
        await settled(v);
        const r = await timedRender(v, op, times);
        runs.push(r.ms);
        size = r;
        await settled(v);
      }
      const viewerMs = median(runs);
      const popplerMs = pdftoppmMs(join(FIXTURES_DIR, name), size.width, size.height);
      rows.push({ sheet: label, zoom: target, pixels: `${size.width}x${size.height}`, viewerMs, popplerMs, ratio: viewerMs / popplerMs });
    }
  }
  return rows;
}

async function memoryFigure(v) {
  const names = ["arch-e-sheet.pdf", "a0-sheet.pdf", "multi-page-set.pdf", "rotate90-sheet.pdf", "image-scan.pdf"];
  const cdp = v.kind === "browser" ? await v.page.context().newCDPSession(v.page) : null;
  const measure = async () => {
    await new Promise((r) => setTimeout(r, 500));
    if (cdp) {
      await cdp.send("HeapProfiler.collectGarbage");
      const { metrics } = await cdp.send("Performance.getMetrics");
      const heap = metrics.find((m) => m.name === "JSHeapUsedSize").value;
      return `JS heap ${(heap / 1048576).toFixed(1)} MiB`;
    }
    const web = childPids(v.app.hostPid).concat(childPids(v.app.hostPid).flatMap((p) => childPids(p)));
    let kb = 0;
    for (const pid of web) {
      try {
        const status = readFileSync(`/proc/${pid}/status`, "utf8");
        if (/^Name:\s+WebKitWebProces/m.test(status)) kb += Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]);
      } catch {}
    }
    return `web process RSS ${(kb / 1024).toFixed(1)} MiB`;
  };
  if (cdp) await cdp.send("Performance.enable");
  const figures = [];
  for (let i = 1; i <= 100; i++) {
    const name = names[(i - 1) % names.length];
    await show(v, await viewerDocument(v, name));
    await waitState(v, (s) => s.shown && s.text.includes(name) && s.canvas && s.canvas.width > 0, `document ${i}`, 60000);
    if (i === 1 || i === 50 || i === 100) figures.push(`after ${i}: ${await measure()}`);
  }
  return figures;
}

async function fastRunFigure(v, standin) {
  const bytes = readFileSync(join(FIXTURES_DIR, "multi-page-set.pdf"));
  const ids = [];
  for (let i = 0; i < 20; i++) ids.push(await uploadPdf(standin, `run-${i}.pdf`, bytes));
  const docs = [];
  for (const id of ids) docs.push(await viewerDocument(v, "multi-page-set.pdf", { documentId: id, localPath: v.missingPath }));
  const from = standin.requests.length;
  await v.inPage(
    `for (const d of arguments[0]) { window.__viewerHarness.setDocument(d); await new Promise((r) => setTimeout(r, 30)); } return true;`,
    [docs],
  );
  await waitState(v, (s) => s.shown && s.text.includes("of 3"), "the last file");
  await new Promise((r) => setTimeout(r, 1000));
  const got = standin.requests.slice(from).filter((r) => r.method === "GET");
  const originals = got.filter((r) => /\/original\.pdf$/.test(r.path)).length;
  const documentGets = got.filter((r) => r.route?.startsWith("/documents/")).map((r) => r.route);
  // Each opened file asks once for its original's address and once for its OCR text.
  return { originals, ocrRequests: documentGets.length - originals, filesAsked: new Set(documentGets).size };
}

async function runFor(kind) {
  const standin = await startStandin({
    apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"),
    ...(kind === "browser" ? { storageScheme: "http", storageHost: "127.0.0.1" } : { downloadsVia: "api" }),
  });
  const open = kind === "browser" ? openBrowserViewer : openDesktopViewer;
  const v = await open({ apiBase: standin.apiBase, artifacts: `bench-${kind}` });
  try {
    const { innerWidth, innerHeight, dpr } = await v.inPage("return { innerWidth, innerHeight, dpr: devicePixelRatio };");
    console.log(`\n== ${kind} (window ${innerWidth}x${innerHeight}, device pixel ratio ${dpr})`);
    console.log("render (median of %d; goal: viewer within 1.5x pdftoppm at the same pixel size)", reps);
    for (const r of await renderFigures(v)) {
      console.log(`  ${r.sheet.padEnd(6)} ${r.zoom.padEnd(4)} ${r.pixels.padEnd(10)} viewer ${r.viewerMs.toFixed(0).padStart(5)} ms  pdftoppm ${r.popplerMs.toFixed(0).padStart(5)} ms  ratio ${r.ratio.toFixed(2)}${r.ratio <= 1.5 ? "" : "  (goal missed)"}`);
    }
    console.log("memory over 100 documents opened in turn");
    for (const f of await memoryFigure(v)) console.log(`  ${f}`);
    const fast = await fastRunFigure(v, standin);
    console.log(`fast run through 20 files: ${fast.originals} document opened, ${fast.ocrRequests} OCR request, ${fast.filesAsked} file asked for (goal: 1, 1, 1)`);
  } finally {
    await v.close();
    await standin.close();
  }
}

if (which === "browser" || which === "both") await runFor("browser");
if (which === "desktop" || which === "both") await runFor("desktop");
rmSync(outDir, { recursive: true, force: true });
