// The workspace page in Chromium as a user meets it, on its test-only harness
// page (workspace/harness/): the whole page, seeded with files the stand-in has
// read. The review loop by keys with edits still waiting to be saved, Accept
// within reach at every window size with whatever else is shown, the row
// menu's focus, the rail and the divider, the drop overlay, the empty state's
// links, the pin button, Download PDF, the viewer menu, the release banner and
// What's new, the theme.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { startStandin } from "../tools/standin/server.mjs";
import { launchChromium, serveDist } from "./lib/browser.mjs";
import { waitFor } from "./lib/desktop.mjs";
import { fieldValue, SHEETS } from "./lib/road.mjs";
import { browserUi } from "./lib/ui.mjs";
import { HARNESS_PATH, acceptWithinReachCases, reviewLoopCases, uploadSheets, workspaceSession } from "./lib/workspace.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
let standin, site, browser, docs;

before(async () => {
  const dist = process.env.AMBREL_FRONTEND_DIST ?? join(repo, "dist");
  assert.ok(existsSync(join(dist, HARNESS_PATH)), `a test build of the front-end in ${dist}`);
  standin = await startStandin({ apiPort: 0, storagePort: 0, storageScheme: "http", storageHost: "127.0.0.1" });
  site = await serveDist(dist);
  browser = await launchChromium();
  docs = await uploadSheets(standin);
});
after(async () => {
  await browser?.close();
  await site?.close();
  await standin?.close();
});

const w = workspaceSession({
  standin: () => standin,
  docs: () => docs,
  async load(path) {
    const page = await browser.newPage();
    await page.goto(`${site.origin}/${path}`);
    return browserUi(page, { artifacts: "workspace-browser" });
  },
  close: (ui) => ui.page.close(),
});
const { extracted, viewFirst, viewing } = w;

/** A fresh page showing `rows`, with the Playwright page for pointer, downloads and reloads. */
async function openWorkspace(rows) {
  const opened = await w.open(rows);
  return { ...opened, page: opened.ui.page };
}

reviewLoopCases(w);
acceptWithinReachCases(w);

/**
 * Closes the open dialog by Escape, which reaches it once the focus is in it. A dialog still fading
 * in counts as hidden to the vocabulary, so only the focus tells that it has opened.
 */
async function closeByEscape(ui) {
  await waitFor(() => ui.evaluate(`const d = document.querySelector('[role="dialog"]'); return !!d && d.contains(document.activeElement);`), {
    what: "the focus in the dialog",
  });
  await ui.press("Escape");
  await waitFor(() => ui.evaluate(`return document.querySelector('[role="dialog"]') === null;`), { what: "the dialog closed" });
}

