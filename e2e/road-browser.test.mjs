// The whole road in the browser fallback, as far as a browser allows: drop three
// drawings, watch them complete, review one by keyboard, and see that renaming
// and exporting say they are not available here. Screenshots of each step land
// in build/e2e-artifacts/road-browser/.
import assert from "node:assert/strict";
import { test } from "node:test";
import { startStandin } from "../tools/standin/server.mjs";
import { launchChromium, serveDist } from "./lib/browser.mjs";
import { waitFor } from "./lib/desktop.mjs";
import { filterValue, clickLargestOcrLine, metadataPosts, pointAtStandin, rowCount, writeDrawings } from "./lib/road.mjs";
import { browserUi } from "./lib/ui.mjs";

test("the whole road in the browser fallback", { timeout: 240_000 }, async () => {
  const { paths } = writeDrawings();
  const standin = await startStandin({ apiPort: 0, storagePort: 0, storageScheme: "http", storageHost: "127.0.0.1" });
  let site, browser;
  try {
    site = await serveDist();
    browser = await launchChromium();
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(`${site.origin}/index.html`);
    const ui = browserUi(page, { artifacts: "road-browser" });
    await pointAtStandin(ui, standin.apiBase);
    await ui.waitForText("Let's get started!");
    await ui.screenshot("empty-state");

    await ui.dropFiles(paths);
    await waitFor(async () => (await rowCount(ui)) === 3, { what: "three rows after the drop" });
    await ui.screenshot("added");
    await waitFor(() => standin.requests.filter((r) => r.route === "/documents/confirm").length === 3, {
      timeoutMs: 60_000,
      what: "three uploads confirmed",
    });

    // Review the first one by keyboard.
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await ui.press("ArrowDown");
    await ui.waitFor({ name: "Sheet Title", role: "textbox" });
    // The sidebar focuses the first field of a new file; Escape leaves it, C arms capture.
    await waitFor(async () => (await ui.focused())?.role === "textbox", { what: "the sidebar's field focused" });
    await ui.press("Escape");
    await waitFor(async () => (await ui.exists({ name: "Accept", exact: false, role: "button" })), { timeoutMs: 60_000, what: "the file completed" });
    await ui.press("c");
    await clickLargestOcrLine(ui);
    await ui.press("Escape");
    await ui.fill({ name: "Sheet Title", role: "textbox" }, "GROUND FLOOR PLAN");
    // The captured number and the typed title are both saved edits: once the title has
    // landed the file is reviewed, the sidebar offers Next and Mod+Enter moves on.
    await ui.waitFor({ name: "Next", exact: false, role: "button", within: "[data-capture-panel]" });
    await ui.press("Mod+Enter");
    await waitFor(() => metadataPosts(standin).some((b) => b.fields.sheet_title === "GROUND FLOOR PLAN"), { what: "the edited title told to the service" });
    // The next file still has automatic fields: Accept tells the service the values it shows.
    await waitFor(async () => (await ui.focused())?.role === "textbox", { what: "the next file's field focused" });
    await ui.waitFor({ name: "Accept", exact: false, role: "button", within: "[data-capture-panel]" });
    await ui.press("Mod+Enter");
    await waitFor(() => metadataPosts(standin).some((b) => b.event === "confirmed"), { what: "the accept's feedback" });
    const told = metadataPosts(standin);
    assert.equal(told.find((b) => b.fields.sheet_title === "GROUND FLOOR PLAN").event, "corrected");
    assert.equal(told.filter((b) => b.event === "confirmed").length, 1);
    await ui.screenshot("accepted-next");

    // Escape in the filter box empties it.
    await ui.fill("Filter files", "zzz");
    await ui.waitForText("0 of 3 files");
    await ui.press("Escape");
    await waitFor(async () => (await filterValue(ui)) === "", { what: "the filter emptied by Escape" });

    // Renaming and exporting are not available in a browser, and say so.
    await ui.evaluate("document.activeElement && document.activeElement.blur();");
    await ui.press("Mod+a");
    await ui.click({ name: "Export All", role: "button" });
    await ui.waitForText("Export failed");
    await ui.waitForText("Not available in this environment");
    await ui.click({ name: "Rename All", role: "button" });
    await ui.waitForText("3 failed");
    await ui.screenshot("not-available");
    assert.deepEqual(errors, []);
  } finally {
    await browser?.close();
    await site?.close();
    await standin.close();
  }
});
