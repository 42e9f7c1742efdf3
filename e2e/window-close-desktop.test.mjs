// Closing the window lets the page finish first, both ways a user closes it:
// the title bar's close button and the window manager (WM_DELETE_WINDOW). A
// usage event queued half a second before the close reaches the stand-in,
// sent by the close (the queue itself would wait 4 s). A second click on Close
// while the page finishes cuts none of its close tasks: neither a field save
// still waiting to be made nor the events' flush.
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
/** How long the page gives its close tasks (CLOSE_TASKS_LIMIT_MS of frontend/services/windowClose.ts). */
const PAGE_CLOSE_LIMIT_MS = 900;
/** How long a usage event waits in the page's queue (FLUSH_DELAY_MS of frontend/services/usageEvents.ts). */
const QUEUE_DELAY_MS = 4000;

/**
 * Runs `body({ standin, app, ui })` once one drawing has been added and read, and gives its result. Ends all it
 * started; a failure leaves the screenshot `shot`.
 */
async function withOneDrawing(shot, body) {
  const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
  const { dir, paths } = writeDrawings();
  let app;
  try {
    const answers = join(dir, "dialog-answers.json");
    writeFileSync(answers, JSON.stringify({ open: [paths[0]] }));
    app = await startDesktop({ env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
    const ui = desktopUi(app, { artifacts: "window-close-desktop" });
    try {
      await pointAtStandin(ui, standin.apiBase);
      await ui.click({ name: "Add Files", role: "button" });
      await waitFor(async () => (await rowCount(ui)) === 1, { what: "the added row" });
      await ui.waitForText(SHEETS[0].sheetNumber, { timeoutMs: 90_000 });
      return await body({ standin, app, ui });
    } catch (err) {
      await ui.screenshot(`failure-${shot}`).catch(() => undefined);
      throw err;
    }
  } finally {
    await app?.close();
    await standin.close();
    rmSync(dir, { recursive: true, force: true, maxRetries: 10 });
  }
}

const ways = [
  ["the title bar's close button", (ui) => ui.click({ name: "Close", role: "button" })],
  ["the window manager", (ui, app) => app.closeByWindowManager()],
];

for (const [way, close] of ways) {
  test(`closing by ${way} sends the usage event queued just before`, { timeout: 180_000 }, async () => {
    await withOneDrawing(way.split(" ").pop(), async ({ standin, app, ui }) => {
      // A rename run queues "files_renamed", sent 4 s later unless something flushes it.
      await ui.evaluate("document.activeElement && document.activeElement.blur();");
      await ui.press("Mod+a");
      await ui.click({ name: "Rename All", role: "button" });
      await ui.waitForText("1 renamed");
      // The scenario, not a wait for a state: the event sits in the queue for half a second, then the window closes.
      await new Promise((r) => setTimeout(r, 500));
      const closeAskedAt = Date.now();
      // The driver may lose the window before it answers the click that closed it.
      const closing = close(ui, app).catch(() => undefined);
      await app.waitForExit();
      await closing;

      const posts = standin.requests.filter((r) => r.route === "/events");
      assert.deepEqual(posts.flatMap((r) => r.body.events).map((e) => [e.type, e.payload]), [["files_renamed", { count: 1 }]]);
      assert.ok(posts[0].at >= closeAskedAt, "the close sent the batch, not the queue's own timer");
    });
  });
}

/** Tries of the second-click scenario; a loaded machine may let the queue's own timer come first. */
const SECOND_CLICK_TRIES = 3;

test("a second click on Close while the page finishes does not cut its close tasks", { timeout: 600_000 }, async () => {
  for (let tries = 1; ; tries++) {
    const shown = await secondClickScenario();
    if (shown) return;
    assert.ok(tries < SECOND_CLICK_TRIES, `the close never came before the queue's own timer in ${tries} tries`);
  }
});

/** Runs the scenario once; false when the close could not come before the queue's own timer. */
function secondClickScenario() {
  return withOneDrawing("second-click", async ({ standin, app, ui }) => {
    await ui.evaluate("document.activeElement && document.activeElement.blur();");
    await ui.press("ArrowDown");
    await ui.waitFor({ name: "Sheet Title", role: "textbox" });
    await waitFor(async () => (await ui.focused())?.role === "textbox", { what: "the sidebar's field focused" });
    await ui.fill({ name: "Sheet Title", role: "textbox" }, "");
    // Renaming the viewed file from the field queues "files_renamed"; the service never answers
    // the events' flush, so the page's close tasks run until its own limit.
    standin.setKnobs({ failures: [{ endpoint: "events", kind: "hang" }] });
    const renameAskedAt = Date.now();
    await ui.press("Mod+s");
    await ui.waitForText("1 renamed");

    // The title typed and Close double-clicked straight after: the field's save still waits for a pause in the typing.
    const closeAskedAt = Date.now();
    if (closeAskedAt > renameAskedAt + QUEUE_DELAY_MS - 1500) return false;
    const closing = ui.typeThenDoubleClick("A-9", { name: "Close", role: "button" }).catch(() => undefined);
    const flushed = await waitFor(() => standin.requests.find((r) => r.route === "/events"), { what: "the close's flush of the usage events" });
    assert.ok(flushed.at >= closeAskedAt && flushed.at < renameAskedAt + QUEUE_DELAY_MS, "the close sent the batch, not the queue's own timer");
    await app.waitForExit();
    await closing;

    const out = execFileSync("sqlite3", ["-json", join(app.configDir, "ambrel.db"), "SELECT metadata FROM session_files"], { encoding: "utf8" });
    assert.deepEqual(JSON.parse(out).map((r) => JSON.parse(r.metadata).sheet_title), ["A-9"]);
    // The flush began as the close tasks did, a moment before it arrived; it ended only when the window went.
    await waitFor(() => flushed.endedAt, { what: "the flush's connection to end" });
    assert.ok(flushed.endedAt - flushed.at >= PAGE_CLOSE_LIMIT_MS - 200, "the window stayed until the page's close tasks had run their course");
    return true;
  });
}
