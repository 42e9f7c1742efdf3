// The SQL and file-system plugins inside the real desktop host: the shapes the
// page sends and receives over the bridge (typed arrays both ways, SQLite types,
// rejections as plain texts) and the database file in the per-user folder.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { startDesktop } from "./lib/desktop.mjs";

/** Runs an async function body in the page; `p` is its argument. Answers what the body returns. */
async function inPage(app, body, p = {}) {
  const answer = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const invoke = window.__AMBREL__.invoke;
     (async (p) => { ${body} })(arguments[0]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error: String(error) }));`,
    [p],
  );
  assert.ok(answer.ok, answer.error);
  return answer.value;
}

test("SQL plugin: database in the per-user folder, typed rows, plain-text errors", async () => {
  const app = await startDesktop();
  try {
    const result = await inPage(
      app,
      `const db = await invoke("plugin:sql|load", { db: "sqlite:ambrel.db" });
       const wal = await invoke("plugin:sql|execute", { db, query: "PRAGMA journal_mode = WAL", values: [] });
       await invoke("plugin:sql|execute", { db, query: "CREATE TABLE t (id INTEGER PRIMARY KEY, n, r, s, b); CREATE TABLE u (x)", values: [] });
       const insert = await invoke("plugin:sql|execute", {
         db, query: "INSERT INTO t (n, r, s, b) VALUES ($2, $3, $1, $4)",
         values: ["Grundriß", 42, 1.5, new Uint8Array([0, 255])] });
       const rows = await invoke("plugin:sql|select", { db, query: "SELECT n, r, s, hex(b) AS b, NULL AS z FROM t", values: [] });
       const duplicate = await invoke("plugin:sql|execute", { db, query: "ALTER TABLE t ADD COLUMN n TEXT", values: [] })
         .then(() => "resolved", (e) => [typeof e, e]);
       const attach = await invoke("plugin:sql|execute", { db, query: "ATTACH '/tmp/x.db' AS x", values: [] })
         .then(() => "resolved", (e) => e);
       const badName = await invoke("plugin:sql|load", { db: "sqlite:../escape.db" }).then(() => "resolved", (e) => e);
       return { db, wal, insert, rows, duplicate, attach, badName };`,
    );
    assert.deepEqual(result, {
      db: "sqlite:ambrel.db",
      wal: [0, 0],
      insert: [1, 1],
      rows: [{ n: 42, r: 1.5, s: "Grundriß", b: "00FF", z: null }],
      duplicate: ["string", "duplicate column name: n"],
      attach: "not authorized",
      badName: 'invalid database name sqlite:../escape.db: only "sqlite:" and a plain name ending in ".db" (a file in the app folder) may be opened',
    });
    assert.ok(existsSync(join(app.configDir, "ambrel.db")), "the database lives in the per-user folder");
  } finally {
    await app.close();
    rmSync(app.home, { recursive: true, force: true, maxRetries: 10 });
  }
});

test("fs plugin: bytes both ways, no-replace rename, folders and metadata", async () => {
  const folder = mkdtempSync(join(tmpdir(), "ambrel-fs-e2e-"));
  const app = await startDesktop({ grants: [folder, join(folder, "out", "sub")] });
  try {
    writeFileSync(join(folder, "taken.pdf"), "taken");
    const result = await inPage(
      app,
      `const data = new Uint8Array(256 * 1024);
       for (let i = 0; i < data.length; i++) data[i] = (i * 7 + (i >> 8)) & 255;
       const file = p.folder + "/A-101.pdf";
       await invoke("plugin:fs|write_file", { path: file, data });
       const back = await invoke("plugin:fs|read_file", { path: file });
       const same = back instanceof Uint8Array && back.length === data.length && back.every((v, i) => v === data[i]);
       const exists = [await invoke("plugin:fs|exists", { path: file }), await invoke("plugin:fs|exists", { path: p.folder + "/none.pdf" })];
       const refused = await invoke("plugin:fs|rename", { oldPath: file, newPath: p.folder + "/taken.pdf" })
         .then(() => "resolved", (e) => [typeof e, e]);
       await invoke("plugin:fs|mkdir", { path: p.folder + "/out/sub", options: { recursive: true } });
       await invoke("plugin:fs|rename", { oldPath: file, newPath: p.folder + "/out/sub/S-001.pdf" });
       const stat = await invoke("plugin:fs|stat", { path: p.folder + "/out/sub/S-001.pdf" });
       const list = await invoke("plugin:fs|read_dir", { path: p.folder }).then(() => "resolved", (e) => e);
       return { same, exists, refused, size: stat.size, isFile: stat.isFile, list };`,
      { folder },
    );
    assert.deepEqual(result, {
      same: true,
      exists: [true, false],
      refused: [
        "string",
        `failed to rename old path: ${folder}/A-101.pdf to new path: ${folder}/taken.pdf: the new path already exists`,
      ],
      size: 256 * 1024,
      isFile: true,
      list: "path not allowed",
    });
    assert.deepEqual(readdirSync(folder).sort(), ["out", "taken.pdf"]);
    assert.equal(readFileSync(join(folder, "taken.pdf"), "utf8"), "taken");
  } finally {
    await app.close();
    rmSync(app.home, { recursive: true, force: true, maxRetries: 10 });
    rmSync(folder, { recursive: true, force: true, maxRetries: 10 });
  }
});
