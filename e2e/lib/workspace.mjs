// The workspace page on its test-only harness page (workspace/harness/), seeded
// with files the stand-in has read, the same in Chromium and in the desktop host;
// the review loop by keys and Accept within reach, whose cases both run.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pollUntilFinal, uploadPdf } from "../../tools/standin/client.mjs";
import { sheetPdf } from "../../tools/standin/fixtures/make-pdf.mjs";
import { waitFor } from "./desktop.mjs";
import { clickLargestOcrLine, fieldValue, rowTexts, SHEETS } from "./road.mjs";

export const HARNESS_PATH = "workspace/harness/index.html";

/** Uploads SHEETS to the stand-in and waits until each is read; answers their document ids. */
export async function uploadSheets(standin) {
  const docs = [];
  for (const s of SHEETS) {
    const id = await uploadPdf(standin, s.file, sheetPdf({ sheetNumber: s.sheetNumber, sheetTitle: s.sheetTitle }));
    await pollUntilFinal(standin.apiBase, id, 20);
    docs.push(id);
  }
  return docs;
}

/**
 * The harness seen through one driver. `load(pathAndQuery)` opens the harness
 * page and answers the `ui`; `close(ui)` ends that page.
 */
export function workspaceSession({ standin, docs, load, close }) {
  // When the current test's page opened: what the stand-in was told before belongs to earlier tests.
  let since = 0;
  const w = {
    docs,
    /** A row of SHEETS[i] as extraction leaves it: both fields filled, both automatic. */
    extracted: (i, overrides = {}) => ({
      name: SHEETS[i].file,
      documentId: docs()[i],
      metadata: { sheet_number: SHEETS[i].sheetNumber, sheet_title: SHEETS[i].sheetTitle },
      autoFields: ["sheet_number", "sheet_title"],
      ...overrides,
    }),
    /** A fresh page showing `rows`; answers {ui, ids, store, close}. */
    async open(rows) {
      since = Date.now();
      const ui = await load(`${HARNESS_PATH}?api=${encodeURIComponent(standin().apiBase)}`);
      await ui.waitFor({ name: "Add Files", role: "button" });
      const ids = await ui.evaluate(`return window.__workspaceHarness.seed(arguments[0]);`, [rows]);
      if (rows.length > 0) await waitFor(async () => (await rowTexts(ui)).length === rows.length, { what: "the seeded rows" });
      const store = {
        files: () =>
          ui.evaluate(`return window.__workspaceHarness.session.getState().files.map((f) => ({
            id: f.id, metadata: f.metadata ?? {}, auto_fields: f.auto_fields, pinned_fields: f.pinned_fields, rotation: f.rotation,
          }));`),
        file: async (id) => (await store.files()).find((f) => f.id === id),
      };
      return { ui, ids, store, close: () => close(ui) };
    },
    /** What the stand-in was told about one document in this test ({fields, event}), oldest first. */
    toldAbout: (documentId) =>
      (standin().documents.get(documentId)?.metadata ?? []).filter((m) => m.at >= since).sort((a, b) => a.at - b.at),
    confirmed: (documentId) => w.toldAbout(documentId).filter((m) => m.event === "confirmed"),
    focusedName: async (ui) => (await ui.focused())?.name ?? null,
    waitFocus: (ui, name) => waitFor(async () => (await w.focusedName(ui)) === name, { what: `the focus in ${name}` }),
    viewing: (ui, sheet) => waitFor(async () => (await fieldValue(ui, "Sheet Number")) === sheet.sheetNumber, { what: `${sheet.sheetNumber} viewed` }),
    /** Views the first file from the page background with ArrowDown, as a keyboard user starts; `field` gets the focus. */
    async viewFirst(ui, field = "Sheet Number") {
      await ui.evaluate("document.activeElement && document.activeElement.blur();");
      await ui.press("ArrowDown");
      // A loaded machine can drop a key sent while the window still settles (a resize just before):
      // with no file viewed after a while the page did not take it, and it is pressed once more.
      const viewed = await w.viewing(ui, SHEETS[0]).then(() => true, () => false);
      if (!viewed) {
        assert.equal(await fieldValue(ui, "Sheet Number").catch(() => null), null, "a file other than the first viewed");
        await ui.evaluate("document.activeElement && document.activeElement.blur();");
        await ui.press("ArrowDown");
        await w.viewing(ui, SHEETS[0]);
      }
      await w.waitFocus(ui, field);
    },
  };
  return w;
}

