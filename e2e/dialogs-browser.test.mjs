// The filename-format editor and the Settings dialog in a real browser
// (Chromium): caret, typing, paste, pill removal and pill moves by pointer,
// and what Save hands to the session store.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { launchChromium, serveDist } from "./lib/browser.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const dist = process.env.AMBREL_FRONTEND_DIST ?? join(repo, "dist");

let site;
let browser;
let page;

before(async () => {
  assert.ok(existsSync(join(dist, "e2e-dialogs.html")), `a test build of the front-end in ${dist}`);
  site = await serveDist(dist);
  browser = await launchChromium();
  await browser.grantPermissions(["clipboard-read", "clipboard-write"], { origin: site.origin });
});

after(async () => {
  await browser?.close();
  await site?.close();
});

async function openPage() {
  page = await browser.newPage();
  await page.goto(`${site.origin}/e2e-dialogs.html`);
  await page.waitForFunction(() => document.querySelector('[data-testid="e2e-dialogs"]')?.textContent === "ready");
}

/** Mounts the bare editor with a value; answers the editor locator. */
async function editorWith(value) {
  await page.evaluate((v) => {
    window.__dialogs.emitted.length = 0;
    window.__dialogs.show({ kind: "none" });
  }, value);
  await page.evaluate((v) => window.__dialogs.show({ kind: "editor", value: v }), value);
  const editor = page.getByRole("textbox", { name: "Filename format" });
  await editor.waitFor();
  return editor;
}

// Waits until `locator` reads `text`: store changes reach the page once a frame.
async function textBecomes(locator, text, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  let now = await locator.textContent();
  while (now !== text && Date.now() < end) {
    await new Promise((resolve) => setTimeout(resolve, 25));
    now = await locator.textContent();
  }
  assert.equal(now, text);
}

const template = () => page.locator('[data-testid="template"]').textContent();
const lastEmitted = () => page.evaluate(() => window.__dialogs.emitted.at(-1) ?? null);
/** The editor's children as text runs and tokens: ["text", "{prefix}", …]. */
const children = () =>
  page.evaluate(() =>
    Array.from(document.querySelector("[data-filename-format-editor]").childNodes).map((n) =>
      n.nodeType === 1 ? (n.getAttribute("data-token") ?? `<${n.nodeName}>`) : n.textContent,
    ),
  );

/** Puts the caret in the editor: in text node `child` at `offset`, or between children when offset is null. */
async function caretAt(child, offset) {
  await page.evaluate(
    ([child, offset]) => {
      const editor = document.querySelector("[data-filename-format-editor]");
      editor.focus();
      const range = document.createRange();
      if (offset === null) range.setStart(editor, child);
      else range.setStart(editor.childNodes[child], offset);
      range.collapse(true);
      const sel = getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    },
    [child, offset],
  );
}

async function pillBox(token) {
  return page.locator(`[data-filename-format-editor] [data-token="${token}"]`).boundingBox();
}

