// The desktop host with its config folder (the session database) on a small
// file system of its own, filled to the last byte: at start the page says that
// the session cannot be opened because the disk is full instead of showing an
// empty list, Add Files says which file was not added and why, the first
// Export All says that its folder could not be kept, and once space
// is freed the session with its 100 files comes back without a restart, its
// interrupted upload is marked, and adding works again.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { sheetPdf } from "../tools/standin/fixtures/make-pdf.mjs";
import { startDesktop, userFolders, waitFor } from "./lib/desktop.mjs";
import { desktopUi } from "./lib/ui.mjs";

const ROWS = 100;
const DB = "sqlite:ambrel.db";

/** Fills the file system of `folder` to the last byte with one file; returns its path. */
function fillDisk(folder) {
  const path = join(folder, "filler.bin");
  const fd = openSync(path, "w");
  const chunk = Buffer.alloc(4096, 1);
  try {
    for (;;) writeSync(fd, chunk);
  } catch (err) {
    if (err.code !== "ENOSPC") throw err;
  } finally {
    closeSync(fd);
  }
  return path;
}

const sql = async (app, kind, query, values = []) => {
  const answer = await app.invoke(`plugin:sql|${kind}`, { db: DB, query, values });
  if (!answer.ok) throw new Error(`${query}: ${answer.error}`);
  return answer.value;
};

// [case, what is done to the database's files after the first run, the banner's title, whether the list shows on the full disk]
const CASES = [
  // The last connection closed cleanly (here: the sqlite3 tool's checkpoint): nothing of SQLite's beside the file, so reading needs space too.
  ["its side files gone", (configDir) => execFileSync("sqlite3", [join(configDir, "ambrel.db"), "PRAGMA wal_checkpoint(TRUNCATE);"]), /Your session can’t be opened/, false],
  // As the app left them: the session reads, but no write goes through.
  ["its side files kept", () => undefined, /Changes can’t be saved/, true],
];

for (const [name, prepare, title, listShown] of CASES) {
  test(`a database on a full disk, ${name}: the page says so, and the session's ${ROWS} files are back once space returns`, { timeout: 300_000 }, async (t) => {
    await fullDiskRun(t, prepare, title, listShown);
  });
}

async function fullDiskRun(t, prepare, title, listShown) {
  const dir = mkdtempSync(join(tmpdir(), "ambrel-full-disk-"));
  const home = join(dir, "home");
  const folders = userFolders(home);
  mkdirSync(folders.env.XDG_CONFIG_HOME, { recursive: true });
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=2m", "tmpfs", folders.env.XDG_CONFIG_HOME], { stdio: "pipe" });
  } catch (err) {
    rmSync(dir, { recursive: true, force: true });
    t.skip(`no file system can be mounted here: ${String(err.stderr ?? err.message).trim()}`);
    return;
  }
  const drawings = join(dir, "Drawings");
  mkdirSync(drawings);
  const drawing = join(drawings, "sheet-new.pdf");
  writeFileSync(drawing, sheetPdf({ sheetNumber: "A-201", sheetTitle: "NEW PLAN" }));
  const answers = join(dir, "dialog-answers.json");
  writeFileSync(answers, JSON.stringify({ open: [drawing] }));
  let app = null;
  let ui = null;
  try {
    // A session of 100 read files and one upload cut short, written by a first run.
    app = await startDesktop({ home });
    await waitFor(() => sql(app, "select", "SELECT COUNT(*) AS n FROM app_state").then(() => true), { what: "the session database made" });
    for (let i = 0; i < ROWS; i++) {
      const metadata = JSON.stringify({ sheet_number: `A-${100 + i}`, sheet_title: `PLAN ${i}` });
      await sql(
        app,
        "execute",
        "INSERT INTO session_files (id, filename, local_path, sort_order, status, metadata, extraction_method, document_id) VALUES ($1, $2, $3, $4, 'completed', $5, 'text', $6)",
        [`row-${i}`, `scan-${i}.pdf`, join(drawings, `scan-${i}.pdf`), i, metadata, `d-${i}`],
      );
    }
    await sql(app, "execute", "INSERT INTO session_files (id, filename, local_path, sort_order, status, metadata) VALUES ('cut', 'cut.pdf', $1, $2, 'uploading', '{}')", [
      join(drawings, "cut.pdf"),
      ROWS,
    ]);
    await app.closeWindow();
    app = null;
    prepare(folders.configDir);

    const filler = fillDisk(folders.env.XDG_CONFIG_HOME);
    app = await startDesktop({ home, compositing: true, env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
    ui = desktopUi(app, { artifacts: "full-disk-desktop" });
    const banner = () => ui.evaluate("const b = document.querySelector('[data-session-banner]'); return b ? b.innerText : null;");
    const opened = await waitFor(banner, { timeoutMs: 60_000, what: "the session banner" });
    assert.match(opened, title);
    assert.match(opened, /the disk is full/);
    const page = await ui.evaluate("return document.body.innerText");
    assert.doesNotMatch(page, /Let's get started/);
    assert.equal(page.includes(`${ROWS + 1} files`), listShown, page);
    await ui.screenshot("full-at-start");

    await ui.click({ name: "Add Files", role: "button" });
    const refused = await ui.waitForText("sheet-new.pdf was not added");
    assert.match(refused, /sheet-new\.pdf was not added: the disk is full/);
    await ui.screenshot("add-refused");
    if (listShown) {
      // The first Export All: the chosen folder cannot be kept, and nothing is exported into it.
      const out = join(dir, "Export");
      mkdirSync(out);
      writeFileSync(answers, JSON.stringify({ open: out }));
      await ui.evaluate("document.activeElement && document.activeElement.blur();");
      await ui.press("Mod+a");
      await ui.click({ name: "Export All", role: "button" });
      const unsaved = await ui.waitForText("could not be saved");
      assert.match(unsaved, /The output folder .*Export could not be saved: the disk is full/);
      writeFileSync(answers, JSON.stringify({ open: [drawing] }));
    }

    rmSync(filler);
    const freed = Date.now();
    await ui.waitForText(`${ROWS + 1} files`, { timeoutMs: 60_000 });
    await waitFor(async () => (await banner()) === null, { what: "the banner gone" });
    t.diagnostic(`space freed to the banner gone: ${Date.now() - freed} ms`);
    // The upload cut short is marked in the database too, now that it takes writes.
    await waitFor(async () => (await sql(app, "select", "SELECT status FROM session_files WHERE id = 'cut'"))[0]?.status === "failed", {
      what: "the interrupted upload saved as failed",
    });
    await ui.click({ name: "Add Files", role: "button" });
    await ui.waitForText(`${ROWS + 2} files`);
    await ui.screenshot("back");
  } catch (err) {
    await ui?.screenshot("failure").catch(() => undefined);
    const text = await ui?.evaluate("return document.body.innerText").catch((e) => e.message);
    console.error(JSON.stringify({ text }));
    throw err;
  } finally {
    await app?.close();
    try {
      execFileSync("umount", [folders.env.XDG_CONFIG_HOME]);
    } finally {
      rmSync(dir, { recursive: true, force: true, maxRetries: 10 });
    }
  }
}
