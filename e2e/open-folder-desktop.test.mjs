// Where no application opens folders (this machine has none for
// inode/directory, and no file manager on the session bus), the row menu's
// "Show in Explorer" says so in a toast whose "Copy path" link puts the path
// on the system clipboard: pasted into the filter box, it is the file's path.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { sheetPdf } from "../tools/standin/fixtures/make-pdf.mjs";
import { startDesktop, waitFor } from "./lib/desktop.mjs";
import { desktopUi } from "./lib/ui.mjs";

/** The application the system opens folders with, or "" when there is none. */
function folderApplication() {
  try {
    const out = execFileSync("gio", ["mime", "inode/directory"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    return /Default application for “inode\/directory”: (\S+)/.exec(out)?.[1] ?? "";
  } catch {
    return "";
  }
}

test("Show in Explorer with no application for folders says so and offers the path to copy", { timeout: 180_000 }, async (t) => {
  const application = folderApplication();
  if (application) {
    t.skip(`folders open with ${application} here`);
    return;
  }
  const dir = mkdtempSync(join(tmpdir(), "ambrel-open-folder-"));
  const drawings = join(dir, "Drawings");
  mkdirSync(drawings);
  const drawing = join(drawings, "scan-7.pdf");
  writeFileSync(drawing, sheetPdf({ sheetNumber: "A-107", sheetTitle: "DETAILS" }));
  const answers = join(dir, "dialog-answers.json");
  writeFileSync(answers, JSON.stringify({ open: [drawing] }));
  let app = null;
  let ui = null;
  try {
    // No session bus: no file manager takes the reveal, which then opens the folder.
    app = await startDesktop({ compositing: true, env: { AMBREL_TEST_DIALOG_ANSWERS: answers, DBUS_SESSION_BUS_ADDRESS: "" } });
    ui = desktopUi(app, { artifacts: "open-folder-desktop" });
    await ui.click({ name: "Add Files", role: "button" });
    await ui.waitForText("1 file");
    await ui.rightClick({ name: "scan-7.pdf", exact: false, role: "row" });
    await ui.click({ name: "Show in Explorer", role: "menuitem" });
    const toast = await ui.waitForText("Couldn’t reveal file");
    assert.match(toast, /scan-7\.pdf could not be shown in its folder: no application here opens it/);
    await ui.screenshot("reveal-refused");

    await ui.click("Copy path");
    await ui.waitForText("Copied path");
    await ui.click({ name: "Filter files", role: "textbox" });
    await ui.press("Mod+v");
    const pasted = await waitFor(() => ui.evaluate("const f = document.activeElement; return f && f.value;"), { what: "the pasted path" });
    assert.equal(pasted, drawing);
  } catch (err) {
    await ui?.screenshot("failure").catch(() => undefined);
    throw err;
  } finally {
    await app?.close();
    rmSync(dir, { recursive: true, force: true, maxRetries: 10 });
  }
});
