// An original replaced behind the app's back after it was read, in the desktop
// host with the stand-in: another drawing of exactly the same length, its
// modification time set back. Rename All leaves it under its name with a reason,
// and once Retry has read it again it is renamed by its new values.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { basename } from "node:path";
import { test } from "node:test";
import { waitFor } from "./lib/desktop.mjs";
import { withDrawingsInHost } from "./lib/drawingsInHost.mjs";
import { rowCount } from "./lib/road.mjs";


const rowTexts = (ui) => ui.evaluate(`return [...document.querySelectorAll("[data-file-table] [data-row-id]")].map((r) => r.innerText);`);
const allRead = async (ui, count) => {
  const texts = await rowTexts(ui);
  return texts.length === count && texts.every((t) => /Review/.test(t) && !/Processing|Verifying|Inspecting|Uploading|Pending|Failed/.test(t));
};

/** Writes `other`'s drawing over `path`, padded to the very length `path` had, and sets its modification time back. */
function replaceKeepingLengthAndTime(path, other) {
  const before = statSync(path, { bigint: true });
  const size = Number(before.size);
  const drawing = readFileSync(other);
  assert.ok(drawing.length < size, "the other drawing is the shorter one");
  writeFileSync(path, Buffer.concat([drawing, Buffer.from("\n%" + " ".repeat(size - drawing.length - 2))]));
  // To the nanosecond, as `touch -d` sets it.
  const ns = before.mtimeNs;
  execFileSync("touch", ["-m", "-d", `@${ns / 1_000_000_000n}.${String(ns % 1_000_000_000n).padStart(9, "0")}`, path]);
  const after = statSync(path, { bigint: true });
  assert.equal(after.size, before.size);
  assert.equal(after.mtimeNs, before.mtimeNs);
}

test("an original replaced by another drawing of the same length and time keeps its name until Retry has read it again", { timeout: 480_000 }, async () => {
  await withDrawingsInHost({ count: 2, artifacts: "changed-original-desktop" }, async ({ set, ui }) => {
    const [kept, replaced] = set.paths;
    await ui.click({ name: "Add Files", role: "button" });
    await waitFor(async () => (await rowCount(ui)) === 2, { what: "the rows" });
    await waitFor(() => allRead(ui, 2), { timeoutMs: 180_000, intervalMs: 100, what: "both rows read" });
    const firstNames = await rowTexts(ui);

    replaceKeepingLengthAndTime(replaced, kept);
    await ui.evaluate("document.activeElement && document.activeElement.blur();");
    await ui.press("Mod+a");
    await ui.click({ name: "Rename All", role: "button" });
    const toast = await ui.waitForText(/\d+ renamed, \d+ failed/, { timeoutMs: 120_000 });
    assert.match(toast, /1 renamed, 1 failed/);
    await ui.waitForText(/It changed on disk since it was read, so it keeps its name; Retry reads it again/);
    const afterFirst = readdirSync(set.drawings);
    assert.ok(afterFirst.includes(basename(replaced)), "the replaced original keeps its name");
    assert.ok(!afterFirst.includes(basename(kept)), "the other original is renamed");

    const rowId = await ui.evaluate(
      `return [...document.querySelectorAll("[data-file-table] [data-row-id]")].find((r) => r.innerText.includes(arguments[0]))?.getAttribute("data-row-id") ?? null;`,
      [basename(replaced)],
    );
    assert.ok(rowId, "the replaced file's row");
    await ui.click({ name: "Retry", role: "button", within: `[data-row-id="${rowId}"]` });
    await waitFor(() => allRead(ui, 2), { timeoutMs: 180_000, intervalMs: 100, what: "the replaced file read again" });
    const reread = (await rowTexts(ui)).find((t) => t.includes(basename(replaced)));
    assert.ok(reread && !firstNames.includes(reread), "the row shows what the new drawing says");

    await ui.click({ name: "Rename All", role: "button" });
    await ui.waitForText(/1 renamed, 1 unchanged/, { timeoutMs: 120_000 });
    assert.ok(!readdirSync(set.drawings).includes(basename(replaced)), "renamed by its new values");
  });
});
