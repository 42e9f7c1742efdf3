// Closing the window lets the page finish first, both ways a user closes it:
// the title bar's close button and the window manager (WM_DELETE_WINDOW). A
// usage event queued half a second before the close reaches the stand-in, and
// an edit still waiting in the sidebar is saved.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop, waitFor } from "./lib/desktop.mjs";
import { pointAtStandin, rowCount, SHEETS, writeDrawings } from "./lib/road.mjs";
import { desktopUi } from "./lib/ui.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));

// Read only while the host is closed: it keeps the database to itself while it runs.
const sheetTitles = (dbFile) =>
  JSON.parse(execFileSync("sqlite3", ["-json", dbFile, "SELECT metadata FROM session_files"], { encoding: "utf8" }) || "[]").map(
    (r) => JSON.parse(r.metadata).sheet_title,
  );

const ways = [
  ["the title bar's close button", (ui) => ui.click({ name: "Close", role: "button" })],
  ["the window manager", (ui, app) => app.closeByWindowManager()],
];

for (const [way, close] of ways) {
  test(`closing by ${way} sends the queued usage event and saves the pending edit`, { timeout: 180_000 }, async () => {
    const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
    const { dir, paths } = writeDrawings();
    const answers = join(dir, "dialog-answers.json");
    writeFileSync(answers, JSON.stringify({ open: [paths[0]] }));
    const app = await startDesktop({ env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
    const ui = desktopUi(app, { artifacts: "window-close-desktop" });
    try {
      await pointAtStandin(ui, standin.apiBase);
      await ui.click({ name: "Add Files", role: "button" });
      await waitFor(async () => (await rowCount(ui)) === 1, { what: "the added row" });
      await ui.waitForText(SHEETS[0].sheetNumber, { timeoutMs: 90_000 });

      // A rename run queues "files_renamed", sent 4 s later unless something flushes it.
      await ui.evaluate("document.activeElement && document.activeElement.blur();");
      await ui.press("Mod+a");
      await ui.click({ name: "Rename All", role: "button" });
      await ui.waitForText("1 renamed");
      const queuedAt = Date.now();

      // An edit the sidebar has not saved yet.
      await ui.click({ name: SHEETS[0].sheetNumber, exact: false, role: "row" });
      await ui.click({ name: "Sheet Title", role: "textbox" });
      await ui.press("End");
      await ui.type(" EDITED");

      await new Promise((r) => setTimeout(r, Math.max(0, 500 - (Date.now() - queuedAt))));
      const closing = close(ui, app);
      await app.waitForExit();
      await closing.catch(() => undefined);

      const events = standin.requests.filter((r) => r.route === "/events").flatMap((r) => r.body.events);
      assert.deepEqual(events.map((e) => [e.type, e.payload]), [["files_renamed", { count: 1 }]]);
      await app.close();
      assert.deepEqual(sheetTitles(join(app.configDir, "ambrel.db")), [`${SHEETS[0].sheetTitle} EDITED`]);
    } catch (err) {
      await ui.screenshot(`failure-${way.split(" ").pop()}`).catch(() => undefined);
      throw err;
    } finally {
      await app.close();
      await standin.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
}
