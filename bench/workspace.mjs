// Workspace figures in the test build of the desktop host, with the stand-in:
//  - which code the empty workspace loaded by its first paint (pdf.js and the
//    dialogs should load only when first needed);
//  - the review loop: Mod+Enter until the next file's drawing is on the canvas.
// Run through scripts/bench-workspace.sh (it provides the display).
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startStandin } from "../tools/standin/server.mjs";
import { buildPdf, sheetPage } from "../tools/standin/fixtures/make-pdf.mjs";
import { startDesktop, waitFor } from "../e2e/lib/desktop.mjs";
import { pointAtStandin } from "../e2e/lib/road.mjs";
import { desktopUi } from "../e2e/lib/ui.mjs";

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

const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs") });
const paths = drawings();
const answers = join(mkdtempSync(join(tmpdir(), "ambrel-bench-answers-")), "answers.json");
writeFileSync(answers, JSON.stringify({ open: paths }));
const app = await startDesktop({ env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
try {
  const ui = desktopUi(app);
  await pointAtStandin(ui, standin.apiBase);
  await ui.waitForText("Let's get started!");
  await new Promise((r) => setTimeout(r, 500));
  const start = await ui.evaluate(`
    const fcp = performance.getEntriesByType("paint").find((p) => p.name === "first-contentful-paint");
    const scripts = performance.getEntriesByType("resource").map((r) => ({ name: r.name.replace(/^.*\\/assets\\//, ""), at: r.startTime }));
    return { fcp: fcp ? fcp.startTime : null, scripts, pdfjs: globalThis.pdfjsWorker !== undefined };
  `);
  const lazy = (n) => /pdf|Dialog|PdfViewer/i.test(n);
  const early = start.scripts.filter((s) => lazy(s.name));
  console.log(`first contentful paint of the empty workspace: ${start.fcp === null ? "n/a" : start.fcp.toFixed(0) + " ms"}`);
  console.log(`resources loaded by then: ${start.scripts.map((s) => s.name).join(", ") || "(none reported)"}`);
  console.log(`pdf.js or dialog code loaded at the empty workspace: ${early.length === 0 ? "none" : early.map((s) => s.name).join(", ")}`);
  console.log(`pdf.js worker set up at the empty workspace: ${start.pdfjs ? "yes" : "no"}`);

  await ui.click({ name: "Add Files", role: "button" });
  const dbFile = join(app.configDir, "ambrel.db");
  await waitFor(() => completed(dbFile) === FILES, { timeoutMs: 180_000, what: `${FILES} completed files` });
  const later = await ui.evaluate(`return performance.getEntriesByType("resource").map((r) => r.name.replace(/^.*\\/assets\\//, "")).filter((n) => /pdf|Dialog|PdfViewer/i.test(n));`);
  console.log(`loaded once files are listed: ${later.join(", ") || "none"}`);

  console.log(`pdf.js worker set up once files are listed: ${(await ui.evaluate("return globalThis.pdfjsWorker !== undefined")) ? "yes" : "no"}`);
  await ui.evaluate("document.activeElement && document.activeElement.blur();");
  await ui.press("ArrowDown");
  await waitFor(() => ui.evaluate("return globalThis.pdfjsWorker !== undefined"), { timeoutMs: 30_000, what: "pdf.js" }).catch(() => undefined);
  console.log(`pdf.js worker set up once a file is viewed: ${(await ui.evaluate("return globalThis.pdfjsWorker !== undefined")) ? "yes" : "no"}`);
  const hasCanvas = await waitFor(() => ui.evaluate(`${CANVAS_STATE}`).then((s) => s.inked > 50), { timeoutMs: 30_000, what: "the first drawing" }).catch(() => false);
  if (!hasCanvas) {
    console.log("review loop: n/a (the viewer draws no canvas in this build)");
  } else {
    await ui.evaluate(`window.addEventListener("keydown", (e) => { if (e.key === "Enter") window.__benchKeyAt = performance.now(); }, true);`);
    const times = [];
    for (let i = 0; i < FILES - 1; i++) {
      const before = await ui.evaluate(CANVAS_STATE);
      await ui.press("Mod+Enter");
      const ms = await app.executeAsync(
        `const done = arguments[arguments.length - 1]; const before = arguments[0];
         const state = () => { ${CANVAS_STATE} };
         const tick = () => {
           const s = state();
           if (window.__benchKeyAt !== undefined && s.inked > 50 && s.sig !== before) done(performance.now() - window.__benchKeyAt);
           else requestAnimationFrame(tick);
         };
         tick();`,
        [before.sig],
      );
      times.push(ms);
      await ui.evaluate("window.__benchKeyAt = undefined;");
    }
    console.log(`review loop, Mod+Enter to the next drawing on screen (${times.length} moves): median ${quantile(times, 0.5).toFixed(0)} ms, p90 ${quantile(times, 0.9).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms (goal < 300 ms)`);
  }
} finally {
  await app.close();
  await standin.close();
}
