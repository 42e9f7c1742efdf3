// The workspace page in Chromium as a user meets it, on its test-only harness
// page (workspace/harness/): the whole page, seeded with files the stand-in has
// read. The review loop by keys with edits still waiting to be saved, the row
// menu's focus, the rail and the divider, the drop overlay, the empty state's
// links, the pin button, Download PDF, the viewer menu, the release banner and
// What's new, the theme.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { pollUntilFinal, uploadPdf } from "../tools/standin/client.mjs";
import { sheetPdf } from "../tools/standin/fixtures/make-pdf.mjs";
import { startStandin } from "../tools/standin/server.mjs";
import { launchChromium, serveDist } from "./lib/browser.mjs";
import { waitFor } from "./lib/desktop.mjs";
import { clickLargestOcrLine, fieldValue, rowTexts, SHEETS } from "./lib/road.mjs";
import { browserUi } from "./lib/ui.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
let standin, site, browser;
/** The stand-in's document id of each of SHEETS, read and ready. */
let docs = [];

before(async () => {
  const dist = process.env.AMBREL_FRONTEND_DIST ?? join(repo, "dist");
  assert.ok(existsSync(join(dist, "workspace/harness/index.html")), `a test build of the front-end in ${dist}`);
  standin = await startStandin({ apiPort: 0, storagePort: 0, storageScheme: "http", storageHost: "127.0.0.1" });
  site = await serveDist(dist);
  browser = await launchChromium();
  docs = [];
  for (const s of SHEETS) {
    const id = await uploadPdf(standin, s.file, sheetPdf({ sheetNumber: s.sheetNumber, sheetTitle: s.sheetTitle }));
    await pollUntilFinal(standin.apiBase, id, 20);
    docs.push(id);
  }
});
after(async () => {
  await browser?.close();
  await site?.close();
  await standin?.close();
});

/** A row of SHEETS[i] as extraction leaves it: both fields filled, both automatic. */
const extracted = (i, overrides = {}) => ({
  name: SHEETS[i].file,
  documentId: docs[i],
  metadata: { sheet_number: SHEETS[i].sheetNumber, sheet_title: SHEETS[i].sheetTitle },
  autoFields: ["sheet_number", "sheet_title"],
  ...overrides,
});

