// The file table in Chromium, on its test-only harness page (table/harness/): virtual
// rows, keyboard focus, filtering and drag reordering with a real pointer.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchChromium, serveDist } from "./lib/browser.mjs";
import { browserUi } from "./lib/ui.mjs";
import { waitFor } from "./lib/desktop.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
let site;
let browser;

before(async () => {
  const dist = process.env.AMBREL_FRONTEND_DIST ?? join(repo, "dist");
  assert.ok(existsSync(join(dist, "table/harness/index.html")), `a test build of the front-end in ${dist}`);
  site = await serveDist(dist);
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

// React reports every commit to a developer-tools hook present before it loads. This one
// records, per row element, each render that gave the row new props: a row rendered again
// has its element's props replaced while the element stays. It counts the header's cells
// rendered again in the same way.
function watchRowRenders() {
  const seen = new WeakMap();
  const record = (window.__rowRenders = { mounted: 0, again: [], headerAgain: 0 });
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    inject: () => 1,
    onCommitFiberUnmount() {},
    onCommitFiberRoot(_id, root) {
      const stack = [root.current];
      while (stack.length) {
        const fiber = stack.pop();
        if (fiber.sibling) stack.push(fiber.sibling);
        if (fiber.child) stack.push(fiber.child);
        const props = fiber.memoizedProps;
        if (typeof fiber.type !== "string" || !props) continue;
        if (props.role === "columnheader") {
          const last = seen.get(fiber.stateNode);
          if (last !== undefined && last !== props) record.headerAgain++;
          seen.set(fiber.stateNode, props);
          continue;
        }
        if (props["data-row-id"] === undefined) continue;
        const last = seen.get(fiber.stateNode);
        if (last === undefined) record.mounted++;
        else if (last !== props) record.again.push(props["data-row-id"]);
        seen.set(fiber.stateNode, props);
      }
    },
  };
}

async function openTable(n, extra = "", { watchRenders = false } = {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  if (watchRenders) await page.addInitScript(watchRowRenders);
  await page.goto(`${site.origin}/table/harness/index.html?n=${n}${extra}`);
  await page.waitForSelector("[data-row-id]");
  const ui = browserUi(page, { artifacts: "file-table-browser" });
  const harness = {
    state: () => page.evaluate(() => window.__tableHarness.state()),
    calls: () => page.evaluate(() => window.__tableHarness.calls),
    clearCalls: () => page.evaluate(() => void (window.__tableHarness.calls.length = 0)),
    setFilter: (q) => page.evaluate((q) => window.__tableHarness.setFilter(q), q),
    renderedIds: () => page.evaluate(() => [...document.querySelectorAll("[data-file-table] [data-row-id]")].map((r) => r.dataset.rowId)),
    focusedRowId: () => page.evaluate(() => document.activeElement?.closest("[data-row-id]")?.dataset.rowId ?? null),
    numberOf: (id) => page.evaluate((id) => document.querySelector(`[data-row-id="${id}"] [role="gridcell"]:nth-child(3)`)?.textContent, id),
  };
  return { page, ui, harness, errors };
}

const until = async (fn, what) => {
  const t0 = Date.now();
  await waitFor(fn, { timeoutMs: 10000, what });
  if (process.env.TRACE_WAITS) console.log(what, Date.now() - t0);
};

test("only the rows near the visible part are rendered, and scrolling brings the others", async () => {
  const { page, harness, errors } = await openTable(5000);
  const first = await harness.renderedIds();
  assert.ok(first.length > 10 && first.length < 80, `rendered ${first.length} of 5000`);
  assert.equal(first[0], "f0");
  await page.evaluate(() => {
    const c = document.querySelector("[data-file-table]");
    c.scrollTop = c.scrollHeight;
  });
  await until(async () => (await harness.renderedIds()).includes("f4999"), "the last row after scrolling");
  const ids = await harness.renderedIds();
  assert.ok(ids.length < 80 && !ids.includes("f0"));
  assert.equal(await harness.numberOf("f4999"), "5000");
  // Rows stack without gaps or overlaps, just below the sticky header.
  const tops = await page.evaluate(() =>
    [...document.querySelectorAll("[data-row-id]")].map((r) => r.getBoundingClientRect()).map((r) => [r.top, r.bottom]),
  );
  for (let i = 1; i < tops.length; i++) assert.ok(Math.abs(tops[i][0] - tops[i - 1][1]) < 1, `row ${i} follows row ${i - 1}`);
  const lastBottom = await page.evaluate(() => {
    const c = document.querySelector("[data-file-table]").getBoundingClientRect();
    const r = document.querySelector('[data-row-id="f4999"]').getBoundingClientRect();
    return [r.bottom, c.bottom];
  });
  assert.ok(lastBottom[0] <= lastBottom[1] + 1, "the last row is fully visible at the end");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a scroll renders only the rows that come into range: rows already mounted are not rendered again", async () => {
  const { page, harness, errors } = await openTable(10000, "", { watchRenders: true });
  const before = await harness.renderedIds();
  await page.evaluate(async () => {
    window.__rowRenders.mounted = 0;
    window.__rowRenders.again.length = 0;
    const c = document.querySelector("[data-file-table]");
    for (let i = 0; i < 40; i++) await new Promise((r) => requestAnimationFrame(() => r((c.scrollTop += 190))));
  });
  await until(async () => !(await harness.renderedIds()).includes(before[0]), "the first rows to leave");
  const { mounted, again } = await page.evaluate(() => window.__rowRenders);
  assert.ok(mounted > 40, `${mounted} rows mounted while scrolling`);
  assert.deepEqual(again, [], "rows rendered again while scrolling");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a drag's start renders again only the dragged row: not the other rows, nor the header", async () => {
  const { page, errors } = await openTable(2000, "", { watchRenders: true });
  const handle = await page.locator('[data-row-id="f0"] [data-drag-handle]').boundingBox();
  const x = handle.x + handle.width / 2;
  const y = handle.y + handle.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.evaluate(() => {
    window.__rowRenders.again.length = 0;
    window.__rowRenders.headerAgain = 0;
  });
  await page.mouse.move(x, y + 8, { steps: 2 });
  await until(() => page.evaluate(() => !!document.querySelector("[data-dragging]")), "the drag to start");
  const { again, headerAgain } = await page.evaluate(() => window.__rowRenders);
  assert.deepEqual([...new Set(again)], ["f0"], "rows rendered again as the drag started");
  assert.equal(headerAgain, 0, "header cells rendered again as the drag started");
  await page.mouse.up();
  assert.deepEqual(errors, []);
  await page.close();
});

test("Home and End view the first and last rows and focus them once rendered; arrows and Space act on rows", async () => {
  const { page, ui, harness } = await openTable(3000);
  await page.click('[data-row-id="f2"] [role="gridcell"]:nth-child(4)');
  assert.equal((await harness.state()).selectedId, "f2");
  await until(async () => (await harness.focusedRowId()) === "f2", "the clicked row focused");
  await ui.press("End");
  await until(async () => (await harness.focusedRowId()) === "f2999", "the last row focused");
  assert.equal((await harness.state()).selectedId, "f2999");
  await ui.press("Home");
  await until(async () => (await harness.focusedRowId()) === "f0", "the first row focused");
  assert.equal((await harness.state()).selectedId, "f0");
  await ui.press("ArrowUp");
  assert.equal((await harness.state()).selectedId, "f0");
  await ui.press("ArrowDown", "ArrowDown");
  await until(async () => (await harness.focusedRowId()) === "f2", "two rows down");
  assert.equal((await harness.state()).selectedId, "f2");
  // The focus ring shows in keyboard modality only.
  const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.equal(outline, "solid");
  await harness.clearCalls();
  await ui.press("Space");
  await ui.press("Shift+ArrowDown", "Shift+ArrowDown");
  assert.deepEqual(await harness.calls(), [
    ["toggle", "f2", 2, false],
    ["toggle", "f3", 3, true],
    ["toggle", "f4", 4, true],
  ]);
  assert.deepEqual((await harness.state()).checked.sort(), ["f2", "f3", "f4"]);
  await until(async () => (await harness.focusedRowId()) === "f4", "the range end focused");
  // Space on the row's own check box toggles once: the box acts, the table leaves the key alone.
  await page.focus('[data-row-id="f4"] input[type="checkbox"]');
  await harness.clearCalls();
  await ui.press("Space");
  assert.deepEqual(await harness.calls(), [["toggle", "f4", 4, false]]);
  // A memoised row that did not re-render still reaches the page's newest callbacks.
  await page.evaluate(() => [1, 2, 3].forEach(() => window.__tableHarness.bump()));
  await page.click('[data-row-id="f6"] input[type="checkbox"]');
  assert.equal(await page.evaluate(() => window.__tableHarness.lastToggleGeneration), 3);
  // Neither the check box nor the retry button of a failed row views the file.
  const viewed = (await harness.state()).selectedId;
  await harness.clearCalls();
  await page.click('[data-row-id="f3"] button[aria-label="Retry"]');
  assert.deepEqual(await harness.calls(), [["retry", "f3"]]);
  assert.equal((await harness.state()).selectedId, viewed);
  await page.close();
});

test("a filter shows matching rows with their full-list numbers and indices, and blocks reordering", async () => {
  const { page, ui, harness } = await openTable(400);
  // Titles "Floor plan level 7" sit at positions 47, 87, 127, ... (40 apart).
  await harness.setFilter("level 7");
  await until(async () => (await harness.renderedIds())[0] === "f47", "the filtered rows");
  const ids = await harness.renderedIds();
  assert.ok(ids.every((id) => (Number(id.slice(1)) - 7) % 40 === 0), ids.join());
  assert.equal(await harness.numberOf("f87"), "088");
  await page.click('[data-row-id="f47"] [role="gridcell"]:nth-child(4)');
  await harness.clearCalls();
  await ui.press("Shift+ArrowDown");
  assert.deepEqual(await harness.calls(), [["toggle", "f87", 87, true]]);
  // Reordering keys are consumed without effect while filtering; the handle says why.
  await harness.clearCalls();
  await ui.press("Control+Shift+ArrowDown");
  assert.deepEqual(await harness.calls(), []);
  await page.hover('[data-row-id="f87"] [data-drag-handle]');
  await ui.waitForText("Clear filter to reorder");
  // A filter of spaces only is not a filter.
  await harness.setFilter("   ");
  await until(async () => (await harness.renderedIds())[1] === "f1", "all rows again");
  await harness.setFilter("no such sheet");
  await ui.waitForText("No files match");
  await ui.click({ name: "Clear filter", role: "button" });
  await until(async () => (await harness.state()).filter === "", "the cleared filter");
  await page.close();
});

test("dragging a row by its handle reorders the whole list, the rows staying virtual during the drag", async () => {
  const { page, harness } = await openTable(300);
  const box = async (sel) => page.locator(sel).boundingBox();
  const handle = await box('[data-row-id="f0"] [data-drag-handle]');
  const target = await box('[data-row-id="f3"]');
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2 + 8, { steps: 2 });
  // The drag is on: the dragged row is drawn lifted.
  await until(
    async () => (await page.evaluate(() => getComputedStyle(document.querySelector("[data-dragging]") ?? document.body).opacity)) === "0.7",
    "the drag to start",
  );
  // Only the rows near the screen are mounted, and so are drop targets.
  const during = await harness.renderedIds();
  assert.ok(during.length < 80, `${during.length} rows mounted during the drag`);
  assert.ok(during.includes("f3"), "the rows on screen keep their cells");
  await page.mouse.move(handle.x + handle.width / 2, target.y + target.height / 2 + 4, { steps: 8 });
  await page.mouse.up();
  await until(async () => (await harness.state()).ids[3] === "f0", "the dropped order");
  const calls = await harness.calls();
  const reorder = calls.find((c) => c[0] === "reorder");
  assert.deepEqual(reorder[1].slice(0, 5), ["f1", "f2", "f3", "f0", "f4"]);
  assert.equal(reorder[1].length, 300);
  // The drag did not view the file, and virtualisation is back on.
  assert.equal((await harness.state()).selectedId, null);
  await until(async () => (await harness.renderedIds()).length < 80, "virtual rows again");
  // Dropping a row on itself changes nothing.
  await harness.clearCalls();
  const again = await box('[data-row-id="f5"] [data-drag-handle]');
  await page.mouse.move(again.x + 4, again.y + 4);
  await page.mouse.down();
  await page.mouse.move(again.x + 4, again.y + 14, { steps: 3 });
  await page.mouse.move(again.x + 4, again.y + 6, { steps: 3 });
  await page.mouse.up();
  assert.deepEqual((await harness.calls()).filter((c) => c[0] === "reorder"), []);
  await page.close();
});

// Scrolls the table fast, as a flick of the wheel (back up when the end is near), and keeps it
// "scrolling" with a 1 px jiggle until stop() (scrolling settles 150 ms after the last scroll), so the
// rows just come on screen stay light.
async function scrollFastAndHold(page, by) {
  await page.evaluate(async (by) => {
    const c = document.querySelector("[data-file-table]");
    const step = (c.scrollTop + by > c.scrollHeight - c.clientHeight ? -by : by) / 12;
    for (let i = 0; i < 12; i++) {
      await new Promise((r) => requestAnimationFrame(r));
      c.scrollTop += step;
    }
    let up = false;
    window.__jiggle = setInterval(() => {
      c.scrollTop += up ? -1 : 1;
      up = !up;
    }, 40);
    // Which row a press lands on, and whether it was light then.
    if (!window.__presses) {
      document.addEventListener(
        "pointerdown",
        (e) => {
          const row = e.target.closest?.("[data-row-id]");
          if (e.isTrusted && row) window.__presses.push([row.dataset.rowId, row.hasAttribute("data-light-row")]);
        },
        true,
      );
    }
    window.__presses = [];
  }, by);
  return { stop: () => page.evaluate(() => clearInterval(window.__jiggle)), presses: () => page.evaluate(() => window.__presses) };
}

// A light row in the middle of the visible part of the table, and the boxes of parts of it and of
// the rows below it: `parts` maps a name to [rows below, selector]. Read in one step, so that every
// box belongs to what is on screen.
const lightRowOnScreen = (page, parts) =>
  page.evaluate((parts) => {
    const c = document.querySelector("[data-file-table]").getBoundingClientRect();
    const rows = [...document.querySelectorAll("[data-light-row]")].filter((r) => {
      const b = r.getBoundingClientRect();
      return b.top > c.top + 120 && b.bottom < c.bottom - 200;
    });
    const row = rows[Math.floor(rows.length / 2)];
    if (!row) return null;
    const all = [...document.querySelectorAll("[data-file-table] [data-row-id]")];
    const found = { id: row.dataset.rowId };
    for (const [name, [below, selector]] of Object.entries(parts)) {
      const other = all[all.indexOf(row) + below];
      const b = other.querySelector(selector).getBoundingClientRect();
      found[name] = { id: other.dataset.rowId, x: b.x, y: b.y, width: b.width, height: b.height };
    }
    return found;
  }, parts);

// Each try presses rows that were light a moment before. A loaded machine can hold the page past the
// scroll settle, so that the rows are full before they are found or when pressed: what a press did is
// still checked, and the try is made again on other rows, until one lands on light rows.
async function onLightRows(page, by, tryOnce) {
  const tries = [];
  for (let i = 0; i < 5; i++) {
    const scroll = await scrollFastAndHold(page, by);
    const pressedLight = await tryOnce(scroll);
    await scroll.stop();
    if (pressedLight) return;
    tries.push(await scroll.presses());
  }
  assert.fail(`no try pressed light rows: ${JSON.stringify(tries)}`);
}

test("rows that come on screen while scrolling act at once: a check, a click and a drag", async () => {
  const { page, harness, errors } = await openTable(3000);

  // A check box and a click on rows that are light when pressed.
  let clickId;
  await onLightRows(page, 9000, async (scroll) => {
    const row = await lightRowOnScreen(page, { check: [0, 'input[type="checkbox"]'], cell: [2, '[role="gridcell"]:nth-child(4)'] });
    if (!row) return false;
    const { check, cell } = row;
    await harness.clearCalls();
    await page.mouse.click(check.x + check.width / 2, check.y + check.height / 2);
    await until(async () => (await harness.calls()).length > 0, "the check");
    assert.deepEqual(await harness.calls(), [["toggle", row.id, Number(row.id.slice(1)), false]]);
    clickId = cell.id;
    await page.mouse.click(cell.x + 20, cell.y + cell.height / 2);
    await until(async () => (await harness.state()).selectedId === clickId, "the clicked row viewed");
    const presses = await scroll.presses();
    assert.deepEqual(presses.map(([id]) => id), [row.id, clickId]);
    return presses.every(([, light]) => light);
  });
  // Once the press is over the rows become full; what was pressed keeps the focus.
  await until(async () => (await page.locator(`[data-row-id="${clickId}"]:not([data-light-row])`).count()) === 1, "the full row");
  await until(async () => (await harness.focusedRowId()) === clickId, "the clicked row focused");

  // A drag that starts on the handle of a light row.
  await onLightRows(page, 6000, async (scroll) => {
    const row = await lightRowOnScreen(page, { handle: [0, "[data-drag-handle]"], target: [3, "[data-drag-handle]"] });
    if (!row) return false;
    const { handle, target } = row;
    const x = handle.x + handle.width / 2;
    const y = handle.y + handle.height / 2;
    const dragIndex = (await harness.state()).ids.indexOf(row.id);
    await harness.clearCalls();
    await page.mouse.move(x, y);
    await page.mouse.down();
    await scroll.stop();
    await page.mouse.move(x, y + 8, { steps: 2 });
    await until(async () => (await page.locator(`[data-row-id="${row.id}"]`).evaluate((r) => r.closest("[data-dragging]") !== null)), "the drag to start");
    await page.mouse.move(x, target.y + target.height / 2 + 4, { steps: 8 });
    await page.mouse.up();
    await until(async () => (await harness.calls()).some((c) => c[0] === "reorder"), "the drop");
    const order = (await harness.calls()).find((c) => c[0] === "reorder")[1];
    assert.equal(order.indexOf(row.id), dragIndex + 3);
    assert.equal(order.length, 3000);
    const presses = await scroll.presses();
    assert.deepEqual(presses.map(([id]) => id), [row.id]);
    return presses[0][1];
  });
  assert.deepEqual(errors, []);
  await page.close();
});

test("header sort, select-all and the row menu go to the page's callbacks", async () => {
  const { page, ui, harness } = await openTable(30);
  // Shift with a click on a row's check box asks for a range, and the click never views the file.
  await page.click('[data-row-id="f1"] input[type="checkbox"]');
  await page.click('[data-row-id="f4"] input[type="checkbox"]', { modifiers: ["Shift"] });
  assert.deepEqual(await harness.calls(), [
    ["toggle", "f1", 1, false],
    ["toggle", "f4", 4, true],
  ]);
  assert.deepEqual((await harness.state()).checked.sort(), ["f1", "f2", "f3", "f4"]);
  await harness.clearCalls();
  await ui.click({ name: "Sort by sheet number", role: "button" });
  await until(async () => (await harness.calls()).some((c) => c[0] === "reorder"), "the sort");
  const order = (await harness.state()).ids;
  // A1.0 … A30.0 sort naturally: A1.0, A2.0, …, A10.0.
  assert.deepEqual(order.slice(0, 3), ["f0", "f1", "f2"]);
  assert.equal(order[9], "f9");
  await ui.waitFor({ name: "Sort by sheet number (descending)", role: "button" });
  await ui.click({ name: "Sort by sheet number (descending)", role: "button" });
  await until(async () => (await harness.state()).ids[0] === "f29", "the descending sort");
  // Fluent draws its own box over a transparent input, which the vocabulary counts as hidden.
  await page.getByRole("checkbox", { name: "Select all rows" }).click();
  assert.equal((await harness.state()).checked.length, 30);
  await harness.clearCalls();
  await page.click('[data-row-id="f29"] [role="gridcell"]:nth-child(4)', { button: "right" });
  const [menu] = await harness.calls();
  assert.equal(menu[0], "contextMenu");
  assert.equal(menu[1], "f29");
  await page.close();
});
