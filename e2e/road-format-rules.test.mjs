// The whole road in the desktop host with a changed filename format and a
// Data Rules replacement: add a drawing, let the stand-in service read it,
// change the format and choose the output folder in Settings, add a
// replacement in the Data Rules rail, rename and export the file, and check
// the names on disk.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop, waitFor } from "./lib/desktop.mjs";
import { desktopUi } from "./lib/ui.mjs";

/** The first file's stored sheet title, from the session database the host keeps. */
function sheetTitleInDatabase(app) {
  const db = join(app.configDir, "ambrel.db");
  if (!existsSync(db)) return null;
  const out = execFileSync("sqlite3", [db, "SELECT metadata FROM session_files ORDER BY sort_order LIMIT 1"], { encoding: "utf8" }).trim();
  return out ? JSON.parse(out).sheet_title ?? null : null;
}

const repo = fileURLToPath(new URL("..", import.meta.url));
const roadHelpers = new URL("./lib/road.mjs", import.meta.url);
// Runs once the workspace page and the road helpers are part of the tree.
const ready = existsSync(join(repo, "frontend/workspace/Toolbar.tsx")) && existsSync(roadHelpers);

test(
  "a changed filename format and a replacement rule name the renamed original and the exported copy",
  { skip: ready ? false : "needs the workspace page", timeout: 300_000 },
  async () => {
    const { pointAtStandin, writeDrawings } = await import(roadHelpers.href);
    const { dir, drawings, paths } = writeDrawings();
    // One drawing: A-101, FIRST FLOOR PLAN.
    for (const extra of paths.slice(1)) rmSync(extra);
    const out = join(dir, "Export");
    mkdirSync(out);
    const answers = join(dir, "dialog-answers.json");
    const answer = (open) => writeFileSync(answers, JSON.stringify({ open }));
    answer([paths[0]]);
    // Signed downloads go through the API server, which the web view reaches without the storage name.
    const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
    let app;
    try {
      app = await startDesktop({ env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
      const ui = desktopUi(app, { artifacts: "road-format-rules" });
      await pointAtStandin(ui, standin.apiBase);
      await ui.waitForText("Let's get started!");
      await ui.click({ name: "Add Files", role: "button" });
      await waitFor(() => sheetTitleInDatabase(app) === "FIRST FLOOR PLAN", { timeoutMs: 90_000, what: "the extracted title" });

      // Settings: the format gets a trailing " rev"; the output folder is chosen.
      await ui.click({ name: "Settings", role: "button" });
      await ui.click({ name: "Filename format", role: "textbox" });
      await ui.press("End");
      await ui.type(" rev");
      await ui.screenshot("format");
      await ui.waitForText("001 A-101 - FIRST FLOOR PLAN rev.pdf");
      await ui.click({ name: "Output", role: "tab" });
      answer(out);
      await ui.click({ name: "Choose…", role: "button" });
      await waitFor(() => ui.evaluate("return [...document.querySelectorAll('[role=dialog] input')].some((i) => i.value === arguments[0]);", [out]), {
        what: "the chosen folder in the dialog",
      });
      await ui.screenshot("settings");
      await ui.click({ name: "Save", role: "button" });
      await ui.waitForGone({ name: "Settings", role: "dialog" });

      // Data Rules: FIRST becomes 1ST.
      await ui.click({ name: "Data Rules", role: "button" });
      // Fluent draws its switch over a transparent input, which the vocabulary counts as hidden: press the drawn switch.
      await ui.clickElement(
        await waitFor(() => ui.evaluate(`return document.querySelector('input[role="switch"][aria-label="Data rules enabled"]')?.parentElement ?? null;`), {
          what: "the Data Rules switch",
        }),
      );
      await ui.click({ name: "Add", role: "button" });
      // The new card takes the focus once it has rendered; keys typed before that go elsewhere.
      await waitFor(async () => (await ui.focused())?.name === "Find", { what: "the new card's Find box focused" });
      await ui.type("FIRST");
      await ui.fill({ name: "Replace with", role: "textbox" }, "1ST");
      await ui.waitForText("1/1 Sheet Title");
      await ui.screenshot("rules");
      await ui.click({ name: "Apply", role: "button" });

      // View the file, rename the original, export a copy.
      const wanted = "001 A-101 - 1ST FLOOR PLAN rev.pdf";
      await ui.waitForText(wanted, { timeoutMs: 60_000 });
      await ui.click({ name: "scan-1.pdf", exact: false, role: "row" });
      await ui.click({ name: "Rename File", role: "button" });
      await waitFor(() => existsSync(join(drawings, wanted)), { what: "the renamed original", timeoutMs: 60_000 });
      await ui.click({ name: "Export File", role: "button" });
      await waitFor(() => existsSync(join(out, wanted)), { what: "the exported copy", timeoutMs: 60_000 });
      await ui.screenshot("done");
      assert.deepEqual(readdirSync(drawings), [wanted]);
      assert.deepEqual(readdirSync(out), [wanted]);
    } catch (err) {
      if (!app) throw err;
      // What the page showed when a step did not come: the screen and its text.
      const ui = desktopUi(app, { artifacts: "road-format-rules" });
      const shot = await ui.screenshot("failed").catch((e) => `no screenshot: ${e.message}`);
      const text = await ui.evaluate("return document.body.innerText;").catch((e) => `no text: ${e.message}`);
      err.message += `\n(screen: ${shot})\npage text:\n${text}`;
      throw err;
    } finally {
      await app?.close();
      await standin.close();
      rmSync(dir, { recursive: true, force: true, maxRetries: 10 });
    }
  },
);