describe("the filename-format editor", () => {
  before(openPage);

  test("builds pills from DOM text only, also from a stored template", async () => {
    await editorWith('{prefix}<img src=x onerror="window.__pwned=1">{sheet_title}<b>x</b>');
    assert.deepEqual(await children(), ["{prefix}", '<img src=x onerror="window.__pwned=1">', "{sheet_title}", "<b>x</b>"]);
    assert.equal(await page.locator("[data-filename-format-editor] img, [data-filename-format-editor] b").count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    const labels = await page.locator("[data-filename-format-editor] [data-token]").allTextContents();
    assert.deepEqual(labels, ["Number", "Sheet Title"]);
    assert.equal(await page.locator('[data-filename-format-editor] [data-remove][aria-label="Remove"]').count(), 2);
  });

  test("typed blanks collapse in the template but stay on screen; Enter inserts nothing", async () => {
    const editor = await editorWith("{prefix}");
    await editor.click();
    await page.keyboard.press("End");
    await page.keyboard.type("A  B");
    await page.keyboard.press("Enter");
    assert.equal(await lastEmitted(), "{prefix}A B");
    assert.equal(await template(), "{prefix}A B");
    assert.deepEqual(await children(), ["{prefix}", "A  B"]);
  });

  test("Home and End reach past pills at either end of the line", async () => {
    await editorWith("{prefix} - {sheet_title}");
    await caretAt(1, 1);
    await page.keyboard.press("End");
    await page.keyboard.type("X");
    assert.equal(await lastEmitted(), "{prefix} - {sheet_title}X");
    await page.keyboard.press("Home");
    await page.keyboard.type("Y");
    assert.equal(await lastEmitted(), "Y{prefix} - {sheet_title}X");
  });

  test("paste inserts plain text on one line at the caret", async () => {
    const editor = await editorWith("ab");
    await editor.click();
    await caretAt(0, 1);
    await page.evaluate(() => navigator.clipboard.writeText("x\r\n\r\ny\n{original}"));
    await page.keyboard.press("Control+V");
    await page.waitForFunction(() => window.__dialogs.emitted.length > 0);
    assert.equal(await lastEmitted(), "ax y {original}b");
    // Pasted token text stays text.
    assert.equal(await page.locator("[data-filename-format-editor] [data-token]").count(), 0);
  });

  test("Backspace after a pill and Delete before one remove the whole pill", async () => {
    await editorWith("a{sheet_number}b{sheet_title}c");
    await caretAt(2, 0); // start of "b"
    await page.keyboard.press("Backspace");
    assert.equal(await lastEmitted(), "ab{sheet_title}c");
    await page.keyboard.type("Z");
    assert.equal(await lastEmitted(), "aZb{sheet_title}c", "the caret stayed where the pill was");

    await editorWith("{prefix}{sheet_title}");
    await caretAt(1, null); // between the two pills
    await page.keyboard.press("Delete");
    assert.equal(await lastEmitted(), "{prefix}");
    await page.keyboard.press("Backspace");
    assert.equal(await lastEmitted(), "");
    // Plain text is edited as usual.
    await page.keyboard.type("xy");
    await page.keyboard.press("Backspace");
    assert.equal(await lastEmitted(), "x");
  });

  test("insertToken puts a pill at the caret, replacing a selection, with the caret after it", async () => {
    await editorWith("abcd");
    await caretAt(0, 2);
    await page.evaluate(() => window.__dialogs.editor.insertToken("{sheet_number}"));
    assert.equal(await lastEmitted(), "ab{sheet_number}cd");
    await page.keyboard.type("-");
    assert.equal(await lastEmitted(), "ab{sheet_number}-cd");

    await page.evaluate(() => {
      const editor = document.querySelector("[data-filename-format-editor]");
      const text = editor.lastChild;
      const range = document.createRange();
      range.setStart(text, 0);
      range.setEnd(text, 2); // "-c"
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
    await page.evaluate(() => window.__dialogs.editor.insertToken("{original}"));
    assert.equal(await lastEmitted(), "ab{sheet_number}{original}d");

    // Without a selection in the editor the pill goes at the end.
    await page.evaluate(() => getSelection().removeAllRanges());
    await page.evaluate(() => window.__dialogs.editor.insertToken("{prefix}"));
    assert.equal(await lastEmitted(), "ab{sheet_number}{original}d{prefix}");
  });

  test("the remove button removes its pill", async () => {
    await editorWith("{prefix} {sheet_number}");
    const pill = page.locator('[data-filename-format-editor] [data-token="{prefix}"]');
    await pill.hover();
    await pill.locator("[data-remove]").click();
    assert.equal(await lastEmitted(), " {sheet_number}");
    assert.deepEqual(await children(), [" ", "{sheet_number}"]);
  });

  test("a pill dropped on the left half of another lands before it, on the right half after it", async () => {
    await editorWith("{prefix} {sheet_number} {sheet_title}");
    let from = await pillBox("{sheet_title}");
    let to = await pillBox("{prefix}");
    await page.mouse.move(from.x + 10, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 4, from.y + from.height / 2, { steps: 2 });
    await page.mouse.move(to.x + 4, to.y + to.height / 2, { steps: 5 });
    assert.equal(await page.locator("[data-drop-indicator]").count(), 1);
    await page.mouse.up();
    assert.equal(await lastEmitted(), "{sheet_title}{prefix} {sheet_number} ");
    assert.equal(await page.locator("[data-drop-indicator]").count(), 0);
    assert.equal(await page.evaluate(() => document.querySelectorAll('[aria-hidden="true"][style*="1000000"]').length), 0, "the ghost is gone");

    from = await pillBox("{sheet_title}");
    to = await pillBox("{sheet_number}");
    await page.mouse.move(from.x + 10, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width - 4, to.y + to.height / 2, { steps: 8 });
    await page.mouse.up();
    assert.equal(await lastEmitted(), "{prefix} {sheet_number}{sheet_title} ");
  });

  test("a press without 5 px of movement, a drop outside, and Escape leave the pill in place", async () => {
    await editorWith("{prefix} {sheet_number}");
    const box = await pillBox("{sheet_number}");
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 10, y);
    await page.mouse.down();
    await page.mouse.move(box.x + 13, y + 3);
    await page.mouse.up();
    assert.equal(await lastEmitted(), null);

    await page.mouse.move(box.x + 10, y);
    await page.mouse.down();
    await page.mouse.move(box.x - 200, y, { steps: 5 });
    await page.mouse.move(box.x - 200, y + 300, { steps: 5 });
    assert.equal(await page.locator("[data-drop-indicator]:visible").count(), 0, "no indicator outside the editor");
    await page.mouse.up();
    assert.equal(await lastEmitted(), null);
    assert.deepEqual(await children(), ["{prefix}", " ", "{sheet_number}"]);

    await page.mouse.move(box.x + 10, y);
    await page.mouse.down();
    await page.mouse.move(box.x - 100, y, { steps: 5 });
    await page.keyboard.press("Escape");
    await page.mouse.up();
    assert.equal(await lastEmitted(), null);
    assert.equal(await page.locator('[data-filename-format-editor] [data-token="{sheet_number}"]').evaluate((p) => p.style.opacity), "");
  });
});

describe("the Settings dialog", () => {
  before(openPage);

  const store = (expr) => page.evaluate(`(() => { const s = window.__dialogs.store.getState(); return ${expr}; })()`);
  const openSettings = async (tab) => {
    await page.evaluate((t) => window.__dialogs.show({ kind: "settings", tab: t }), tab);
    await page.getByRole("dialog", { name: "Settings" }).waitFor();
  };
  const dialogClosed = () => page.getByRole("dialog", { name: "Settings" }).waitFor({ state: "detached" });

  test("Save with no change only closes; a value the store took meanwhile is kept", async () => {
    await openSettings("format");
    await page.evaluate(() => window.__dialogs.store.getState().setPrefixWidth(4));
    await page.getByRole("button", { name: "Save" }).click();
    await dialogClosed();
    assert.equal(await store("s.prefixWidth"), 4);
    assert.equal(await store("s.filenameTemplate"), "{prefix} {sheet_number} - {sheet_title}");
  });

  test("Start at keeps digits; Escape during a pill drag keeps the dialog open; Save sends the edits", async () => {
    await openSettings("format");
    const start = page.getByRole("textbox", { name: "Start at" });
    await start.fill("");
    await start.pressSequentially("0a07");
    assert.equal(await start.inputValue(), "007");
    assert.match(await page.locator("[data-filename-preview]").textContent(), /^0007 A101 - FLOOR PLAN\.pdf$/);

    const pill = page.locator('[data-filename-format-editor] [data-token="{sheet_title}"]');
    const box = await pill.boundingBox();
    await page.mouse.move(box.x + 10, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x - 60, box.y + box.height / 2, { steps: 5 });
    await page.keyboard.press("Escape");
    await page.mouse.up();
    assert.equal(await page.getByRole("dialog", { name: "Settings" }).isVisible(), true);

    // A token button inserts at the caret kept in the editor.
    await page.getByRole("textbox", { name: "Filename format" }).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" ");
    await page.getByRole("button", { name: "Original Name" }).click();
    assert.match(await page.locator("[data-filename-preview]").textContent(), /^0007 A101 - FLOOR PLAN scan01\.pdf$/);

    await page.getByRole("button", { name: "Save" }).click();
    await dialogClosed();
    assert.equal(await store("s.prefixStart"), 7);
    assert.equal(await store("s.filenameTemplate"), "{prefix} {sheet_number} - {sheet_title} {original}");
  });

  test("turning Auto Export on without a folder asks for one; Save stores the folder first", async () => {
    await openSettings("automation");
    assert.equal(await page.getByText("Require human review before export").count(), 0);
    await page.getByRole("switch", { name: "Auto Export" }).click();
    await page.getByRole("radio", { name: "Require human review before export" }).waitFor();
    // The browser's folder stand-in answers its fixed folder.
    assert.match(await page.getByRole("dialog").textContent(), /Folder: Downloads —/);
    await page.getByRole("radio", { name: "Auto-accept high-confidence results" }).click();
    await page.getByText("Confident extractions export automatically", { exact: false }).waitFor();
    await page.evaluate(() => {
      const s = window.__dialogs.store;
      window.__order = [];
      s.subscribe((now, before) => {
        if (now.outputDirectory !== before.outputDirectory) window.__order.push("folder");
        if (now.autoExport !== before.autoExport) window.__order.push("autoExport");
        if (now.autoAccept !== before.autoAccept) window.__order.push("autoAccept");
      });
    });
    await page.getByRole("button", { name: "Save" }).click();
    await dialogClosed();
    assert.deepEqual(await page.evaluate(() => window.__order), ["folder", "autoExport", "autoAccept"]);
    assert.equal(await store("s.outputDirectory"), "Downloads");
    assert.equal(await store("s.workflowExport"), true, "the store's own flag, set by Auto Export");
  });

  test("Cancel sends nothing", async () => {
    await openSettings("automation");
    await page.getByRole("switch", { name: "Auto Rename" }).click();
    await page.getByRole("button", { name: "Cancel" }).click();
    await dialogClosed();
    assert.equal(await store("s.autoRename"), false);
  });
});

describe("the Data Rules panel", () => {
  before(openPage);

  test("a new card takes the focus, shows pattern errors, previews in the store and applies", async () => {
    await page.evaluate(async () => {
      const s = window.__dialogs.store.getState();
      const [a, b] = await s.addFileEntries([
        { name: "a.pdf", localPath: "browser-file://1/a.pdf" },
        { name: "b.pdf", localPath: "browser-file://2/b.pdf" },
      ]);
      await s.updateFile(a.id, { status: "completed", metadata: { sheet_number: "A1", sheet_title: "FIRST FLOOR PLAN" } });
      await s.updateFile(b.id, { status: "completed", metadata: { sheet_title: "ROOF PLAN" } });
      s.setAutoRename(true);
      window.__dialogs.show({ kind: "rules" });
    });
    const rail = page.getByRole("region", { name: "Data Rules" });
    await rail.waitFor();
    const impact = rail.locator("[data-rules-impact]");
    await textBecomes(impact, "Rules off — showing raw values.");
    assert.equal(await rail.getByRole("button", { name: "Add" }).isDisabled(), true, "the list is disabled while the rules are off");

    await rail.getByRole("switch", { name: "Data rules enabled" }).click();
    await textBecomes(impact, "No files affected.");
    assert.equal(await rail.getByText("Auto Rename is on — applying will rewrite file names on disk.").count(), 1);
    assert.equal(await rail.getByRole("button", { name: "Apply" }).isEnabled(), true);

    await rail.getByRole("button", { name: "Add" }).click();
    const find = rail.getByRole("textbox", { name: "Find" });
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Find");
    assert.equal(await find.getAttribute("placeholder"), "find");
    assert.equal(await rail.getByRole("combobox", { name: "Apply to" }).textContent(), "Both fields");

    await page.keyboard.type("(");
    await rail.getByRole("checkbox", { name: "Regex" }).click();
    await rail.getByText("Not a valid pattern — this rule is ignored.").waitFor();
    await find.fill("FIRST\\s");
    await rail.getByText("Not a valid pattern — this rule is ignored.").waitFor({ state: "detached" });
    await rail.getByRole("textbox", { name: "Replace with" }).fill("1ST ");
    await textBecomes(impact, "1/2 Sheet Title");
    assert.equal(await page.evaluate(() => window.__dialogs.store.getState().files[0].effective.sheet_title), "1ST FLOOR PLAN");

    await rail.getByRole("button", { name: "Apply" }).click();
    const applied = await page.evaluate(() => {
      const s = window.__dialogs.store.getState();
      return { draft: s.draftRules, enabled: s.dataRules.enabled, find: s.dataRules.replacements[0].find, regex: s.dataRules.replacements[0].regex };
    });
    assert.deepEqual(applied, { draft: null, enabled: true, find: "FIRST\\s", regex: true });
    // The store has applied at once; the panel shows it at its next rendering.
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="rail"] button')].find((b) => b.textContent.trim() === "Apply")?.disabled === true);
    await rail.getByText("Auto Rename is on", { exact: false }).waitFor({ state: "detached" });

    // Reset is a draft that keeps the switch; closing the rail reverts it.
    await rail.getByRole("button", { name: "Reset" }).click();
    await textBecomes(impact, "No files affected.");
    await page.evaluate(() => window.__dialogs.store.getState().revertDraftRules());
    await textBecomes(impact, "1/2 Sheet Title");
  });

  test("the card that makes the list overflow asks the rail to grow by the overflow; deleting never does", async () => {
    await page.evaluate(() => {
      window.__dialogs.show({ kind: "none" });
      window.__dialogs.grown.length = 0;
    });
    await page.evaluate(() => window.__dialogs.show({ kind: "rules" }));
    const rail = page.getByRole("region", { name: "Data Rules" });
    await rail.waitFor();
    const overflow = () =>
      page.evaluate(() => {
        const el = document.querySelector('[data-testid="rail"] [data-replacement-card]')?.closest("section")?.children[1];
        return el ? el.scrollHeight - el.clientHeight : 0;
      });
    const cards = () => page.evaluate(() => document.querySelectorAll('[data-testid="rail"] [data-replacement-card]').length);
    const before = await cards();
    let added = 0;
    while ((await page.evaluate(() => window.__dialogs.grown.length)) === 0 && added < 12) {
      await rail.getByRole("button", { name: "Add" }).click();
      added += 1;
      // The panel measures once the new card is drawn; the next click waits for that.
      await page.waitForFunction((n) => document.querySelectorAll('[data-testid="rail"] [data-replacement-card]').length === n, before + added);
    }
    const grown = await page.evaluate(() => [...window.__dialogs.grown]);
    assert.equal(grown.length, 1);
    assert.ok(grown[0] > 0);
    assert.equal(grown[0], await overflow());
    await rail.getByRole("button", { name: "Delete this replacement" }).first().click();
    await rail.getByRole("button", { name: "Delete this replacement" }).first().click();
    assert.equal(await page.evaluate(() => window.__dialogs.grown.length), 1);
  });
});

