// The whole road in the desktop host, as a user walks it: drop two drawings on
// the window and add a third through Add Files, watch them complete, review one
// by keyboard, rename the originals, export copies to a folder, copy a value,
// then close the window and find the session as it was. A screenshot of each
// step lands in build/e2e-artifacts/road-desktop/. The host and its WebKit
// processes run under strace: no file they open or create lies in a folder
// where page code may write a file of its own.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop, waitFor } from "./lib/desktop.mjs";
import { foldersOpenToThePage, tracedPaths } from "./lib/file-trace.mjs";
import { fieldValue, filterValue, clickLargestOcrLine, metadataPosts, pointAtStandin, rowCount, rowTexts, SHEETS, writeDrawings } from "./lib/road.mjs";
import { desktopUi } from "./lib/ui.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const trace = (step) => process.env.ROAD_TRACE && console.error("step", step, new Date().toISOString());
globalThis.__trace = trace;

// Read only while the host is closed: it keeps the database to itself while it runs.
function sessionRows(dbFile) {
  if (!existsSync(dbFile)) return [];
  const out = execFileSync("sqlite3", ["-json", dbFile, "SELECT id, filename, local_path, status, metadata, auto_fields, exported_path FROM session_files ORDER BY sort_order"], {
    encoding: "utf8",
  });
  return out.trim() ? JSON.parse(out) : [];
}