describe("the page around the review", () => {
  // The divider: the separator right under the row that holds the file table.
  const DIVIDER = `[...document.querySelectorAll('[role="separator"]')].find((el) => el.previousElementSibling && el.previousElementSibling.querySelector("[data-file-table]"))`;
  const topRowHeight = (ui) => ui.evaluate(`return Math.round(${DIVIDER}.previousElementSibling.getBoundingClientRect().height);`);

  test("the Data Rules rail raises the top row and gives its height back; the divider drags within its limits", async () => {
    const { ui, page } = await openWorkspace([extracted(0), extracted(1)]);
    assert.equal(await topRowHeight(ui), 260);
    await ui.click({ name: "Data Rules", role: "button" });
    await waitFor(async () => (await topRowHeight(ui)) === 360, { what: "the rail's height" });
    await ui.click({ name: "Data Rules", role: "button" });
    await waitFor(async () => (await topRowHeight(ui)) === 260, { what: "the height before the rail" });
    const grip = await ui.evaluate(`const r = ${DIVIDER}.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`);
    const drag = async (dy) => {
      await page.mouse.move(grip.x, grip.y);
      await page.mouse.down();
      await page.mouse.move(grip.x, grip.y + dy / 2);
      await page.mouse.move(grip.x, grip.y + dy);
      await page.mouse.up();
    };
    await drag(60);
    await waitFor(async () => (await topRowHeight(ui)) === 320, { what: "the dragged height" });
    grip.y += 60;
    await drag(-400);
    await waitFor(async () => (await topRowHeight(ui)) === 140, { what: "the top row's least height" });
    await page.close();
  });

  test("in a short window the top row shows lower than its height, and the divider drags from where it is shown", async () => {
    const { ui, page } = await openWorkspace([extracted(0), extracted(1)]);
    try {
      await ui.resizeWindow(900, 600);
      await ui.click({ name: "Data Rules", role: "button" });
      // The rail asks for 360 px; the window leaves the row less, so that the bottom row keeps 180 px.
      const shown = await waitFor(async () => {
        const h = await topRowHeight(ui);
        return h < 360 && h;
      }, { what: "the top row held back by the window" });
      const bottom = await ui.evaluate(`return Math.round(${DIVIDER}.nextElementSibling.getBoundingClientRect().height);`);
      assert.equal(bottom, 180);
      const grip = await ui.evaluate(`const r = ${DIVIDER}.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`);
      await page.mouse.move(grip.x, grip.y);
      await page.mouse.down();
      await page.mouse.move(grip.x, grip.y - 20);
      await page.mouse.move(grip.x, grip.y - 40);
      await page.mouse.up();
      await waitFor(async () => (await topRowHeight(ui)) === shown - 40, { what: "the row 40 px lower than shown" });
    } finally {
      await ui.resizeWindow(1400, 900).catch(() => undefined);
      await page.close();
    }
  });

  test("dragging files over the window shows the drop overlay until they leave", async () => {
    for (const rows of [[], [extracted(0)]]) {
      const { ui, page } = await openWorkspace(rows);
      const drag = (type) =>
        ui.evaluate(
          `const dt = new DataTransfer(); dt.items.add(new File(["%PDF"], "a.pdf", { type: "application/pdf" }));
           document.body.dispatchEvent(new DragEvent(arguments[0], { bubbles: true, cancelable: true, dataTransfer: dt, relatedTarget: null }));`,
          [type],
        );
      await drag("dragover");
      await ui.waitForText("Drop PDF files here");
      await drag("dragleave");
      await ui.waitForGone({ name: "Drop PDF files here", exact: false });
      await page.close();
    }
  });

  test("the empty state's links open Settings on their tab", async () => {
    const { ui, page } = await openWorkspace([]);
    await ui.waitForText("Let's get started!");
    assert.match(await ui.evaluate("return document.body.innerText;"), /Output folder\s*Not set\s*Set/);
    for (const [row, link, tab] of [
      ["Filename format", "Edit", "Filename Format"],
      ["Output folder", "Set", "Output"],
      ["Auto Rename", "Edit", "Automation"],
      ["Auto Export", "Edit", "Automation"],
    ]) {
      const clicked = await ui.evaluate(
        `const label = [...document.querySelectorAll("*")].find((el) => el.children.length === 0 && el.textContent.trim() === arguments[0]);
         const row = label && label.parentElement;
         const link = row && [...row.querySelectorAll("a, button")].find((el) => el.textContent.trim() === arguments[1]);
         if (!link) return false;
         link.click();
         return true;`,
        [row, link],
      );
      assert.ok(clicked, `${row}: ${link}`);
      await waitFor(() => ui.evaluate(`const t = document.querySelector('[role="dialog"] [role="tab"][aria-selected="true"]'); return t ? t.textContent.trim() : null;`).then((t) => t === tab), {
        what: `Settings on ${tab} from ${row}`,
      });
      await closeByEscape(ui);
    }
    await page.close();
  });

  test("the pin button shows a pinned field and unpins it", async () => {
    const { ui, ids, store, page } = await openWorkspace([extracted(0, { pinnedFields: ["sheet_number"] })]);
    await viewFirst(ui);
    const pin = { name: "Pinned — Data Rules skip this field. Click to unpin.", role: "button" };
    assert.equal(await ui.evaluate(`return document.querySelector('[data-capture-panel] button[aria-pressed="true"]') !== null;`), true);
    await ui.click(pin);
    await waitFor(async () => (await store.file(ids[0])).pinned_fields.length === 0, { what: "the field unpinned" });
    await ui.waitForGone(pin);
    await page.close();
  });

  test("Download PDF saves the service's copy, and says so when there is nothing to download", async () => {
    const { ui, page } = await openWorkspace([extracted(0), extracted(1, { documentId: null, autoFields: [] })]);
    await viewFirst(ui);
    const download = page.waitForEvent("download");
    await waitFor(async () => (await ui.find({ name: "Download PDF", role: "button" })).isEnabled(), { what: "Download PDF ready" });
    await ui.click({ name: "Download PDF", role: "button" });
    assert.equal((await download).suggestedFilename(), SHEETS[0].file);
    await ui.evaluate("document.activeElement && document.activeElement.blur();");
    await ui.press("ArrowDown");
    await viewing(ui, SHEETS[1]);
    await ui.click({ name: "Download PDF", role: "button" });
    await ui.waitForText("Download failed");
    await ui.waitForText("No downloadable file");
    await page.close();
  });

  test("the viewer menu rotates the viewed file", async () => {
    const { ui, ids, store, page } = await openWorkspace([extracted(0)]);
    await viewFirst(ui);
    const target = await page.waitForSelector("[data-viewer-viewport]");
    await target.click({ button: "right" });
    for (const [item, rotation] of [["Rotate right", 90], ["Rotate right", 180], ["Rotate left", 90]]) {
      const entry = { name: item, exact: false, role: "menuitem" };
      if (!(await ui.exists(entry))) await target.click({ button: "right" });
      await ui.click(entry);
      await waitFor(async () => (await store.file(ids[0])).rotation === rotation, { what: `${item} to ${rotation}°` });
    }
    await page.close();
  });

  test("the release banner and the menu open What's new; seen notes lose the banner and the dot", async () => {
    const { ui, page } = await openWorkspace([extracted(0)]);
    await page.evaluate(() =>
      window.__workspaceHarness.whatsNew.setState({
        lastSeen: null,
        releases: [{ version: "0.6.1", date: "2026-12-01", headline: "Faster review", feature: true, summary: ["Keys all the way."], url: "", embedUrl: "" }],
      }),
    );
    await ui.waitForText("Introducing Faster review.");
    await ui.waitFor({ name: "Menu — new release notes", role: "button" });
    await ui.click({ name: "See what's new", role: "button" });
    await closeByEscape(ui);
    await waitFor(async () => !(await ui.evaluate("return document.body.innerText;")).includes("Introducing Faster review."), { what: "the banner gone" });
    await ui.waitFor({ name: "Menu", role: "button" });
    await ui.click({ name: "Menu", role: "button" });
    await ui.click({ name: "What's new", role: "menuitem" });
    await ui.waitFor({ role: "dialog" });
    await page.close();
  });

  test("the menu's Dark theme switches the theme and keeps it for the next start", async () => {
    const { ui, page } = await openWorkspace([]);
    const background = () => ui.evaluate(`return getComputedStyle(document.querySelector(".fui-FluentProvider")).backgroundColor;`);
    const light = await background();
    await ui.click({ name: "Menu", role: "button" });
    await ui.click({ name: "Dark theme", role: "menuitemcheckbox" });
    await waitFor(async () => (await background()) !== light, { what: "the dark theme" });
    assert.equal(await ui.evaluate(`return localStorage.getItem("ambrel_theme_dark");`), "1");
    await page.goto(`${site.origin}/workspace/harness/index.html`);
    await ui.waitFor({ name: "Add Files", role: "button" });
    assert.notEqual(await background(), light, "dark after a reload");
    await ui.click({ name: "Menu", role: "button" });
    await ui.click({ name: "Dark theme", role: "menuitemcheckbox" });
    await waitFor(async () => (await background()) === light, { what: "the light theme again" });
    assert.equal(await ui.evaluate(`return localStorage.getItem("ambrel_theme_dark");`), "0");
    await page.close();
  });
});
