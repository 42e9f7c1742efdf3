// A sheet plotted with /Rotate 90 that reads upright, as structural sets come, in the
// desktop host: once the service has read it (and the rotation seed has run on its OCR
// angle), the viewer draws it as pdftoppm draws it, at its second view and after a
// restart too. Compared by aspect ratio and by a coarse grid of ink.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { startStandin } from "../tools/standin/server.mjs";
import { DRAWINGS, drawingPdf } from "../tools/standin/fixtures/drawings.mjs";
import { sheetPdf } from "../tools/standin/fixtures/make-pdf.mjs";
import { startDesktop, waitFor } from "./lib/desktop.mjs";
import { pointAtStandin, rowCount, rowTexts } from "./lib/road.mjs";
import { desktopUi } from "./lib/ui.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const GRID_WIDTH = 48;
const PLOTTED = DRAWINGS.find((d) => d.rotate === 90);

// The front canvas as a grid of ink (0 white .. 1 black), each cell the mean of its pixels,
// with the canvas's pixel size.
const CANVAS_GRID = `
  const [gridWidth, name] = arguments;
  const area = document.querySelector("[data-page-area]");
  const front = [...document.querySelectorAll("[data-canvas]")].find((c) => c.dataset.front === "true");
  if (!area || area.dataset.shown !== "true" || !front || !front.width || !document.body.innerText.includes(name)) return null;
  const [w, h] = [front.width, front.height];
  const gridHeight = Math.max(1, Math.round((gridWidth * h) / w));
  const data = front.getContext("2d").getImageData(0, 0, w, h).data;
  const sum = new Float64Array(gridWidth * gridHeight);
  const count = new Float64Array(gridWidth * gridHeight);
  for (let y = 0; y < h; y++) {
    const row = Math.min(gridHeight - 1, Math.floor((y * gridHeight) / h)) * gridWidth;
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      const cell = row + Math.min(gridWidth - 1, Math.floor((x * gridWidth) / w));
      // Transparent pixels are the white page.
      sum[cell] += data[i + 3] ? 1 - (data[i] + data[i + 1] + data[i + 2]) / 765 : 0;
      count[cell] += 1;
    }
  }
  return { width: w, height: h, gridHeight, ink: [...sum].map((v, i) => v / count[i]) };
`;

/** pdftoppm's drawing of the first page as the same grid of ink, and its aspect ratio. */
function referenceGrid(pdfPath, gridHeight) {
  const dir = mkdtempSync(join(tmpdir(), "ambrel-reference-"));
  execFileSync("pdftoppm", ["-f", "1", "-l", "1", "-r", "40", "-gray", "-singlefile", pdfPath, join(dir, "page")]);
  const bytes = readFileSync(join(dir, "page.pgm"));
  const header = bytes.subarray(0, 64).toString("latin1").match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  const [w, h] = [Number(header[1]), Number(header[2])];
  const pixels = bytes.subarray(header[0].length);
  const sum = new Array(GRID_WIDTH * gridHeight).fill(0);
  const count = new Array(GRID_WIDTH * gridHeight).fill(0);
  for (let y = 0; y < h; y++) {
    const row = Math.min(gridHeight - 1, Math.floor((y * gridHeight) / h)) * GRID_WIDTH;
    for (let x = 0; x < w; x++) {
      const cell = row + Math.min(GRID_WIDTH - 1, Math.floor((x * GRID_WIDTH) / w));
      sum[cell] += 1 - pixels[y * w + x] / 255;
      count[cell] += 1;
    }
  }
  return { aspect: w / h, ink: sum.map((v, i) => v / count[i]) };
}

function correlation(a, b) {
  const mean = (v) => v.reduce((s, x) => s + x, 0) / v.length;
  const [ma, mb] = [mean(a), mean(b)];
  let ab = 0, aa = 0, bb = 0;
  for (let i = 0; i < a.length; i++) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) ** 2;
    bb += (b[i] - mb) ** 2;
  }
  return ab / Math.sqrt(aa * bb);
}

/** Waits for the viewer to show `name` and hold still; answers its grid. */
async function settledGrid(ui, name) {
  let last = null;
  return waitFor(async () => {
    const grid = await ui.evaluate(CANVAS_GRID, [GRID_WIDTH, name]);
    const same = grid && last && grid.width === last.width && grid.height === last.height && grid.ink.every((v, i) => Math.abs(v - last.ink[i]) < 1e-6);
    last = grid;
    return same ? grid : false;
  }, { timeoutMs: 30_000, intervalMs: 300, what: `${name} drawn and still` });
}

