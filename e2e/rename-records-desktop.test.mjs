// Where a rename moves an original is on disk before the file moves, in the
// desktop host with the stand-in: with the session database's folder full no
// file is renamed (and each row says why), and a rename's record is synced to
// the disk before the rename itself (seen with strace).
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, unlinkSync, writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop, userFolders, waitFor } from "./lib/desktop.mjs";
import { copyDrawings, pointAtStandin, rowCount } from "./lib/road.mjs";
import { desktopUi } from "./lib/ui.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const FILES = 3;

/** Every row's text, while drawn. */
const rowTexts = (ui) => ui.evaluate(`return [...document.querySelectorAll("[data-file-table] [data-row-id]")].map((r) => r.innerText);`);

/** Starts the host with the stand-in, adds `FILES` drawings and waits until every row has been read. */
async function readSet(t, { home, artifacts }) {
  const set = copyDrawings(FILES);
  const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs") });
  const answers = join(set.dir, "dialog-answers.json");
  writeFileSync(answers, JSON.stringify({ open: set.paths }));
  const app = await startDesktop({ home, env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
  const ui = desktopUi(app, { artifacts });
  t.after(async () => {
    await app.close().catch(() => undefined);
    await standin.close().catch(() => undefined);
    rmSync(set.dir, { recursive: true, force: true });
  });
  await pointAtStandin(ui, standin.apiBase);
  await ui.click({ name: "Add Files", role: "button" });
  await waitFor(async () => (await rowCount(ui)) === FILES, { what: "the rows" });
  await waitFor(
    async () => {
      const texts = await rowTexts(ui);
      return texts.length === FILES && texts.every((text) => /Review/.test(text) && !/Processing|Verifying|Inspecting|Uploading|Pending/.test(text));
    },
    { timeoutMs: 180_000, intervalMs: 100, what: "every row read" },
  );
  return { set, app, ui };
}

/** Checks every row (unless they are checked already) and presses Rename All. */
async function renameAll(ui, { check = true } = {}) {
  if (check) {
    await ui.evaluate("document.activeElement && document.activeElement.blur();");
    await ui.press("Mod+a");
  }
  await ui.click({ name: "Rename All", role: "button" });
}

/** Fills the file system of `folder` to its last byte; returns the filler's path. */
function fill(folder) {
  const path = join(folder, "filler");
  const fd = openSync(path, "w");
  const block = Buffer.alloc(4096, 1);
  try {
    for (;;) {
      try {
        writeSync(fd, block);
      } catch (err) {
        if (err.code !== "ENOSPC") throw err;
        break;
      }
    }
    for (;;) {
      try {
        if (writeSync(fd, block, 0, 1) === 0) break;
      } catch (err) {
        if (err.code !== "ENOSPC") throw err;
        break;
      }
    }
  } finally {
    closeSync(fd);
  }
  return path;
}

test("with the session database's folder full, Rename All renames no file and says why; with room again it renames them", { timeout: 480_000 }, async (t) => {
  const home = mkdtempSync(join(tmpdir(), "ambrel-full-"));
  const config = join(home, ".config");
  mkdirSync(config, { recursive: true });
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=8m", "tmpfs", config]);
  } catch {
    t.skip("a tmpfs cannot be mounted here (needs root)");
    rmSync(home, { recursive: true, force: true });
    return;
  }
  t.after(() => {
    execFileSync("umount", ["-l", config]);
    rmSync(home, { recursive: true, force: true });
  });
  const { set, ui } = await readSet(t, { home, artifacts: "rename-records-full" });
  const before = readdirSync(set.drawings).sort();
  const filler = fill(config);

  await renameAll(ui);
  const toast = await ui.waitForText(/\d+ renamed, \d+ failed/, { timeoutMs: 120_000 });
  assert.match(toast, new RegExp(`0 renamed, ${FILES} failed`));
  assert.deepEqual(readdirSync(set.drawings).sort(), before, "no original was renamed");
  await ui.waitForText(/Its new name could not be recorded first, so it keeps its name: the disk is full \(database or disk is full\)/);

  unlinkSync(filler);
  await renameAll(ui, { check: false });
  await ui.waitForText(new RegExp(`${FILES} renamed`), { timeoutMs: 120_000 });
  const after = readdirSync(set.drawings);
  assert.equal(after.length, FILES);
  assert.deepEqual(after.filter((name) => before.includes(name)), [], "every original carries its new name");
});

test("a rename's record is synced to the disk before the file is renamed", { timeout: 480_000 }, async (t) => {
  const folders = userFolders();
  t.after(() => rmSync(folders.home, { recursive: true, force: true }));
  const { set, app, ui } = await readSet(t, { home: folders.home, artifacts: "rename-records-sync" });
  const log = join(folders.home, "strace.log");
  // Every thread of the host (the database's worker among them), and those it starts later.
  const strace = spawn("strace", ["-f", "-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2,linkat", "-o", log, "-p", String(app.hostPid)], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  let said = "";
  strace.stderr.on("data", (chunk) => (said += chunk));
  t.after(() => strace.kill("SIGINT"));
  await waitFor(() => /attached/.test(said) || strace.exitCode !== null, { what: "strace attached", timeoutMs: 60_000 });
  if (strace.exitCode !== null) {
    t.skip(`strace cannot attach to the host here: ${said}`);
    return;
  }
  await renameAll(ui);
  await ui.waitForText(new RegExp(`${FILES} renamed`), { timeoutMs: 120_000 });
  strace.kill("SIGINT");
  await new Promise((resolve) => (strace.exitCode !== null ? resolve() : strace.once("exit", resolve)));

  const lines = readFileSync(log, "utf8").split("\n");
  const originals = new Set(set.paths.map((p) => basename(p)));
  let synced = false;
  let renames = 0;
  for (const line of lines) {
    if (/\b(fsync|fdatasync)\(\d+<[^>]*ambrel\.db-wal>\) = 0/.test(line)) synced = true;
    const moved = /\b(?:rename(?:at2?)?|linkat)\(.*?"([^"]+\.pdf)"/i.exec(line);
    if (moved && originals.has(basename(moved[1])) && / = 0$/.test(line)) {
      assert.ok(synced, `the session database was synced before ${basename(moved[1])} was renamed:\n${lines.join("\n")}`);
      synced = false;
      renames += 1;
    }
  }
  assert.equal(renames, FILES, `every original renamed once:\n${lines.join("\n")}`);
});
