// Shared pieces of the whole-road tests: the drawings, the stand-in's view of
// the review, and the page's OCR lines.

import { copyFileSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DRAWINGS } from "../../tools/standin/fixtures/drawings.mjs";
import { sheetPdf } from "../../tools/standin/fixtures/make-pdf.mjs";
import { waitFor } from "./desktop.mjs";

export const TEST_API_BASE_KEY = "ambrel_test_api_base";

export const SHEETS = [
  { file: "scan-1.pdf", sheetNumber: "A-101", sheetTitle: "FIRST FLOOR PLAN" },
  { file: "scan-2.pdf", sheetNumber: "A-102", sheetTitle: "SECOND FLOOR PLAN" },
  { file: "scan-3.pdf", sheetNumber: "A-103", sheetTitle: "ROOF PLAN" },
];

/** Three one-sheet drawings in a fresh folder: {dir, paths}. */
export function writeDrawings() {
  const dir = mkdtempSync(join(tmpdir(), "ambrel-road-"));
  const drawings = join(dir, "Drawings");
  mkdirSync(drawings);
  const paths = SHEETS.map((s) => {
    const path = join(drawings, s.file);
    writeFileSync(path, sheetPdf({ sheetNumber: s.sheetNumber, sheetTitle: s.sheetTitle }));
    return path;
  });
  return { dir, drawings, paths };
}

const drawingsFolder = new URL("../../tools/standin/fixtures/drawings/", import.meta.url);

/**
 * `count` drawings in a fresh folder: copies of the stand-in's drawings with a
 * text layer, in turn, each under a name of its own: {dir, drawings, paths}.
 */
export function copyDrawings(count) {
  const dir = mkdtempSync(join(tmpdir(), "ambrel-set-"));
  const drawings = join(dir, "Drawings");
  mkdirSync(drawings);
  const sources = DRAWINGS.filter((d) => !d.scanned).map((d) => d.file);
  const paths = Array.from({ length: count }, (_, i) => {
    const source = sources[i % sources.length];
    const path = join(drawings, `${String(i + 1).padStart(4, "0")}-${source}`);
    copyFileSync(new URL(source, drawingsFolder), path);
    return path;
  });
  return { dir, drawings, paths };
}

/**
 * Points the page at the stand-in (test builds read this at start-up) and loads
 * it again. In the desktop host the reload waits until the first page's calls
 * have reached the host (a later call has been answered), so that none of its
 * subscriptions is still on its way; the new page is told apart from the old by
 * a mark the old one carries.
 */
export async function pointAtStandin(ui, apiBase) {
  await ui.waitFor({ name: "Add Files", role: "button" });
  if (ui.kind === "browser") {
    // The shell moves the address to "/", which a plain file server does not serve.
    await ui.evaluate(`localStorage.setItem(arguments[0], arguments[1]);`, [TEST_API_BASE_KEY, apiBase]);
    await ui.page.goto(new URL("/index.html", ui.page.url()).href);
  } else {
    await ui.evaluate(`return window.__AMBREL__.invoke("plugin:app|name").then(() => true);`);
    await ui.evaluate(`window.__oldPage = true; localStorage.setItem(arguments[0], arguments[1]); location.reload();`, [TEST_API_BASE_KEY, apiBase]);
    await waitFor(() => ui.evaluate(`return document.readyState !== "loading" && !window.__oldPage;`).catch(() => false), { what: "the page loaded again" });
  }
  await ui.waitFor({ name: "Add Files", role: "button" });
}

/** The field values the stand-in was told ({fields, event}), oldest first. */
export function metadataPosts(standin) {
  return [...standin.documents.values()].flatMap((d) => d.metadata ?? []).sort((a, b) => a.at - b.at);
}

const LARGEST_LINE = `
  const lines = [...document.querySelectorAll("[data-no-pan]")].filter((el) => el.getBoundingClientRect().height > 0);
  lines.sort((a, b) => b.getBoundingClientRect().height - a.getBoundingClientRect().height);
  return lines[0] ?? null;
`;

/** Clicks the largest OCR line drawn over the page: the sheet number of the title block. */
export async function clickLargestOcrLine(ui) {
  await waitFor(() => ui.evaluate(`${LARGEST_LINE.replace("return lines[0] ?? null;", "return lines.length > 0;")}`), { what: "OCR lines over the drawing" });
  if (ui.kind === "browser") {
    const handle = await ui.page.evaluateHandle(`(() => { ${LARGEST_LINE} })()`);
    await handle.asElement().click();
  } else {
    await ui.clickElement(await ui.evaluate(LARGEST_LINE));
  }
}

/** The text of each table row, in list order. */
export function rowTexts(ui) {
  return ui.evaluate(`return [...document.querySelectorAll("[data-file-table] [data-row-id]")].map((r) => r.innerText);`);
}

/** The value of the review field labelled `label`. */
export function fieldValue(ui, label) {
  return ui.evaluate(
    `const panel = document.querySelector("[data-capture-panel]");
     const field = panel && [...panel.querySelectorAll("input, textarea")].find((el) => (el.labels && [...el.labels].some((l) => l.innerText.includes(arguments[0]))) || el.getAttribute("aria-label") === arguments[0]);
     return field ? field.value : null;`,
    [label],
  );
}

export async function rowCount(ui) {
  return ui.evaluate(`return document.querySelectorAll("[data-file-table] [data-row-id]").length;`);
}

/** The value of the filter box. */
export function filterValue(ui) {
  return ui.evaluate(`const el = document.querySelector('input[aria-label="Filter files"]'); return el ? el.value : null;`);
}
