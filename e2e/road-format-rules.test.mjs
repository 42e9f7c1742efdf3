// The whole road in the desktop host with a changed filename format and a
// Data Rules replacement: add a drawing, let the stand-in service read it,
// change the format in Settings, add a replacement in the Data Rules rail,
// rename and export, and check the names on disk.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop } from "./lib/desktop.mjs";
import { desktopUi } from "./lib/ui.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
// Runs once the workspace page with its toolbar is part of the build.
const ready = existsSync(join(repo, "frontend/workspace/Toolbar.tsx"));

test(
  "a changed filename format and a replacement rule name the renamed original and the exported copy",
  { skip: ready ? false : "needs the workspace page" },
  async () => {
    // The page itself talks to the test build's default service address.
    const standin = await startStandin({ apiPort: 18787, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
    const home = mkdtempSync(join(tmpdir(), "ambrel-e2e-"));
    const drawings = join(home, "drawings");
    const out = join(home, "sheets out");
    mkdirSync(drawings);
    mkdirSync(out);
    const original = join(drawings, "scan01.pdf");
    copyFileSync(join(repo, "tools/standin/fixtures/sheet-a101.pdf"), original);
    const answers = join(home, "dialog-answers.json");
    writeFileSync(answers, JSON.stringify({ open: [original] }));
    const app = await startDesktop({ home, env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
    try {
      const ui = desktopUi(app, { artifacts: "road-format-rules" });
      await ui.click("Add Files");
      await ui.waitForText("FIRST FLOOR PLAN", { timeoutMs: 60000 });

      // Settings: the format gets a trailing " rev" and the output folder is chosen.
      await ui.click({ name: "Settings", role: "button" });
      await ui.click("Filename format");
      await ui.press("End");
      await ui.type(" rev");
      await ui.waitForText("001 A-101 - FIRST FLOOR PLAN rev.pdf");
      await ui.click({ name: "Output", role: "tab" });
      writeFileSync(answers, JSON.stringify({ open: out }));
      await ui.click("Choose…");
      await app.waitFor(() => ui.evaluate("return [...document.querySelectorAll('input')].some((i) => i.value === arguments[0])", [out]), {
        what: "the chosen folder",
      });
      await ui.click("Save");
      await ui.waitForGone({ name: "Settings", role: "dialog" });

      // Data Rules: FIRST becomes 1ST.
      await ui.click({ name: "Data Rules", role: "button" });
      await ui.click("Data rules enabled");
      await ui.click({ name: "Add", role: "button" });
      await ui.type("FIRST");
      await ui.fill("Replace with", "1ST");
      await ui.waitForText("1/1 Sheet Title");
      await ui.click("Apply");

      // View the file, rename and export it.
      await ui.click({ name: "scan01.pdf", exact: false });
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
      rmSync(home, { recursive: true, force: true });
    }
  },
);
