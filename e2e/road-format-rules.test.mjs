// The whole road in the desktop host with a changed filename format and a
// Data Rules replacement: add a drawing, let the stand-in service read it,
// change the format in Settings, add a replacement in the Data Rules rail,
// rename and export, and check the names on disk.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop } from "./lib/desktop.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const uiDriver = new URL("./lib/ui.mjs", import.meta.url);
const workspacePage = join(repo, "frontend/workspace/Toolbar.tsx");
const ready = existsSync(uiDriver) && existsSync(workspacePage);

test(
  "a changed filename format and a replacement rule name the renamed original and the exported copy",
  { skip: ready ? false : "needs the workspace page and the shared UI driver" },
  async () => {
    const { desktopUi } = await import(uiDriver.href);
    // The page itself talks to the test build's default service address.
    const standin = await startStandin({ apiPort: 18787, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
    const app = await startDesktop();
    const drawings = join(app.home, "drawings");
    const out = join(app.home, "sheets out");
    mkdirSync(drawings);
    mkdirSync(out);
    const original = join(drawings, "scan01.pdf");
    copyFileSync(join(repo, "tools/standin/fixtures/sheet-a101.pdf"), original);
    const answers = join(app.home, "dialog-answers.json");
    writeFileSync(answers, JSON.stringify({ open: [original] }));
    try {
      const ui = desktopUi(app, { dialogAnswers: answers });
      await ui.click("Add Files");
      await ui.waitForText("FIRST FLOOR PLAN");

      // Settings: the format gets a trailing " rev" and the output folder is chosen.
      await ui.click("Settings");
      await ui.click("Filename format");
      await ui.press("End");
      await ui.type("Filename format", " rev");
      await ui.waitForText("001 A-101 - FIRST FLOOR PLAN rev.pdf");
      await ui.click("Output");
      writeFileSync(answers, JSON.stringify({ open: out }));
      await ui.click("Choose…");
      await ui.waitForText(out);
      await ui.click("Save");

      // Data Rules: FIRST becomes 1ST.
      await ui.click("Data Rules");
      await ui.click("Data rules enabled");
      await ui.click("Add");
      await ui.type("Find", "FIRST");
      await ui.type("Replace with", "1ST");
      await ui.waitForText("1/1 Sheet Title");
      await ui.click("Apply");

      // Review, rename and export the viewed file.
      await ui.click("scan01.pdf");
      await ui.click("Rename File");
      const wanted = "001 A-101 - 1ST FLOOR PLAN rev.pdf";
      await app.waitFor(() => existsSync(join(drawings, wanted)), { what: "the renamed original" });
      await ui.click("Export File");
      await app.waitFor(() => existsSync(join(out, wanted)), { what: "the exported copy", timeoutMs: 60000 });
      assert.deepEqual(readdirSync(drawings), [wanted]);
      assert.deepEqual(readdirSync(out), [wanted]);
    } finally {
      await app.close();
      await standin.close();
      rmSync(app.home, { recursive: true, force: true });
    }
  },
);