describe("File info in a plain browser", () => {
  before(openPage);

  test("reads the picked PDF's facts and offers neither restore nor Show in folder", async () => {
    const bytes = readFileSync(join(repo, "tools/standin/fixtures/sheets-rotated.pdf")).toString("base64");
    await page.evaluate(async (data) => {
      const h = window.__dialogs;
      const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], "S-201.pdf", { type: "application/pdf" });
      const handle = h.fileAccess.registerPickedFile(file, "S-201.pdf");
      const s = h.store.getState();
      const [row] = await s.addFileEntries([{ name: "S-201.pdf", localPath: handle }]);
      await s.updateFile(row.id, { status: "completed", original_filename: "scan.pdf", file_size: 512, pages: 2 });
      h.show({ kind: "info", fileId: row.id });
    }, bytes);
    const dialog = page.getByRole("dialog", { name: "File info" });
    await dialog.waitFor();
    const value = (label) => dialog.getByRole("group", { name: label, exact: true }).locator("span").last();
    await value("Page size").waitFor();
    // The first page is 1224 × 792 points with /Rotate 90: its sides are swapped.
    assert.equal(await value("Page size").textContent(), '11.0" × 17.0"');
    assert.equal(await value("Size").textContent(), "512 B");
    assert.equal(await value("Original name").textContent(), "scan.pdf");
    assert.equal(await dialog.getByRole("button", { name: "Restore original filename" }).count(), 0);
    assert.equal(await dialog.getByRole("button", { name: "Show in folder" }).count(), 0);
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });
  });
});
