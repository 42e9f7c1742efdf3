// The app as users run it and type into it: the desktop host with WebKit's
// compositing on, every core kept busy, keys and clicks sent as real X events at
// a typist's pace (xdotool, 40 to 80 ms a key). Each case checks that every
// character landed in the field it was typed for: the Data Rules' find and
// replace boxes, the review fields across Tab, a line captured by a double-click,
// the review loop over a sheet the service found nothing on, a line at the
// drawing's right edge, and the Settings fields.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { uploadPdf, pollUntilFinal } from "../tools/standin/client.mjs";
import { buildPdf, sheetPage, sheetPdf } from "../tools/standin/fixtures/make-pdf.mjs";
import { startStandin } from "../tools/standin/server.mjs";
import { busyLoops } from "./lib/busyLoops.mjs";
import { startDesktop, waitFor } from "./lib/desktop.mjs";
import { fieldValue } from "./lib/road.mjs";
import { desktopUi } from "./lib/ui.mjs";
import { HARNESS_PATH, uploadSheets, workspaceSession } from "./lib/workspace.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));

const TOILET = { file: "a-501.pdf", sheetNumber: "A-501", sheetTitle: "ENLARGED TOILET ROOM PLANS" };
// A stamp along the sheet's right border and a plot line along its bottom, as plotted sets carry
// them: each line ends at the page's edge.
const EDGE = { file: "a-601.pdf", sheetNumber: "A-601", sheetTitle: "WALL SECTIONS", stamp: "NOT FOR CONSTRUCTION", plotted: "PLOTTED 2026-12-01" };

function edgeSheet() {
  const page = sheetPage({ sheetNumber: EDGE.sheetNumber, sheetTitle: EDGE.sheetTitle });
  page.lines.push({ text: EDGE.stamp, x: 1222, y: 300, size: 9, rotate: 90 }, { text: EDGE.plotted, x: 500, y: 3, size: 8 });
  return buildPdf({ pages: [page] });
}

let standin, app, load, sheets, extra;

before(async () => {
  // The web view fetches the drawings itself and does not trust the stand-in's storage certificate.
  standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
  sheets = await uploadSheets(standin);
  extra = {};
  for (const [key, name, bytes] of [["toilet", TOILET.file, sheetPdf(TOILET)], ["edge", EDGE.file, edgeSheet()]]) {
    extra[key] = await uploadPdf(standin, name, bytes);
    await pollUntilFinal(standin.apiBase, extra[key], 20);
  }
  app = await startDesktop({ compositing: true });
  load = busyLoops();
});
after(async () => {
  load?.stop();
  await app?.close();
  await standin?.close();
});

const w = workspaceSession({
  standin: () => standin,
  docs: () => sheets,
  async load(path) {
    await app.openPage(path);
    return desktopUi(app, { artifacts: "typist-desktop" });
  },
  close: async () => undefined,
});

/** Waits until `read` gives `expected` (a value, or a RegExp it matches); fails with what it gave last. */
async function expectSettled(read, expected, what) {
  let last;
  const met = () => (expected instanceof RegExp ? typeof last === "string" && expected.test(last) : last === expected);
  await waitFor(async () => ((last = await read()), met()), { what, timeoutMs: 30_000 }).catch(() => undefined);
  if (expected instanceof RegExp) assert.match(String(last), expected, what);
  else assert.equal(last, expected, what);
}

/** Opens the page with `rows`, runs `steps` (given {ui, ids, store}), keeps a screenshot when they fail, and closes it. */
async function withPage(name, rows, steps) {
  const page = await w.open(rows);
  try {
    await steps(page);
  } catch (err) {
    await page.ui.screenshot(`${name}-failed`).catch(() => undefined);
    throw err;
  } finally {
    await page.close();
  }
}

const inputValue = (ui, label) =>
  ui.evaluate(`const el = document.querySelector('input[aria-label="' + arguments[0] + '"]'); return el ? el.value : null;`, [label]);
const viewedName = (ui) => ui.evaluate(`const p = document.querySelector("[data-capture-panel]"); return p ? p.innerText.split("\\n")[0].trim() : null;`);
/** The index of the stand-in's recognised line that reads `content`. */
function ocrLine(documentId, content) {
  const index = standin.documents.get(documentId).extraction.ocr.pages[0].lines.findIndex((l) => l.content === content);
  assert.ok(index >= 0, `the stand-in read a line "${content}"`);
  return index;
}

/**
 * The centre of OCR line `index` over the drawing, in the viewport, once drawn. With `toEdge` the
 * drawing is first scrolled so that the line meets the viewer's right and bottom edges, by its scroll bars.
 */
