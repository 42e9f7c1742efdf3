// A set of a hundred drawings in the desktop host with the stand-in: Rename All,
// pressed the moment the last row shows it has been read, renames all of them.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { basename } from "node:path";
import { test } from "node:test";
import { waitFor } from "./lib/desktop.mjs";
import { withDrawingsInHost } from "./lib/drawingsInHost.mjs";
import { rowCount } from "./lib/road.mjs";

const FILES = 100;

/** The text of the row of the file named `name`, while it is drawn. */
const rowText = (ui, name) =>
  ui.evaluate(`return [...document.querySelectorAll("[data-file-table] [data-row-id]")].map((r) => r.innerText).find((t) => t.includes(arguments[0])) ?? null;`, [
    name,
  ]);

test("Rename All the moment the last of a hundred rows shows it has been read renames all hundred", { timeout: 480_000 }, async () => {
  await withDrawingsInHost({ count: FILES, artifacts: "bigset-desktop" }, async ({ set, ui }) => {
    await ui.waitForText("Let's get started!");
    await ui.click({ name: "Add Files", role: "button" });
    await waitFor(async () => (await rowCount(ui)) > 0, { what: "the rows" });
    await ui.waitForText(`${FILES} files`);

    // The user scrolls to the end of the list and watches its last row.
    const last = basename(set.paths.at(-1));
    await waitFor(
      async () => {
        await ui.scrollToEnd("[data-file-table]");
        const text = await rowText(ui, last);
        return text !== null && /Review/.test(text) && !/Processing|Verifying|Inspecting|Uploading|Pending/.test(text);
      },
      { timeoutMs: 300_000, intervalMs: 50, what: "the last row read" },
    );
    await ui.evaluate("document.activeElement && document.activeElement.blur();");
    await ui.press("Mod+a");
    await ui.click({ name: "Rename All", role: "button" });
    const toast = await ui.waitForText(/\d+ renamed/, { timeoutMs: 180_000 });
    assert.match(toast, new RegExp(`${FILES} renamed`));
    const onDisk = readdirSync(set.drawings);
    assert.equal(onDisk.length, FILES);
    const left = onDisk.filter((name) => set.paths.some((p) => basename(p) === name));
    assert.deepEqual(left, [], "every original carries its new name");
  });
});