/** The review loop by keys, with edits still waiting to be saved. `w` is a workspaceSession. */
export function reviewLoopCases(w) {
  const { extracted, toldAbout, confirmed, focusedName, waitFocus, viewing, viewFirst } = w;
  const openWorkspace = (rows) => w.open(rows);
  const docs = () => w.docs();
  describe("the review loop by keys", () => {
    for (const [how, clear] of [
      ["Mod+Backspace", (ui) => ui.press("Mod+Backspace")],
      ["the Clear button", (ui) => ui.click({ name: "Clear fields", exact: false, role: "button" })],
    ]) {
      test(`${how} right after typing clears what the user sees and accepts nothing`, async () => {
        const { ui, ids, store, close } = await openWorkspace([extracted(0)]);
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
        assert.deepEqual(confirmed(docs()[0]), []);
        await close();
      });
    }

    test("clearing with nothing typed still leaves the row waiting for review", async () => {
      const { ui, ids, store, close } = await openWorkspace([extracted(0)]);
      await viewFirst(ui);
      await ui.press("Mod+Backspace");
      await waitFor(async () => Object.keys((await store.file(ids[0])).metadata).length === 0, { what: "the stored fields cleared" });
      const row = await waitFor(async () => {
        const [text] = await rowTexts(ui);
        return !text.includes(SHEETS[0].sheetNumber) && text;
      }, { what: "the row without its values" });
      assert.match(row, /Review/);
      assert.doesNotMatch(row, /Accepted/);
      await close();
    });

    test("Mod+Enter from Sheet Title accepts the edit; each next file gets the automatic focus", async () => {
      const { ui, ids, store, close } = await openWorkspace([extracted(0), extracted(1), extracted(2)]);
      await viewFirst(ui);
      await ui.click({ name: "Sheet Title", role: "textbox" });
      await ui.press("End");
      await ui.type(" 2");
      await ui.waitFor({ name: "Accept", exact: false, role: "button", within: "[data-capture-panel]" });
      await ui.press("Mod+Enter");
      await viewing(ui, SHEETS[1]);
      await waitFocus(ui, "Sheet Number");
      await waitFor(() => confirmed(docs()[0]).length === 1, { what: "the accept told to the service" });
      assert.deepEqual(confirmed(docs()[0])[0].fields, { sheet_number: SHEETS[0].sheetNumber, sheet_title: `${SHEETS[0].sheetTitle} 2` });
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
      await close();
    });

    test("Mod+Enter does what the button shows at the key press: Accept tells the service, Next does not", async () => {
      // The first file's title is its only automatic field: once its edit is saved the file is reviewed and the button reads Next.
      const { ui, close } = await openWorkspace([extracted(0, { autoFields: ["sheet_title"] }), extracted(1), extracted(2)]);
      await viewFirst(ui, "Sheet Title");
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
      await waitFor(() => confirmed(docs()[1]).length === 1, { what: "the second file's accept" });
      assert.deepEqual(confirmed(docs()[1])[0].fields, { sheet_number: SHEETS[1].sheetNumber, sheet_title: `${SHEETS[1].sheetTitle} B` });
      // The first file was moved past, not accepted: the service heard its correction only.
      assert.deepEqual(confirmed(docs()[0]), []);
      // (Typing may pause past the save delay between keys: each pause saves, and tells, what was typed so far.)
      const told = toldAbout(docs()[0]);
      assert.deepEqual([...new Set(told.map((m) => m.event))], ["corrected"]);
      assert.equal(told.at(-1).fields.sheet_title, `${SHEETS[0].sheetTitle} A`);
      await close();
    });

    test("C captures the sheet number from the drawing and moves on to the title", async () => {
      const { ui, ids, store, close } = await openWorkspace([extracted(0, { metadata: { sheet_title: SHEETS[0].sheetTitle }, autoFields: ["sheet_title"] })]);
      await ui.evaluate("document.activeElement && document.activeElement.blur();");
      await ui.press("ArrowDown");
      await waitFocus(ui, "Sheet Number");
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
      await close();
    });

    test("a row menu keeps the focus: arrows move in it and Escape closes only the menu", async () => {
      const { ui, close } = await openWorkspace([extracted(0), extracted(1)]);
      await ui.rightClick({ name: SHEETS[1].sheetNumber, exact: false, role: "row" });
      await viewing(ui, SHEETS[1]);
      await waitFor(async () => (await ui.focused())?.role === "menuitem", { what: "the menu focused" });
      const first = await focusedName(ui);
      await ui.press("ArrowDown");
      await waitFor(async () => (await ui.focused())?.role === "menuitem" && (await focusedName(ui)) !== first, { what: "the next menu item" });
      await ui.press("Escape");
      await waitFor(async () => !(await ui.exists({ role: "menu" })) && (await ui.focused())?.role !== "menuitem", { what: "the menu closed" });
      assert.equal(await fieldValue(ui, "Sheet Number"), SHEETS[1].sheetNumber, "the file stays viewed");
      await close();
    });
  });
}