/** A fresh page showing `rows`; answers {page, ui, ids, store, errors}. */
async function openWorkspace(rows) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${site.origin}/workspace/harness/index.html?api=${encodeURIComponent(standin.apiBase)}`);
  const ui = browserUi(page, { artifacts: "workspace-browser" });
  await ui.waitFor({ name: "Add Files", role: "button" });
  const ids = await page.evaluate((rows) => window.__workspaceHarness.seed(rows), rows);
  if (rows.length > 0) await waitFor(async () => (await rowTexts(ui)).length === rows.length, { what: "the seeded rows" });
  const store = {
    files: () =>
      page.evaluate(() =>
        window.__workspaceHarness.session.getState().files.map((f) => ({
          id: f.id, metadata: f.metadata ?? {}, auto_fields: f.auto_fields, pinned_fields: f.pinned_fields, rotation: f.rotation,
        })),
      ),
    file: async (id) => (await store.files()).find((f) => f.id === id),
  };
  return { page, ui, ids, store, errors };
}

/** What the stand-in was told about one document ({fields, event}), oldest first. */
const toldAbout = (documentId) => [...(standin.documents.get(documentId)?.metadata ?? [])].sort((a, b) => a.at - b.at);
const confirmed = (documentId) => toldAbout(documentId).filter((m) => m.event === "confirmed");

const focusedName = async (ui) => (await ui.focused())?.name ?? null;
const waitFocus = (ui, name) => waitFor(async () => (await focusedName(ui)) === name, { what: `the focus in ${name}` });
const viewing = (ui, sheet) => waitFor(async () => (await fieldValue(ui, "Sheet Number")) === sheet.sheetNumber, { what: `${sheet.sheetNumber} viewed` });

/** Views the first file from the page background with ArrowDown, as a keyboard user starts. */
async function viewFirst(ui) {
  await ui.evaluate("document.activeElement && document.activeElement.blur();");
  await ui.press("ArrowDown");
  await viewing(ui, SHEETS[0]);
  await waitFocus(ui, "Sheet Number");
}

describe("the review loop by keys", () => {
  for (const [how, clear] of [
    ["Mod+Backspace", (ui) => ui.press("Mod+Backspace")],
    ["the Clear button", (ui) => ui.click({ name: "Clear fields", exact: false, role: "button" })],
  ]) {
    test(`${how} right after typing clears what the user sees and accepts nothing`, async () => {
      const { ui, ids, store, page } = await openWorkspace([extracted(0)]);
      await viewFirst(ui);
      await ui.press("End");
      await ui.type("X");
      await clear(ui);
      await waitFor(async () => (await fieldValue(ui, "Sheet Number")) === "" && (await fieldValue(ui, "Sheet Title")) === "", {
        what: "both fields empty",
      });
      // A later edit's save is delivered with anything still waiting: once it has
      // landed, a save of the typed "X" would have landed too.
      await ui.click({ name: "Sheet Title", role: "textbox" });
      await ui.type("T");
      await waitFor(async () => (await store.file(ids[0])).metadata.sheet_title === "T", { what: "the later edit saved" });
      const file = await store.file(ids[0]);
      assert.deepEqual(file.metadata, { sheet_title: "T" });
      assert.equal(await fieldValue(ui, "Sheet Number"), "");
      assert.deepEqual(confirmed(docs[0]), []);
      await page.close();
    });
  }

  test("clearing with nothing typed still leaves the row waiting for review", async () => {
    const { ui, ids, store, page } = await openWorkspace([extracted(0)]);
    await viewFirst(ui);
    await ui.press("Mod+Backspace");
    await waitFor(async () => Object.keys((await store.file(ids[0])).metadata).length === 0, { what: "the stored fields cleared" });
    const [row] = await rowTexts(ui);
    assert.match(row, /Review/);
    assert.doesNotMatch(row, /Accepted/);
    await page.close();
  });

  test("Mod+Enter from Sheet Title accepts the edit; each next file gets the automatic focus", async () => {
    const { ui, ids, store, page } = await openWorkspace([extracted(0), extracted(1), extracted(2)]);
    await viewFirst(ui);
    await ui.click({ name: "Sheet Title", role: "textbox" });
    await ui.press("End");
    await ui.type(" 2");
    await ui.waitFor({ name: "Accept", exact: false, role: "button", within: "[data-capture-panel]" });
    await ui.press("Mod+Enter");
    await viewing(ui, SHEETS[1]);
    await waitFocus(ui, "Sheet Number");
    await waitFor(() => confirmed(docs[0]).length === 1, { what: "the accept told to the service" });
    assert.deepEqual(confirmed(docs[0])[0].fields, { sheet_number: SHEETS[0].sheetNumber, sheet_title: `${SHEETS[0].sheetTitle} 2` });
    // Escape leaves the field; ArrowDown views the third file, which focuses its first field.
    await ui.press("Escape");
    assert.notEqual((await ui.focused())?.role, "textbox");
    await ui.press("ArrowDown");
    await viewing(ui, SHEETS[2]);
    await waitFocus(ui, "Sheet Number");
    // Mod+Up with an edit waiting moves back; the edit stays with the file it was typed on.
    await ui.press("End");
    await ui.type("b");
    await ui.press("Mod+ArrowUp");
    await viewing(ui, SHEETS[1]);
    await waitFocus(ui, "Sheet Number");
    await waitFor(async () => (await store.file(ids[2])).metadata.sheet_number === `${SHEETS[2].sheetNumber}b`, { what: "the edit saved to the third file" });
    assert.equal((await store.file(ids[1])).metadata.sheet_number, SHEETS[1].sheetNumber);
    await page.close();
  });

  test("Mod+Enter does what the button shows at the key press: Accept tells the service, Next does not", async () => {
    // The first file's title is its only automatic field: once its edit is saved the file is reviewed and the button reads Next.
    const { ui, page } = await openWorkspace([extracted(0, { autoFields: ["sheet_title"] }), extracted(1), extracted(2)]);
    await viewFirst(ui);
    await ui.click({ name: "Sheet Title", role: "textbox" });
    await ui.press("End");
    await ui.type(" A");
    await ui.waitFor({ name: "Next", exact: false, role: "button", within: "[data-capture-panel]" });
    await ui.press("Mod+Enter");
    await viewing(ui, SHEETS[1]);
    // The second file still has automatic fields: Accept, whatever its pending edit.
    await ui.click({ name: "Sheet Title", role: "textbox" });
    await ui.press("End");
    await ui.type(" B");
    await ui.waitFor({ name: "Accept", exact: false, role: "button", within: "[data-capture-panel]" });
    await ui.press("Mod+Enter");
    await viewing(ui, SHEETS[2]);
    await waitFor(() => confirmed(docs[1]).length === 1, { what: "the second file's accept" });
    assert.deepEqual(confirmed(docs[1])[0].fields, { sheet_number: SHEETS[1].sheetNumber, sheet_title: `${SHEETS[1].sheetTitle} B` });
    // The first file was moved past, not accepted: the service heard its correction only.
    assert.deepEqual(confirmed(docs[0]), []);
    assert.deepEqual(toldAbout(docs[0]).map((m) => [m.event, m.fields.sheet_title]), [["corrected", `${SHEETS[0].sheetTitle} A`]]);
    await page.close();
  });

  test("C captures the sheet number from the drawing and moves on to the title", async () => {
    const { ui, ids, store, page } = await openWorkspace([extracted(0, { metadata: { sheet_title: SHEETS[0].sheetTitle }, autoFields: ["sheet_title"] })]);
    await viewFirst(ui);
    await ui.press("Escape");
    await ui.press("c");
    await waitFor(() => ui.evaluate(`return document.querySelector('[data-capture-panel] input').placeholder === "Click text on the drawing";`), {
      what: "Sheet Number armed",
    });
    await clickLargestOcrLine(ui);
    await waitFor(async () => (await store.file(ids[0])).metadata.sheet_number === SHEETS[0].sheetNumber, { what: "the captured number saved" });
    await waitFor(() => ui.evaluate(`return document.querySelector('[data-capture-panel] textarea').placeholder === arguments[0];`, [SHEETS[0].sheetTitle]), {
      what: "Sheet Title armed next",
    });
    await ui.press("Escape");
    assert.equal(await fieldValue(ui, "Sheet Title"), SHEETS[0].sheetTitle, "disarming gives the title back");
    await page.close();
  });

  test("a row menu keeps the focus: arrows move in it and Escape closes only the menu", async () => {
    const { ui, page } = await openWorkspace([extracted(0), extracted(1)]);
    await ui.rightClick({ name: SHEETS[1].sheetNumber, exact: false, role: "row" });
    await viewing(ui, SHEETS[1]);
    await waitFor(async () => (await ui.focused())?.role === "menuitem", { what: "the menu focused" });
    const first = await focusedName(ui);
    await ui.press("ArrowDown");
    await waitFor(async () => (await ui.focused())?.role === "menuitem" && (await focusedName(ui)) !== first, { what: "the next menu item" });
    await ui.press("Escape");
    await waitFor(async () => !(await ui.exists({ role: "menu" })) && (await ui.focused())?.role !== "menuitem", { what: "the menu closed" });
    assert.equal(await fieldValue(ui, "Sheet Number"), SHEETS[1].sheetNumber, "the file stays viewed");
    await page.close();
  });
});

describe("the page around the review", () => {
  const topRowHeight = (ui) => ui.evaluate(`return Math.round(document.querySelector('[role="separator"]').previousElementSibling.getBoundingClientRect().height);`);

  test("the Data Rules rail raises the top row and gives its height back; the divider drags within its limits", async () => {
    const { ui, page } = await openWorkspace([extracted(0), extracted(1)]);
    assert.equal(await topRowHeight(ui), 260);
    await ui.click({ name: "Data Rules", role: "button" });
    await waitFor(async () => (await topRowHeight(ui)) === 360, { what: "the rail's height" });
    await ui.click({ name: "Data Rules", role: "button" });
    await waitFor(async () => (await topRowHeight(ui)) === 260, { what: "the height before the rail" });
    const grip = await ui.evaluate(`const r = document.querySelector('[role="separator"]').getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`);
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
      await ui.press("Escape");
      await ui.waitForGone({ role: "dialog" });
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
    await ui.press("Escape", "ArrowDown");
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
      if (!(await ui.exists({ name: item, role: "menuitem" }))) await target.click({ button: "right" });
      await ui.click({ name: item, role: "menuitem" });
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
    await ui.waitFor({ role: "dialog" });
    await ui.press("Escape");
    await ui.waitForGone({ role: "dialog" });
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
    await page.reload();
    await ui.waitFor({ name: "Add Files", role: "button" });
    assert.notEqual(await background(), light, "dark after a reload");
    await ui.click({ name: "Menu", role: "button" });
    await ui.click({ name: "Dark theme", role: "menuitemcheckbox" });
    await waitFor(async () => (await background()) === light, { what: "the light theme again" });
    assert.equal(await ui.evaluate(`return localStorage.getItem("ambrel_theme_dark");`), "0");
    await page.close();
  });
});
