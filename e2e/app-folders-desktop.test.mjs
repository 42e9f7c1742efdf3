// The app's folders in the desktop host: page code plants a journal beside
// every database a native component keeps (WebKit's local storage, libsoup's
// HSTS database, the SQL plugin's) naming a file to remove, then restarts the
// host: each write is refused and the files stay. A home as an older version
// left it (WebKit's local storage and the window state where page code could
// write) keeps both after the first start of this one.
import assert from "node:assert/strict";
import { closeSync, existsSync, mkdirSync, openSync, readdirSync, readFileSync, readSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { test } from "node:test";

import { startDesktop, userFolders, waitFor } from "./lib/desktop.mjs";

const SQLITE_HEADER = Buffer.from("SQLite format 3\0");

/** Every SQLite database under `folder`, found by its header (whatever WebKit names it). */
function databasesUnder(folder) {
  const out = [];
  for (const entry of readdirSync(folder, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile()) continue;
    const path = join(entry.parentPath ?? entry.path, entry.name);
    const head = Buffer.alloc(SQLITE_HEADER.length);
    try {
      const fd = openSync(path, "r");
      try {
        readSync(fd, head, 0, head.length, 0);
      } finally {
        closeSync(fd);
      }
    } catch {
      continue;  // gone meanwhile
    }
    if (head.equals(SQLITE_HEADER)) out.push(path);
  }
  return out.sort();
}

/**
 * A hot rollback journal whose super-journal record names `victim`: SQLite,
 * opening the database beside it, finds nothing to play back and then removes
 * the super-journal when no journal it lists points back at it.
 */
function journalNaming(victim) {
  const name = Buffer.from(victim);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(name.length);
  const checksum = Buffer.alloc(4);
  checksum.writeUInt32BE(name.reduce((sum, byte) => (sum + byte) >>> 0, 0));
  const magic = Buffer.from([0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7]);
  return Buffer.concat([Buffer.alloc(512, 0xff), name, length, checksum, magic]);
}

/** The page restarts the host; the test then takes over with a session of its own on the same folders. */
async function restartFromPage(app) {
  await app.invoke("plugin:process|restart").catch(() => undefined);
  await app.close();
  return startDesktop({ home: app.home });
}

const readStorage = (app, key) => app.execute("return localStorage.getItem(arguments[0]);", [key]);

test("journals planted beside the native components' databases, then a restart: refused, nothing removed", { timeout: 240_000 }, async (t) => {
  const folders = userFolders();
  const { home, env } = folders;
  const documents = join(home, "Documents");
  mkdirSync(join(home, ".ssh"), { recursive: true });
  mkdirSync(documents);
  const key = join(home, ".ssh", "id_ed25519");
  const contract = join(documents, "contract.pdf");
  writeFileSync(key, "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  writeFileSync(contract, "%PDF-1.7 contract");
  const scopeFile = join(folders.stateDir, "file-scope.json");
  let app = await startDesktop({ home, grants: [documents] });
  try {
    await app.execute(`localStorage.setItem("kept", "yes");`);
    // WebKit's local storage and libsoup's HSTS database are on disk.
    await waitFor(() => databasesUnder(env.XDG_DATA_HOME).length > 0 && databasesUnder(env.XDG_CACHE_HOME).length > 0, {
      what: "WebKit's databases on disk",
    });
    for (const victim of [key, contract, scopeFile]) {
      await t.test(`a journal naming ${victim.slice(home.length)}`, async () => {
        const databases = databasesUnder(home);
        // The page's own folder holds the journal first, for the forms that copy or move it.
        const own = join((await app.invoke("plugin:path|resolve_directory", { directory: "appData" })).value, "journal");
        const data = [...journalNaming(victim)];
        assert.deepEqual(await app.invoke("plugin:fs|write_file", { path: own, data }), { ok: true, value: null });
        const forms = databases.flatMap((database) => {
          const journal = `${database}-journal`;
          return [
            ["plugin:fs|write_file", { path: journal, data }],
            ["plugin:fs|write_file", { path: journal, data, options: { createNew: true } }],
            ["plugin:fs|write_file", { path: journal, data, options: { append: true } }],
            ["plugin:fs|copy_file", { fromPath: own, toPath: journal }],
            ["plugin:fs|rename", { oldPath: own, newPath: journal }],
            ["plugin:fs|write_file", { path: `${dirname(own)}/${relative(dirname(own), journal)}`, data }],
          ];
        });
        const answers = [];
        for (const [cmd, args] of forms) {
          const answer = await app.invoke(cmd, args);
          answers.push([cmd, (args.path ?? args.newPath ?? args.toPath).slice(home.length), answer.ok ? "done" : answer.error]);
        }
        app = await restartFromPage(app);
        // WebKit has opened its local storage again (and so has seen any journal beside it).
        await waitFor(async () => (await readStorage(app, "kept")) === "yes", { what: "the local storage read back" });
        assert.ok(existsSync(victim), `${victim} is still there`);
        for (const file of [key, contract, scopeFile]) assert.ok(existsSync(file), file);
        assert.equal((await app.invoke("file_size", { path: contract })).ok, true, "the grants hold");
        assert.deepEqual(answers, answers.map(([cmd, path]) => [cmd, path, "path not allowed"]));
      });
    }
  } finally {
    await app.close();
    rmSync(home, { recursive: true, force: true, maxRetries: 10 });
  }
});

test("a home of an older version keeps its local storage and window state", { timeout: 120_000 }, async () => {
  const folders = userFolders();
  const { home, dataDir, configDir, stateDir } = folders;
  // This version's own local storage, laid out as older versions kept it.
  let app = await startDesktop({ home });
  await app.execute(`localStorage.setItem("theme", "kept from an older version");`);
  await app.closeWindow();
  const storage = join(dataDir, "webkit", "localstorage");
  assert.ok(databasesUnder(storage).length > 0, "WebKit keeps its local storage in its own folder");
  renameSync(storage, join(dataDir, "localstorage"));
  rmSync(join(dataDir, "webkit"), { recursive: true });
  rmSync(join(stateDir, ".window-state.json"), { force: true });
  const older = { main: { width: 1000, height: 700, x: 120, y: 80, prev_x: 120, prev_y: 80, maximized: false, visible: true, decorated: false, fullscreen: false } };
  writeFileSync(join(configDir, ".window-state.json"), JSON.stringify(older));

  app = await startDesktop({ home });
  try {
    assert.equal(await readStorage(app, "theme"), "kept from an older version");
    assert.deepEqual(await app.geometry(), { x: 120, y: 80, width: 1000, height: 700 });
    assert.equal(existsSync(join(configDir, ".window-state.json")), false, "the window state moved");
    assert.deepEqual(JSON.parse(readFileSync(join(stateDir, ".window-state.json"), "utf8")), older);
    assert.ok(databasesUnder(storage).length > 0, "the local storage moved into WebKit's folder");
  } finally {
    await app.closeWindow();
    rmSync(home, { recursive: true, force: true, maxRetries: 10 });
  }
});
