// What the cards' shadow costs a repaint in the desktop host (test build, with the
// stand-in): the workspace with files listed, frames that repaint the whole window
// (a transparent overlay over it changes each frame) and frames that repaint one
// table row. Each is timed as the median interval between animation frames, with
// the cards as built (shadow 16 from the prepared image), with shadow 16 blurred as
// a box shadow, and with no shadow at all; the ratios compare them.
// Run through scripts/bench-repaint.sh (it provides the display); the compositing
// mode comes from WEBKIT_DISABLE_COMPOSITING_MODE ("1" off, "0" on).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startStandin } from "../tools/standin/server.mjs";
import { buildPdf, sheetPage } from "../tools/standin/fixtures/make-pdf.mjs";
import { startDesktop, waitFor } from "../e2e/lib/desktop.mjs";
import { pointAtStandin } from "../e2e/lib/road.mjs";
import { desktopUi } from "../e2e/lib/ui.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const FILES = 12;
const FRAMES = Number(process.env.BENCH_FRAMES ?? 60);
const compositing = process.env.WEBKIT_DISABLE_COMPOSITING_MODE === "0" ? "on" : "off";

// Sets the cards' shadow: "prepared" (as built), "blurred" (shadow 16 as a box shadow) or "none".
const SHADOW = `
  const mode = arguments[0];
  const cards = [...document.querySelectorAll("div")].filter((d) => d.dataset.benchCard !== undefined || getComputedStyle(d).borderImageSource.startsWith('url("data:image/png'));
  for (const el of cards) {
    el.dataset.benchCard = "";
    el.style.borderImageSource = mode === "prepared" ? "" : "none";
    el.style.boxShadow = mode === "blurred" ? getComputedStyle(el).getPropertyValue("--shadow16") : mode === "none" ? "none" : "";
  }
  return cards.length;
`;

// Median and p90 of animation-frame intervals while each frame repaints `what`.
const FRAME_WORK = `
  const [what, frames] = arguments;
  const done = arguments[arguments.length - 1];
  let overlay = document.getElementById("bench-overlay");
  if (!overlay) {
    overlay = document.createElement("div");
    overlay.id = "bench-overlay";
    overlay.style.cssText = "position:fixed;inset:0;pointer-events:none;z-index:2147483646";
    document.body.appendChild(overlay);
  }
  const row = document.querySelector("[data-file-table] [data-row-id]");
  const times = [];
  let last = 0, i = 0;
  const tick = (t) => {
    if (last) times.push(t - last);
    last = t;
    i++;
    if (what === "window") overlay.style.backgroundColor = i % 2 ? "rgba(0,0,0,0.004)" : "rgba(0,0,0,0)";
    else row.style.backgroundColor = i % 2 ? "rgb(250,250,250)" : "rgb(252,252,252)";
    if (times.length < frames) requestAnimationFrame(tick);
    else {
      overlay.style.backgroundColor = "";
      row.style.backgroundColor = "";
      times.sort((a, b) => a - b);
      done({ median: times[Math.floor(times.length / 2)], p90: times[Math.floor(times.length * 0.9)] });
    }
  };
  requestAnimationFrame(tick);
`;

function drawings() {
  const dir = mkdtempSync(join(tmpdir(), "ambrel-bench-repaint-"));
  return Array.from({ length: FILES }, (_, i) => {
    const path = join(dir, `sheet-${101 + i}.pdf`);
    writeFileSync(path, buildPdf({ pages: [sheetPage({ sheetNumber: `A-${101 + i}`, sheetTitle: `PLAN ${101 + i}` })] }));
    return path;
  });
}

const completed = (dbFile) => {
  try {
    return Number(execFileSync("sqlite3", [dbFile, "SELECT count(*) FROM session_files WHERE status = 'completed'"], { encoding: "utf8" }).trim());
  } catch {
    return 0;
  }
};

const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs") });
const paths = drawings();
const answers = join(mkdtempSync(join(tmpdir(), "ambrel-bench-answers-")), "answers.json");
writeFileSync(answers, JSON.stringify({ open: paths }));
const app = await startDesktop({ env: { AMBREL_TEST_DIALOG_ANSWERS: answers, WEBKIT_DISABLE_COMPOSITING_MODE: process.env.WEBKIT_DISABLE_COMPOSITING_MODE ?? "1" } });
try {
  const ui = desktopUi(app);
  await pointAtStandin(ui, standin.apiBase);
  await ui.waitForText("Let's get started!");
  await ui.click({ name: "Add Files", role: "button" });
  await waitFor(() => completed(join(app.configDir, "ambrel.db")) === FILES, { timeoutMs: 180_000, what: `${FILES} completed files` });
  await ui.evaluate("document.activeElement && document.activeElement.blur();");
  await ui.press("ArrowDown");
  await waitFor(() => ui.evaluate(`return document.querySelector('[data-page-area][data-shown="true"]') !== null;`), { timeoutMs: 30_000, what: "the first drawing" });
  const cards = await ui.evaluate(SHADOW, ["prepared"]);
  const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  console.log(`compositing ${compositing}; ${cards} cards; ${FRAMES} frames each; load average ${load}`);
  const results = {};
  // Interleaved rounds, so that a change of the machine's load hits every kind alike.
  for (let round = 0; round < 3; round++) {
    for (const mode of ["prepared", "blurred", "none"]) {
      await ui.evaluate(SHADOW, [mode]);
      for (const what of ["window", "row"]) {
        const r = await app.executeAsync(FRAME_WORK, [what, FRAMES]);
        (results[`${what} ${mode}`] ??= []).push(r.median);
      }
    }
  }
  const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  for (const what of ["window", "row"]) {
    const [p, b, n] = ["prepared", "blurred", "none"].map((m) => med(results[`${what} ${m}`]));
    console.log(
      `${what === "window" ? "whole-window repaint" : "one-row repaint"}: frame ${p.toFixed(1)} ms with the prepared shadow, ` +
        `${b.toFixed(1)} ms blurred, ${n.toFixed(1)} ms without shadow; prepared / blurred ${(p / b).toFixed(2)}, prepared / none ${(p / n).toFixed(2)}`,
    );
  }
} finally {
  await app.close();
  await standin.close();
}
