// The whole road in the desktop host with a changed filename format and a
// Data Rules replacement: add a drawing, let the stand-in service read it,
// change the format and choose the output folder in Settings, add a
// replacement in the Data Rules rail, rename and export the file, and check
// the names on disk.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop, waitFor } from "./lib/desktop.mjs";
import { desktopUi } from "./lib/ui.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const roadHelpers = new URL("./lib/road.mjs", import.meta.url);
// Runs once the workspace page and the road helpers are part of the tree.
const ready = existsSync(join(repo, "frontend/workspace/Toolbar.tsx")) && existsSync(roadHelpers);

test(
  "a changed filename format and a replacement rule name the renamed original and the exported copy",
  { skip: ready ? false : "needs the workspace page", timeout: 300_000 },
  async () => {
    const { pointAtStandin, writeDrawings } = await import(roadHelpers.href);
    const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs") });
    const { dir, drawings, paths } = writeDrawings();
    // One drawing: A-101, FIRST FLOOR PLAN.
    for (const extra of paths.slice(1)) rmSync(extra);
    const out = join(dir, "Sheets out");
    mkdirSync(out);
    const answers = join(dir, "dialog-answers.json");
    const answer = (open) => writeFileSync(answers, JSON.stringify({ open }));
    answer([paths[0]]);
    const app = await startDesktop({ env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
    try {
      const ui = desktopUi(app, { artifacts: "road-format-rules" });
      await pointAtStandin(ui, standin.apiBase);
      await ui.click({ name: "Add Files", role: "button" });
      await ui.waitForText("FIRST FLOOR PLAN", { timeoutMs: 90_000 });

      // Settings: the format gets a trailing " rev"; the output folder is chosen.
      await ui.click({ name: "Settings", role: "button" });
      await ui.click({ name: "Filename format", role: "textbox" });
      await ui.press("End");
      await ui.type(" rev");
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
      await ui.click({ name: "Data rules enabled", role: "switch" });
      await ui.click({ name: "Add", role: "button" });
      await ui.type("FIRST");
      await ui.fill({ name: "Replace with", role: "textbox" }, "1ST");
      await ui.waitForText("1/1 Sheet Title");
      await ui.screenshot("rules");
      await ui.click({ name: "Apply", role: "button" });
      await ui.waitForText("1ST FLOOR PLAN");

      // View the file, rename the original, export a copy.
      await ui.click({ name: "A-101", exact: false, role: "row" });
      await ui.click({ name: "Rename File", role: "button" });
      const wanted = "001 A-101 - 1ST FLOOR PLAN rev.pdf";
      await waitFor(() => existsSync(join(drawings, wanted)), { what: "the renamed original" });
      await ui.click({ name: "Export File", role: "button" });
      await waitFor(() => existsSync(join(out, wanted)), { what: "the exported copy", timeoutMs: 60_000 });
      await ui.screenshot("done");
      assert.deepEqual(readdirSync(drawings), [wanted]);
      assert.deepEqual(readdirSync(out), [wanted]);
    } finally {
      await app.close();
      await standin.close();
      rmSync(dir, { recursive: true, force: true });
    }
  },
);