test("the whole road in the desktop host", { timeout: 300_000 }, async () => {
  const { dir, drawings, paths } = writeDrawings();
  const outDir = join(dir, "Export");
  mkdirSync(outDir);
  // The host's file dialogs answer from this file; it is read at each dialog.
  const answers = join(dir, "dialog-answers.json");
  const answer = (open) => writeFileSync(answers, JSON.stringify({ open }));
  answer([paths[2]]);

  // Copies are downloaded by the web view, which does not trust the stand-in's storage certificate.
  const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
  const traces = [mkdtempSync(join(tmpdir(), "ambrel-trace-")), mkdtempSync(join(tmpdir(), "ambrel-trace-"))];
  let app, ui;
  try {
    app = await startDesktop({ env: { AMBREL_TEST_DIALOG_ANSWERS: answers }, traceFiles: traces[0] });
    ui = desktopUi(app, { artifacts: "road-desktop" });
    const dbFile = join(app.configDir, "ambrel.db");
    await pointAtStandin(ui, standin.apiBase);
    await ui.waitForText("Let's get started!");
    await ui.screenshot("empty-state");

    // Two drawings dropped on the window, the third through Add Files.
    await ui.dropFiles(paths.slice(0, 2));
    await waitFor(async () => (await rowCount(ui)) === 2, { what: "two rows after the drop" });
    await ui.click({ name: "Add Files", role: "button" });
    await waitFor(async () => (await rowCount(ui)) === 3, { what: "three rows after Add Files" });
    await ui.screenshot("added");
    trace("added");
    await waitFor(async () => (await rowTexts(ui)).every((t) => SHEETS.some((s) => t.includes(s.sheetNumber))), {
      timeoutMs: 90_000,
      what: "three files read by the service",
    });
    trace("read");
    await ui.waitForText("3 files");
    trace("counted");
    await ui.screenshot("completed");
    trace("completed");

    // Review the first by keyboard: view it, capture its number from the drawing, retitle it, accept.
    const [firstRow, secondRow] = await rowTexts(ui);
    const firstSheet = SHEETS.find((s) => firstRow.includes(s.sheetNumber));
    const secondSheet = SHEETS.find((s) => secondRow.includes(s.sheetNumber));
    await ui.evaluate("document.activeElement && document.activeElement.blur();");
    await ui.press("ArrowDown");
    await ui.waitFor({ name: "Sheet Title", role: "textbox" });
    // The sidebar focuses the first field of a new file; Escape leaves it, C arms capture.
    await waitFor(async () => (await ui.focused())?.role === "textbox", { what: "the sidebar's field focused" });
    await ui.press("Escape");
    await ui.press("c");
    await clickLargestOcrLine(ui);
    await ui.screenshot("captured");
    trace("captured");
    await ui.press("Escape");
    await ui.fill({ name: "Sheet Title", role: "textbox" }, "GROUND FLOOR PLAN");
    // Escape in a field leaves the field (the page's key handler runs first).
    await ui.press("Escape");
    assert.notEqual((await ui.focused())?.role, "textbox", "Escape takes the focus out of the field");
    await ui.click({ name: "Sheet Title", role: "textbox" });
    await ui.press("End");
    await ui.type(" 1");
    // Both fields have been edited, so the file is reviewed once the saved title lands:
    // the sidebar offers Next, and Mod+Enter moves on without accepting.
    const panelButton = (name) => ({ name, exact: false, role: "button", within: "[data-capture-panel]" });
    await ui.waitFor(panelButton("Next"));
    await ui.press("Mod+Enter");
    await waitFor(async () => (await fieldValue(ui, "Sheet Number")) === secondSheet.sheetNumber, { what: "the next file in the sidebar" });
    const lastTold = (key) => metadataPosts(standin).filter((b) => key in b.fields).at(-1)?.fields[key];
    await waitFor(() => lastTold("sheet_title") === "GROUND FLOOR PLAN 1", { what: "the edited title told to the service" });
    assert.equal(lastTold("sheet_number"), firstSheet.sheetNumber);

    // Accept with an edit still waiting to be saved: the second file's number is still
    // automatic, so the sidebar offers Accept, and the service is told the edited value.
    await ui.click({ name: "Sheet Title", role: "textbox" });
    await ui.press("End");
    await ui.type(" X");
    await ui.waitFor(panelButton("Accept"));
    await ui.press("Mod+Enter");
    await waitFor(() => metadataPosts(standin).some((b) => b.event === "confirmed"), { what: "the accept's feedback" });
    // The first file was moved past, not accepted: the one "confirmed" is the second file's.
    assert.deepEqual(
      metadataPosts(standin).filter((b) => b.event === "confirmed").map((b) => b.fields),
      [{ sheet_number: secondSheet.sheetNumber, sheet_title: `${secondSheet.sheetTitle} X` }],
    );
    await ui.screenshot("accepted-next");
    trace("accepted-next");

    // Escape in the filter box empties it.
    await ui.fill("Filter files", "zzz");
    await ui.waitForText("0 of 3 files");
    await ui.press("Escape");
    await waitFor(async () => (await filterValue(ui)) === "", { what: "the filter emptied by Escape" });
    await ui.waitForText("3 files");

    // Rename all originals on disk.
    await ui.evaluate("document.activeElement && document.activeElement.blur();");
    await ui.press("Mod+a");
    await ui.click({ name: "Rename All", role: "button" });
    await ui.waitForText("3 renamed");
    await ui.screenshot("renamed");
    trace("renamed");
    const onDisk = readdirSync(drawings).sort();
    assert.equal(onDisk.length, 3);
    assert.ok(onDisk.includes(`001 ${firstSheet.sheetNumber} - GROUND FLOOR PLAN 1.pdf`), onDisk.join(", "));
    for (const s of SHEETS) assert.ok(!onDisk.includes(s.file), `${s.file} was renamed`);

    // Export searchable copies to a folder chosen in the folder dialog.
    answer(outDir);
    await ui.click({ name: "Export All", role: "button" });
    const exportToast = await ui.waitForText(/Exported|Export failed|Copies already up to date/, { timeoutMs: 60_000 });
    assert.match(exportToast, /Exported 3 files/);
    await ui.waitForText(outDir);
    await ui.screenshot("exported");
    trace("exported");
    await waitFor(() => readdirSync(outDir).filter((n) => n.endsWith(".pdf")).length === 3, { what: "three copies" });
    assert.deepEqual(readdirSync(outDir).sort(), onDisk);

    // The row menu's Copy submenu puts the sheet number on the clipboard.
    await ui.press("Escape");
    await ui.rightClick({ name: firstSheet.sheetNumber, exact: false, role: "row" });
    // The menu has the focus; its Copy submenu opens by keys (a pointer over it races the menu's hover delay).
    await waitFor(async () => (await ui.focused())?.role === "menuitem", { what: "the row menu focused" });
    await waitFor(async () => {
      if ((await ui.focused())?.name === "Copy") return true;
      await ui.press("ArrowDown");
      return false;
    }, { what: "Copy focused" });
    await ui.press("ArrowRight");
    await ui.click({ name: "Sheet number", role: "menuitem" });
    await ui.waitForText("Copied sheet number");
    await ui.screenshot("copied");
    trace("copied");
    await ui.press("Escape");
    await ui.click("Filter files");
    await ui.press("Mod+v");
    await waitFor(async () => (await filterValue(ui)) === firstSheet.sheetNumber, { what: "the pasted sheet number" });
    await ui.press("Escape");

    await app.closeWindow();
    const before = sessionRows(dbFile);
    assert.deepEqual(
      before.map((r) => JSON.parse(r.metadata).sheet_title).sort(),
      ["GROUND FLOOR PLAN 1", `${secondSheet.sheetTitle} X`, ...SHEETS.filter((x) => x !== firstSheet && x !== secondSheet).map((x) => x.sheetTitle)].sort(),
    );
    assert.ok(before.every((r) => r.exported_path && r.exported_path.startsWith(outDir)), "every file has its copy");

    // The next start shows the same session.
    app = await startDesktop({ home: app.home, env: { AMBREL_TEST_DIALOG_ANSWERS: answers }, traceFiles: traces[1] });
    ui = desktopUi(app, { artifacts: "road-desktop" });
    await waitFor(async () => (await rowCount(ui)) === 3, { what: "the session after a restart" });
    await ui.waitForText(`GROUND FLOOR PLAN 1`);
    await ui.screenshot("restarted");
    await app.closeWindow();
    assert.deepEqual(sessionRows(dbFile), before);

    // What the host and its WebKit processes opened or created on both runs:
    // none of it lies where page code may write a file of a name it chooses
    // (the page's own folders; in the drawings' folders it writes PDFs only).
    const opened = traces.flatMap((trace) => tracedPaths(trace));
    const where = [...new Set(opened.map(({ path }) => dirname(path)))].filter((folder) => folder.startsWith(app.home + "/") || folder.startsWith(dir + "/"));
    assert.ok(opened.some(({ path }) => path === join(outDir, onDisk[0])), "the trace sees the copies written");
    assert.ok(opened.some(({ path }) => path.startsWith(app.dataDir + "/")), "the trace sees WebKit's website data");
    app = await startDesktop({ home: app.home });
    const open = await foldersOpenToThePage(app, where);
    await app.closeWindow();
    assert.deepEqual(
      opened.filter(({ path }) => open.includes(dirname(path))).map(({ call, path }) => `${call} ${path}`),
      [],
      "files of native components where page code may write",
    );
  } catch (err) {
    trace(`failed: ${err.message}`);
    await ui?.screenshot("failure").catch(() => undefined);
    throw err;
  } finally {
    trace("closing");
    await app?.close();
    await standin.close();
    for (const trace of traces) rmSync(trace, { recursive: true, force: true });
  }
});