const lineCentre = (ui, index, { toEdge = false } = {}) =>
  waitFor(
    () =>
      ui.evaluate(
        `const el = document.querySelector('[data-ocr-overlay] [data-line-index="' + arguments[0] + '"]');
         if (!el) return null;
         if (arguments[1]) el.scrollIntoView({ block: "end", inline: "end" });
         const r = el.getBoundingClientRect();
         return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`,
        [index, toEdge],
      ),
    { what: `OCR line ${index} drawn` },
  );

/** Counts the clicks that reach the OCR lines (before their own handlers run). */
const countLineClicks = (ui) =>
  ui.evaluate(`window.__lineClicks = 0;
    window.addEventListener("click", (e) => { if (e.target instanceof Element && e.target.closest("[data-ocr-overlay]")) window.__lineClicks += 1; }, true);`);
const lineClicks = (ui) => ui.evaluate("return window.__lineClicks;");

/** Clicks into a text box and waits for its caret, as a user looks before typing. */
async function focusField(ui, name) {
  // A click that lands while the dialog still moves into place misses the box: the user clicks again.
  for (let attempt = 1; ; attempt += 1) {
    await ui.click({ name, role: "textbox" });
    const focused = waitFor(async () => (await ui.focused())?.name === name, { what: `the focus in ${name}`, timeoutMs: 5000 });
    if (attempt === 4) return focused;
    if (await focused.then(() => true, () => false)) return;
  }
}

/** Views a file by its row, from the table, and waits until the sidebar shows it. */
async function viewByRow(ui, name) {
  await ui.click({ name, exact: false, role: "row" });
  await waitFor(async () => (await viewedName(ui)) === name, { what: `${name} viewed` });
}

