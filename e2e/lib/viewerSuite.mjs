// The viewer's end-to-end suite, defined once and run by viewer-browser.test.mjs
// (Chromium) and viewer-desktop.test.mjs (the desktop host).
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { startStandin } from "../../tools/standin/server.mjs";
import { pollUntilFinal, uploadPdf } from "../../tools/standin/client.mjs";
import * as checks from "./viewerChecks.mjs";
import { waitFor } from "./desktop.mjs";
import { FIXTURES_DIR } from "./viewerDrivers.mjs";

const repo = fileURLToPath(new URL("../..", import.meta.url));

/** A screenshot for the artifacts folder; a driver that cannot take one within 20 s only says so. */
async function snapshot(v, step) {
  const timeout = new Promise((resolve) => setTimeout(() => resolve("timed out"), 20000));
  const outcome = await Promise.race([v.ui.screenshot(step).then(() => null, (e) => String(e.message)), timeout]);
  if (outcome) console.log(`# screenshot ${step}: ${outcome}`);
}

/** open({apiBase}) → the driver `v`; standinOptions: how the stand-in serves this client. */
export function viewerSuite(label, open, standinOptions) {
  let standin, v;
  before(async () => {
    standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), ...standinOptions });
    v = await open({ apiBase: standin.apiBase });
  });
  after(async () => {
    await v?.close();
    await standin?.close();
  });

  test(`${label}: renders a large sheet, swaps canvases, zooms around the cursor and by marquee, snaps to the corner`, async () => {
    await checks.checkLargeSheet(v);
    await snapshot(v, "arch-e-corner");
    await checks.checkCanvasSwap(v);
    await checks.checkZoomAroundCursor(v);
    await checks.checkMarquee(v);
    await checks.checkSnap(v);
  });

  test(`${label}: a set, an image-only scan, a refused scan, a damaged file, a missing original and an empty file`, async () => {
    await checks.checkMultiPage(v);
    await checks.checkScansAndDamage(v);
    await checks.checkMissingOriginal(v);
    await checks.checkEmptyFile(v);
    // WebKitWebDriver's screenshot does not answer while the viewport holds only a message.
    if (v.kind === "browser") await snapshot(v, "missing");
  });

  if (label === "desktop") {
    test(`${label}: a large local drawing shows its first page without the whole file being read`, async () => {
      await checks.checkLargeLocalDrawing(v);
    });

    test(`${label}: a large drawing deleted or replaced after it was opened shows the viewer's error when a page needs a new range`, async () => {
      await checks.checkLargeDrawingGoneAfterOpening(v);
    });
  }

  test(`${label}: the OCR overlay lies on the drawn text at every rotation; its tooltip stays in the viewport; a click reports the line`, async () => {
    for (const [name, lines, fit] of [["rotate90-sheet.pdf", 5, true], ["a0-sheet.pdf", 5, false]]) {
      const id = await uploadPdf(standin, name, readFileSync(join(FIXTURES_DIR, name)));
      await pollUntilFinal(standin.apiBase, id);
      const doc = await checks.viewerDocument(v, name, { documentId: id });
      await checks.checkOverlayAlignment(v, doc, { lines, fit });
      await snapshot(v, `overlay-${name}`);
    }
    await checks.checkTooltipClamp(v);
    await checks.checkLineClick(v);
    await v.inPage("window.__viewerHarness.setCapture(false); return true;");
  });

  test(`${label}: the service's copy when the local one is gone; a fast run opens one file and asks once for OCR text`, async (t) => {
    const id = await uploadPdf(standin, "rotate90-sheet.pdf", readFileSync(join(FIXTURES_DIR, "rotate90-sheet.pdf")));
    await checks.checkCloudFallback(v, id);
    const bytes = readFileSync(join(FIXTURES_DIR, "multi-page-set.pdf"));
    // A loaded machine can hold a step past the switch delay, when the viewer rightly opens that file too:
    // such a run is no fast run, and another is made with new files.
    let got;
    let last;
    for (let attempt = 1; ; attempt++) {
      const ids = [];
      for (let i = 0; i < 20; i++) ids.push(await uploadPdf(standin, `run-${attempt}-${i}.pdf`, bytes));
      const from = standin.requests.length;
      const longest = await checks.fastRun(v, ids);
      last = ids[ids.length - 1];
      got = () => standin.requests.slice(from).filter((r) => r.method === "GET");
      // Once the last file's original and OCR text have come, any earlier file's request would have too.
      await waitFor(
        () => got().filter((r) => r.route === `/documents/${last}`).length >= 2 && got().some((r) => r.path.startsWith("/objects/")),
        { what: "the last file's requests" },
      );
      if (longest < checks.FAST_STEP_MS) break;
      t.diagnostic(`run ${attempt}: a step took ${Math.round(longest)} ms, past the switch delay`);
      assert.ok(attempt < 5, `no run of five stepped faster than the switch delay (the last: ${longest} ms)`);
    }
    const asked = got().filter((r) => r.route?.startsWith("/documents/")).map((r) => r.route);
    const downloads = got().filter((r) => r.path.startsWith("/objects/"));
    assert.deepEqual([...new Set(asked)], [`/documents/${last}`], "only the last file is asked for");
    assert.equal(asked.length, 2, "one request for its original, one for its OCR text");
    assert.equal(downloads.length, 1, "one original downloaded");
  });
}