async function assertDrawnAsPdftoppm(ui, name, path, when) {
  const grid = await settledGrid(ui, name);
  const ref = referenceGrid(path, grid.gridHeight);
  const aspect = grid.width / grid.height;
  assert.ok(Math.abs(aspect - ref.aspect) / ref.aspect < 0.03, `${when}: drawn ${grid.width}x${grid.height}, pdftoppm aspect ${ref.aspect.toFixed(3)}`);
  const same = correlation(grid.ink, ref.ink);
  const turned = correlation(grid.ink, [...ref.ink].reverse());
  assert.ok(same > 0.6 && same > turned + 0.2, `${when}: ink correlation ${same.toFixed(2)} (upside down ${turned.toFixed(2)})`);
}

function rotations(dbFile) {
  if (!existsSync(dbFile)) return [];
  const out = execFileSync("sqlite3", ["-json", dbFile, "SELECT filename, rotation FROM session_files ORDER BY sort_order"], { encoding: "utf8" });
  return out.trim() ? JSON.parse(out) : [];
}

test("a sheet plotted with /Rotate 90 is drawn upright after its rotation seed and after a restart", { timeout: 300_000 }, async () => {
  const dir = join(mkdtempSync(join(tmpdir(), "ambrel-rotated-")), "Drawings");
  mkdirSync(dir);
  const plotted = join(dir, "plotted-rotate90.pdf");
  const other = join(dir, "sheet-a101.pdf");
  writeFileSync(plotted, drawingPdf(PLOTTED));
  writeFileSync(other, sheetPdf());
  // The host's open dialog answers from this file.
  const answers = join(dir, "..", "dialog-answers.json");
  writeFileSync(answers, JSON.stringify({ open: [plotted, other] }));
  const env = { AMBREL_TEST_DIALOG_ANSWERS: answers };
  const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
  let app, ui;
  try {
    app = await startDesktop({ env });
    ui = desktopUi(app, { artifacts: "rotated-sheet-desktop" });
    const dbFile = join(app.configDir, "ambrel.db");
    await pointAtStandin(ui, standin.apiBase);
    await ui.waitForText("Let's get started!");
    await ui.click({ name: "Add Files", role: "button" });
    await waitFor(async () => (await rowCount(ui)) === 2, { what: "two rows after Add Files" });
    await waitFor(async () => {
      const rows = await rowTexts(ui);
      return rows.length === 2 && rows.some((t) => t.includes(PLOTTED.number)) && rows.some((t) => t.includes("A-101"));
    }, { timeoutMs: 90_000, what: "both sheets read by the service" });
    // The rotation seed asks the service for the document's OCR once it has completed.
    const id = [...standin.documents.values()].find((d) => d.filename === "plotted-rotate90.pdf").id;
    await waitFor(() => standin.requests.some((r) => r.method === "GET" && r.route === `/documents/${id}`), { what: "the rotation seed's OCR request" });

    await ui.click({ name: PLOTTED.number, exact: false, role: "row" });
    await assertDrawnAsPdftoppm(ui, "plotted-rotate90.pdf", plotted, "first view");
    await ui.click({ name: "A-101", exact: false, role: "row" });
    await settledGrid(ui, "sheet-a101.pdf");
    await ui.click({ name: PLOTTED.number, exact: false, role: "row" });
    await assertDrawnAsPdftoppm(ui, "plotted-rotate90.pdf", plotted, "second view");
    await ui.screenshot("second-view");

    await app.closeWindow();
    assert.deepEqual(rotations(dbFile).map((r) => [r.filename, r.rotation]), [["plotted-rotate90.pdf", null], ["sheet-a101.pdf", null]]);
    app = await startDesktop({ home: app.home, env });
    ui = desktopUi(app, { artifacts: "rotated-sheet-desktop" });
    await waitFor(async () => (await rowCount(ui)) === 2, { what: "the session after a restart" });
    await ui.click({ name: PLOTTED.number, exact: false, role: "row" });
    await assertDrawnAsPdftoppm(ui, "plotted-rotate90.pdf", plotted, "after a restart");
    await ui.screenshot("after-restart");
  } catch (err) {
    await ui?.screenshot("failure").catch(() => undefined);
    throw err;
  } finally {
    await app?.close();
    await standin.close();
  }
});