describe("keys at a typist's pace with compositing on and the machine loaded", () => {
  test("Data Rules: every key typed into find and replace with stays, and Apply uses them", async () => {
    const rows = Array.from({ length: 20 }, (_, i) => w.extracted(i % 3, { name: `scan-${i + 1}.pdf` }));
    await withPage("data-rules", rows, async ({ ui }) => {
      await ui.click({ name: "Data Rules", role: "button" });
      await ui.click({ name: "Data rules enabled", role: "switch" });
      await ui.click({ name: "Add", role: "button", within: 'section[aria-label="Data Rules"]' });
      await waitFor(async () => (await ui.focused())?.name === "Find", { what: "the new card's find box focused" });
      await ui.typeAtPace(["FIRST FLOOR", { press: "Tab" }, "LEVEL 1"], { delayMs: 40 });
      await expectSettled(() => inputValue(ui, "Find"), "FIRST FLOOR", "the find box");
      await expectSettled(() => inputValue(ui, "Replace with"), "LEVEL 1", "the replace box");
      await ui.click({ name: "Apply", role: "button" });
      await expectSettled(
        () => ui.evaluate("return window.__workspaceHarness.session.getState().files.map((f) => f.effective.sheet_title).slice(0, 3).join(' | ');"),
        "LEVEL 1 PLAN | SECOND FLOOR PLAN | ROOF PLAN",
        "the titles under the applied rule",
      );
    });
  });

  test("Tab moves to Sheet Title before the next key", async () => {
    await withPage("tab", [{ name: "plan-1.pdf", documentId: sheets[0], metadata: {}, autoFields: [] }], async ({ ui, ids, store }) => {
      await viewByRow(ui, "plan-1.pdf");
      await focusField(ui, "Sheet Number");
      await ui.typeAtPace(["M-201", { press: "Tab" }, "MECHANICAL PIPING PLAN - LEVEL 2"]);
      await expectSettled(() => fieldValue(ui, "Sheet Number"), "M-201", "Sheet Number");
      await expectSettled(() => fieldValue(ui, "Sheet Title"), "MECHANICAL PIPING PLAN - LEVEL 2", "Sheet Title");
      const saved = async () => {
        const { metadata } = await store.file(ids[0]);
        return `${metadata.sheet_number} | ${metadata.sheet_title}`;
      };
      await expectSettled(saved, "M-201 | MECHANICAL PIPING PLAN - LEVEL 2", "the saved values");
    });
  });

  test("a line double-clicked while capturing Sheet Title is taken once", async () => {
    const rows = [{ name: TOILET.file, documentId: extra.toilet, metadata: { sheet_number: TOILET.sheetNumber }, autoFields: [] }];
    await withPage("capture-twice", rows, async ({ ui, ids, store }) => {
      await viewByRow(ui, TOILET.file);
      await ui.click({ name: "Capture Sheet Title from drawing", role: "button" });
      const centre = await lineCentre(ui, ocrLine(extra.toilet, TOILET.sheetTitle));
      await countLineClicks(ui);
      await ui.pointerAtPace(centre.x, centre.y, { count: 2 });
      await waitFor(async () => (await lineClicks(ui)) === 2, { what: "both clicks on the line" });
      await expectSettled(() => fieldValue(ui, "Sheet Title"), TOILET.sheetTitle, "Sheet Title");
      await expectSettled(async () => (await store.file(ids[0])).metadata.sheet_title, TOILET.sheetTitle, "the saved title");
    });
  });

  test("the review loop visits the sheets whose row says Review, also one the service found nothing on", async () => {
    const blank = (name) => ({ name, documentId: sheets[1], metadata: {}, autoFields: [] });
    const rows = [w.extracted(0, { name: "one.pdf" }), blank("two.pdf"), w.extracted(2, { name: "three.pdf" }), blank("four.pdf")];
    await withPage("review-loop", rows, async ({ ui, ids, store }) => {
      // From the page background, as a keyboard user starts: the first sheet's first field takes the focus.
      await ui.evaluate("document.activeElement && document.activeElement.blur();");
      await ui.typeAtPace([{ press: "ArrowDown" }]);
      await waitFor(async () => (await viewedName(ui)) === "one.pdf", { what: "the first sheet viewed" });
      await waitFor(async () => (await ui.focused())?.name === "Sheet Number", { what: "the first field focused" });
      // Accept moves on to the blank sheet; a number typed there and the next Mod+Enter move on in turn.
      await ui.typeAtPace([{ press: "Mod+Enter" }]);
      await waitFor(async () => (await viewedName(ui)) === "two.pdf", { what: "the blank sheet after the first" });
      await waitFor(async () => (await ui.focused())?.name === "Sheet Number", { what: "the blank sheet's first field focused" });
      await ui.typeAtPace(["A-102", { press: "Mod+Enter" }], { delayMs: 80 });
      await waitFor(async () => (await viewedName(ui)) === "three.pdf", { what: "the third sheet" });
      await waitFor(async () => (await ui.focused())?.name === "Sheet Number", { what: "the third sheet's first field focused" });
      await ui.typeAtPace([{ press: "Mod+Enter" }]);
      await waitFor(async () => (await viewedName(ui)) === "four.pdf", { what: "the blank last sheet" });
      await expectSettled(async () => (await store.file(ids[1])).metadata.sheet_number, "A-102", "the number typed on the blank sheet");
    });
  });

  test("lines at the drawing's right and bottom edges take a click at their centre", async () => {
    await withPage("edges", [{ name: EDGE.file, documentId: extra.edge, metadata: {}, autoFields: [] }], async ({ ui, ids, store }) => {
      await viewByRow(ui, EDGE.file);
      await ui.click({ name: "Capture Sheet Number from drawing", role: "button" });
      await countLineClicks(ui);
      // Sheet Number takes the stamp at the right edge; Sheet Title, armed next, the plot line at the bottom.
      for (const [n, key, text] of [[1, "sheet_number", EDGE.stamp], [2, "sheet_title", EDGE.plotted]]) {
        const centre = await lineCentre(ui, ocrLine(extra.edge, text), { toEdge: true });
        await ui.pointerAtPace(centre.x, centre.y);
        await waitFor(async () => (await lineClicks(ui)) === n, { what: `click ${n} on a line` }).catch(() => undefined);
        await expectSettled(async () => (await store.file(ids[0])).metadata[key] ?? null, text, `the line captured into ${key}`);
      }
    });
  });

  test("Settings: every key typed into the filename format and the start number stays", async () => {
    await withPage("settings", [w.extracted(0)], async ({ ui }) => {
      await ui.click({ name: "Settings", role: "button" });
      // The dialog takes the focus when it has opened; the user clicks into the format after that.
      await waitFor(() => ui.evaluate(`return !!document.activeElement?.closest('[role="dialog"]');`), { what: "the dialog focused" });
      await focusField(ui, "Filename format");
      await ui.typeAtPace([{ press: "End" }, " REV B"], { delayMs: 80 });
      // Keys still on their way would follow the focus into the next box: they land first.
      const format = () => ui.evaluate(`return document.querySelector('[aria-label="Filename format"]').textContent.replace(/\s+/g, " ");`);
      await expectSettled(format, "Number Sheet Number - Sheet Title REV B", "the format");
      await focusField(ui, "Start at");
      await ui.typeAtPace([{ press: "Mod+a" }, "120"]);
      await expectSettled(() => ui.evaluate(`return document.querySelector('[data-filename-preview]').textContent;`), /^120 .* REV B\.pdf$/, "the preview");
      await ui.click({ name: "Save", role: "button" });
      await ui.waitForGone({ name: "Settings", role: "dialog" });
      const state = () => ui.evaluate("const s = window.__workspaceHarness.session.getState(); return s.prefixStart + ' ' + s.filenameTemplate;");
      await expectSettled(state, "120 {prefix} {sheet_number} - {sheet_title} REV B", "the saved settings");
    });
  });
});
