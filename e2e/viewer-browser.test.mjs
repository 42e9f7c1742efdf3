// The PDF viewer in a plain browser (Chromium): real pdf.js rendering of drawing
// fixtures, the canvas swap, zoom around the cursor, marquee, snap, the OCR
// overlay on the drawn text at each rotation (OCR from the stand-in service),
// tooltip clamping, the cloud fallback and a fast run through 20 files.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, statSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

import { startStandin } from "../tools/standin/server.mjs";
import { pollUntilFinal, uploadPdf } from "../tools/standin/client.mjs";
import { browserUi } from "./lib/ui.mjs";
import * as checks from "./lib/viewerChecks.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const fixtures = join(repo, "e2e/fixtures");
const CONTENT_TYPES = {
  ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm",
  ".json": "application/json", ".bcmap": "application/octet-stream", ".pfb": "application/x-font-type1", ".ttf": "font/ttf",
};

async function serveDist(dir) {
  const server = http.createServer((req, res) => {
    const path = join(dir, decodeURIComponent(new URL(req.url, "http://x").pathname));
    if (!path.startsWith(dir) || !existsSync(path) || !statSync(path).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": CONTENT_TYPES[extname(path)] ?? "application/octet-stream" });
    res.end(readFileSync(path));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

let site, standin, browser, page, v;

before(async () => {
  const dist = process.env.AMBREL_FRONTEND_DIST ?? join(repo, "dist");
  assert.ok(existsSync(join(dist, "viewer/harness/viewer-harness.html")), `a test build of the front-end in ${dist}`);
  site = await serveDist(dist);
  standin = await startStandin({ apiPort: 0, storagePort: 0, storageScheme: "http", storageHost: "127.0.0.1" });
  browser = await chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), "ambrel-chromium-")), {
    executablePath: "/usr/bin/chromium",
    viewport: { width: 1280, height: 800 },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  page = await browser.newPage();
  page.on("pageerror", (e) => console.error("[page]", e));
  await page.goto(`${site.origin}/viewer/harness/viewer-harness.html`);
  await page.waitForFunction(() => window.__viewerHarness && window.__viewerHarness.ready);
  await page.evaluate((base) => window.__viewerHarness.setApiBase(base), standin.apiBase);
  const ui = browserUi(page, { artifacts: "viewer-browser" });
  v = {
    ui,
    missingPath: "browser-file://999/gone.pdf",
    inPage: (body, args = []) => page.evaluate(({ body, args }) => new Function(`return (async () => { ${body} })(...arguments)`)(...args), { body, args }),
    move: (x, y) => page.mouse.move(x, y),
    async drag(from, to, { shift = false } = {}) {
      if (shift) await page.keyboard.down("Shift");
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
      await page.mouse.move(to.x, to.y);
      await page.mouse.up();
      if (shift) await page.keyboard.up("Shift");
    },
    async ctrlWheel(x, y, deltaY) {
      await page.mouse.move(x, y);
      await page.keyboard.down("Control");
      await page.mouse.wheel(0, deltaY);
      await page.keyboard.up("Control");
    },
    async source(name) {
      const bytes = [...readFileSync(join(fixtures, name))];
      const localPath = await page.evaluate(({ bytes, name }) => window.__viewerHarness.registerPickedFile(Uint8Array.from(bytes), name), { bytes, name });
      return { localPath };
    },
  };
  await checks.installProbe(v);
});

after(async () => {
  await browser?.close();
  await standin?.close();
  await site?.close();
});

test("renders a large sheet, swaps canvases, zooms around the cursor and by marquee, snaps to the corner", async () => {
  await checks.checkLargeSheet(v);
  await v.ui.screenshot("arch-e-corner");
  await checks.checkCanvasSwap(v);
  await checks.checkZoomAroundCursor(v);
  await checks.checkMarquee(v);
  await checks.checkSnap(v);
});

test("a set, an image-only scan, a refused scan, a damaged file and a missing original", async () => {
  await checks.checkMultiPage(v);
  await checks.checkScansAndDamage(v);
  await checks.checkMissingOriginal(v);
  await v.ui.screenshot("missing");
});

test("the OCR overlay lies on the drawn text at every rotation; its tooltip stays in the viewport", async () => {
  for (const [name, lines, fit] of [["rotate90-sheet.pdf", 5, true], ["a0-sheet.pdf", 5, false]]) {
    const id = await uploadPdf(standin, name, readFileSync(join(fixtures, name)));
    await pollUntilFinal(standin.apiBase, id);
    const doc = await checks.viewerDocument(v, name, { documentId: id });
    await checks.checkOverlayAlignment(v, doc, { lines, fit });
    await v.ui.screenshot(`overlay-${name}`);
  }
  await checks.checkTooltipClamp(v);
  await v.ui.screenshot("tooltip");
  // A click hands the line to the page.
  const s = await checks.state(v);
  const p = s.polygons.find((x) => x.rect.width > 20 && x.rect.left > s.viewport.left && x.rect.right < s.viewport.right && x.rect.top > s.viewport.top && x.rect.bottom < s.viewport.bottom);
  await page.mouse.click((p.rect.left + p.rect.right) / 2, (p.rect.top + p.rect.bottom) / 2);
  const clicks = await v.inPage("return window.__viewerHarness.clicks.map((l) => l.content);");
  assert.equal(clicks.length, 1);
  await v.inPage("window.__viewerHarness.setCapture(false); return true;");
});

test("the service's copy when the local one is gone; a fast run opens one file and asks for one OCR text", async () => {
  const id = await uploadPdf(standin, "rotate90-sheet.pdf", readFileSync(join(fixtures, "rotate90-sheet.pdf")));
  await checks.checkCloudFallback(v, id);
  const bytes = readFileSync(join(fixtures, "multi-page-set.pdf"));
  const ids = [];
  for (let i = 0; i < 20; i++) ids.push(await uploadPdf(standin, `run-${i}.pdf`, bytes));
  const from = standin.requests.length;
  await checks.checkFastRun(v, ids);
  await new Promise((r) => setTimeout(r, 500));
  const asked = standin.requests.slice(from).filter((r) => r.server === "api" && r.method === "GET").map((r) => r.route);
  const downloads = standin.requests.slice(from).filter((r) => r.server === "storage" && r.method === "GET");
  const last = ids[ids.length - 1];
  assert.deepEqual([...new Set(asked)], [`/documents/${last}`], "only the last file is asked for");
  assert.equal(asked.length, 2, "one request for its original, one for its OCR text");
  assert.equal(downloads.length, 1, "one original downloaded");
});