const ACCEPT = { name: "Accept", exact: false, role: "button", within: "[data-capture-panel]" };
const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/**
 * The sidebar's Accept stays wholly in the window, uncovered and clickable, whatever else the page shows:
 * at the host's smallest window (900 × 600) and at larger ones, with the release banner, a long output
 * name, the Data Rules rail with replacements added, and a toast. `w` is a workspaceSession.
 */
export function acceptWithinReachCases(w) {
  const { extracted, viewFirst } = w;
  // The viewed file has a long title: its output name takes three lines in the sidebar.
  const LONG_TITLE = "DÉMOLITION FAÇADE NORD & ÉTAGE - PLAN DE REPÉRAGE DES RÉSEAUX EXISTANTS";
  const nineFiles = (longTitle) =>
    Array.from({ length: 9 }, (_, i) =>
      extracted(i % 3, { name: `scan-${i + 1}.pdf`, ...(i === 0 && longTitle ? { metadata: { sheet_number: SHEETS[0].sheetNumber, sheet_title: LONG_TITLE } } : {}) }),
    );
  const cases = [
    { name: "1280 × 720, nine files, the release banner and a long title", size: [1280, 720], banner: true, longTitle: true },
    { name: "1400 × 900, the release banner and the Data Rules rail with a replacement added", size: [1400, 900], banner: true, replacements: 1 },
    { name: "1400 × 900, the Data Rules rail grown to its limit by three replacements", size: [1400, 900], replacements: 3 },
    { name: "1400 × 900, a toast showing", size: [1400, 900], toast: true },
    {
      name: "900 × 600 (the smallest window), the banner, a long title, the rail with a replacement and a toast",
      size: [900, 600],
      banner: true,
      longTitle: true,
      replacements: 1,
      toast: true,
    },
  ];
  describe("Accept within reach", () => {
    for (const c of cases) {
      test(c.name, async () => {
        const { ui, ids, store, close } = await w.open(nineFiles(c.longTitle));
        try {
          await ui.resizeWindow(...c.size);
          if (c.banner) {
            await ui.evaluate(`window.__workspaceHarness.whatsNew.setState({ lastSeen: null, releases: [arguments[0]] });`, [
              { version: "0.6.1", date: "2026-12-01", headline: "Faster review", feature: true, summary: ["Keys all the way."], url: "", embedUrl: "" },
            ]);
            await ui.waitForText("Introducing Faster review.");
          }
          await viewFirst(ui);
          if (c.replacements) {
            await ui.click({ name: "Data Rules", role: "button" });
            await ui.click({ name: "Data rules enabled", role: "switch" });
            for (let n = 1; n <= c.replacements; n++) {
              await ui.click({ name: "Add", role: "button", within: 'section[aria-label="Data Rules"]' });
              // The new card's find box takes the focus once the card is drawn and the rail has grown.
              await waitFor(
                () =>
                  ui.evaluate(
                    `const cards = [...document.querySelectorAll("[data-replacement-card]")];
                     return cards.length === arguments[0] && cards[cards.length - 1].contains(document.activeElement);`,
                    [n],
                  ),
                { what: `replacement ${n} added` },
              );
            }
          }
          if (c.toast) {
            // "Menu", or "Menu — new release notes" beside the banner.
            await ui.click({ name: "Menu", exact: false, role: "button", within: '[aria-label="App toolbar"]' });
            await ui.click({ name: "Check for updates", role: "menuitem" });
          }
          let last = null;
          const reached = await waitFor(
            async () => {
              last = await ui.reach(ACCEPT, { alongside: ".fui-Toast" });
              if (c.toast && !last?.alongside) return false;
              return last;
            },
            { what: "the Accept button (and the toast)" },
          );
          const state = { inside: reached.inside, onTop: reached.onTop, underToast: !!reached.alongside && overlaps(reached.rect, reached.alongside) };
          assert.deepEqual(state, { inside: true, onTop: true, underToast: false }, `Accept at ${JSON.stringify(last)}`);
          await ui.clickAt(ACCEPT);
          await waitFor(async () => (await store.file(ids[0])).auto_fields.length === 0, { what: "the first file accepted" });
        } finally {
          await ui.resizeWindow(1400, 900).catch(() => undefined);
          await close();
        }
      });
    }
  });
}
