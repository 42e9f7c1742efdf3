// A rename the user starts while files are still being read, in the desktop
// host with the stand-in: it renames the files read at once, shows what it
// waits for, renames a file as soon as its values come, and does not wait for
// a file whose status the service does not answer about.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { basename } from "node:path";
import { test } from "node:test";
import { waitFor } from "./lib/desktop.mjs";
import { withDrawingsInHost } from "./lib/drawingsInHost.mjs";
import { rowCount } from "./lib/road.mjs";


/** The text of the row of the file named `name`, while it is drawn. */
const rowText = (ui, name) =>
  ui.evaluate(`return [...document.querySelectorAll("[data-file-table] [data-row-id]")].map((r) => r.innerText).find((t) => t.includes(arguments[0])) ?? null;`, [
    name,
  ]);

test("Rename All renames what is read at once, waits only for a file the service answers about, and says so", { timeout: 480_000 }, async () => {
  const names = (set) => set.paths.map((p) => basename(p));
  const knobs = (set) => {
    const [, coming, unanswered] = names(set);
    return { documents: { [coming]: { outcome: "never" }, [unanswered]: { outcome: "never" } } };
  };
  await withDrawingsInHost({ count: 3, artifacts: "reading-wait-desktop", knobs }, async ({ set, standin, ui }) => {
    const [read, coming, unanswered] = names(set);
    await ui.click({ name: "Add Files", role: "button" });
    await waitFor(async () => (await rowCount(ui)) === 3, { what: "the rows" });
    await waitFor(async () => /Review/.test((await rowText(ui, read)) ?? ""), { timeoutMs: 180_000, what: "the first row read" });
    await waitFor(async () => /Processing|Verifying/.test((await rowText(ui, coming)) ?? ""), { timeoutMs: 180_000, what: "the second row with the service" });

    // The service stops answering about the third file: its row says so.
    standin.setKnobs({ failures: [{ endpoint: "status", kind: "500", filename: unanswered }] });
    await waitFor(async () => /Status unknown/.test((await rowText(ui, unanswered)) ?? ""), { timeoutMs: 120_000, what: "the third row's status unknown" });

    await ui.evaluate("document.activeElement && document.activeElement.blur();");
    await ui.press("Mod+a");
    await ui.click({ name: "Rename All", role: "button" });
    await ui.waitForText("Waiting for 1 file still being read");
    await waitFor(() => !readdirSync(set.drawings).includes(read), { what: "the file read renamed at once" });
    assert.ok(readdirSync(set.drawings).includes(coming), "the file still being read keeps its name meanwhile");

    standin.setKnobs({ documents: { [coming]: { outcome: "fields" } } });
    const toast = await ui.waitForText(/\d+ renamed, \d+ failed/, { timeoutMs: 60_000 });
    assert.match(toast, /2 renamed, 1 failed/);
    await ui.waitForText(/Its status could not be asked about \(.*\), so it keeps its name; Retry asks the service again/);
    const onDisk = readdirSync(set.drawings);
    assert.ok(onDisk.includes(unanswered), "the file the service did not answer about keeps its name");
    assert.ok(!onDisk.includes(coming), "the file whose values came is renamed");
  });
});
