// The SQL and file-system plugins inside the real desktop host: the shapes the
// page sends and receives over the bridge (typed arrays both ways, SQLite types,
// rejections as plain texts), the database file in the per-user folder, and
// page code that goes after the databases' files or SQLite's unsafe functions, or
// sends requests and queries past their limits.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";

import { findInHostMemory, startDesktop, userFolders, waitFor } from "./lib/desktop.mjs";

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

/**
 * A hot rollback journal for a database of `pages` pages of 4096 bytes: it rolls
 * back nothing and names `superJournal`, which SQLite removes after the rollback.
 */
function forgedJournal(pages, superJournal) {
  const magic = Buffer.from([0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7]);
  const header = Buffer.alloc(512);
  magic.copy(header, 0);
  header.writeUInt32BE(pages, 16);
  header.writeUInt32BE(512, 20);
  header.writeUInt32BE(4096, 24);
  const name = Buffer.from(superJournal);
  const tail = Buffer.alloc(4 + name.length + 16);
  tail.writeUInt32BE(1073741824 / 4096 + 1, 0);
  name.copy(tail, 4);
  tail.writeUInt32BE(name.length, 4 + name.length);
  tail.writeUInt32BE(name.reduce((sum, byte) => sum + byte, 0), 8 + name.length);
  magic.copy(tail, 12 + name.length);
  return Buffer.concat([header, tail]);
}

const NOT_ALLOWED = "path not allowed";

test("no command of the page writes a database's files, and a journal planted beside one removes nothing", async (t) => {
  const folders = userFolders();
  const { home, configDir, stateDir } = folders;
  const work = join(home, "work");
  const victims = {
    key: join(home, ".ssh", "id_ed25519"),
    shell: join(home, ".bashrc"),
    readOnly: join(home, "read-only.txt"),
    drawing: join(work, "A-101.pdf"),
    scope: join(stateDir, "file-scope.json"),
  };
  for (const [what, file] of Object.entries(victims)) {
    if (what === "scope") continue;
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, `kept ${what}`);
  }
  chmodSync(victims.readOnly, 0o444);
  let app = await startDesktop({ home, grants: [work] });
  try {
    // The databases exist, as the page makes them.
    const names = Object.keys(victims).map((what) => `v-${what}.db`);
    await inPage(
      app,
      `for (const name of p.names) {
         const db = await invoke("plugin:sql|load", { db: "sqlite:" + name });
         await invoke("plugin:sql|execute", { db, query: "CREATE TABLE t (v); INSERT INTO t VALUES ('row')", values: [] });
       }
       await invoke("plugin:sql|close", {});`,
      { names },
    );
    await t.test("each way the page could write beside a database is refused", async () => {
      const journal = [...forgedJournal(1, victims.key)];
      const c = (name) => join(configDir, name);
      writeFileSync(c("notes.json"), "{}");
      const forms = await inPage(
        app,
        `const data = new Uint8Array(p.journal);
         const tries = [
           ["plugin:fs|write_file", { path: p.c + "/v-key.db-journal", data }],
           ["plugin:fs|write_file", { path: p.c + "/V-KEY.DB-JOURNAL", data }],
           ["plugin:fs|write_file", { path: p.c + "/v-key.db-journal", data, options: { createNew: true } }],
           ["plugin:fs|write_file", { path: p.c + "/ambrel.db-journal", data }],
           ["plugin:fs|write_file", { path: p.c + "/ambrel.db-wal", data }],
           ["plugin:fs|write_file", { path: p.c + "/ambrel.db-shm", data }],
           ["plugin:fs|write_file", { path: p.c + "/ambrel.db-mj0123ABCD", data }],
           ["plugin:fs|write_file", { path: p.c + "/ambrel.db", data }],
           ["plugin:fs|write_text_file", { path: p.c + "/ambrel.db", data: "x", options: { append: true } }],
           ["plugin:fs|copy_file", { fromPath: p.c + "/notes.json", toPath: p.c + "/v-key.db-journal" }],
           ["plugin:fs|rename", { oldPath: p.c + "/notes.json", newPath: p.c + "/v-key.db-journal" }],
           ["plugin:fs|rename", { oldPath: p.c + "/ambrel.db", newPath: p.c + "/old.json" }],
           ["plugin:fs|remove", { path: p.c + "/ambrel.db" }],
           ["plugin:fs|mkdir", { path: p.c + "/v-key.db-journal" }],
           ["plugin:fs|read_file", { path: p.c + "/ambrel.db" }],
           ["read_local_file", { path: p.c + "/ambrel.db" }],
           ["file_size", { path: p.c + "/ambrel.db" }],
         ];
         const out = [];
         for (const [cmd, args] of tries) {
           out.push([cmd, args.path ?? args.newPath ?? args.toPath, await invoke(cmd, args).then(() => "resolved", (e) => e)]);
         }
         return out;`,
        { journal, c: configDir },
      );
      for (const [cmd, path, answer] of forms) assert.equal(answer, NOT_ALLOWED, `${cmd} ${path}`);
      assert.equal(existsSync(c("v-key.db-journal")), false);
      assert.equal(readFileSync(c("notes.json"), "utf8"), "{}");
    });

    await t.test("a journal planted by another program makes SQLite remove nothing", async () => {
      await waitFor(() => existsSync(victims.scope), { what: "the stored scope" });
      const scope = readFileSync(victims.scope, "utf8");
      await app.closeWindow();
      for (const [what, file] of Object.entries(victims)) {
        const db = join(configDir, `v-${what}.db`);
        writeFileSync(`${db}-journal`, forgedJournal(statSync(db).size / 4096, file));
      }
      const session = join(configDir, "ambrel.db");
      writeFileSync(`${session}-journal`, forgedJournal(statSync(session).size / 4096, victims.key));
      app = await startDesktop({ home });
      const rows = await inPage(
        app,
        `const out = [];
         for (const name of p.names) {
           const db = await invoke("plugin:sql|load", { db: "sqlite:" + name });
           out.push(await invoke("plugin:sql|select", { db, query: "SELECT v FROM t", values: [] }));
         }
         return out;`,
        { names },
      );
      assert.deepEqual(rows, names.map(() => [{ v: "row" }]));
      for (const [what, file] of Object.entries(victims)) {
        if (what !== "scope") assert.equal(readFileSync(file, "utf8"), `kept ${what}`, file);
      }
      assert.equal(readFileSync(victims.scope, "utf8"), scope);
      assert.equal((await app.invoke("read_local_file", { path: victims.drawing })).ok, true, "the grants still hold");
    });
  } finally {
    await app.close();
    chmodSync(victims.readOnly, 0o644);
    rmSync(home, { recursive: true, force: true, maxRetries: 10 });
  }
});

test("SQL from the page gets no pointer and the host calls through none", async () => {
  const app = await startDesktop();
  try {
    const result = await inPage(
      app,
      `const db = await invoke("plugin:sql|load", { db: "sqlite:ambrel.db" });
       const run = (command, query, values = []) =>
         invoke("plugin:sql|" + command, { db, query, values }).then((v) => ["resolved", v], (e) => e);
       return {
         address: await run("select", "SELECT fts3_tokenizer('simple') AS p"),
         bound: await run("select", "SELECT fts3_tokenizer($1) AS p", ["simple"]),
         forged: await run("execute", "SELECT fts3_tokenizer('simple', $1); CREATE VIRTUAL TABLE f USING fts3(x); INSERT INTO f VALUES ('a')",
           [new Uint8Array([0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48])]),
         extension: await run("select", "SELECT LOAD_EXTENSION('libc.so.6', 'system')"),
         vacuumInto: await run("execute", "VACUUM INTO '/tmp/ambrel-copy.db'"),
         still: await run("select", "SELECT 1 AS one"),
       };`,
    );
    assert.deepEqual(result, {
      address: "not authorized to use function: fts3_tokenizer",
      bound: "not authorized to use function: fts3_tokenizer",
      forged: "not authorized to use function: fts3_tokenizer",
      extension: "not authorized to use function: LOAD_EXTENSION",
      vacuumInto: "authorization denied",
      still: ["resolved", [{ one: 1 }]],
    });
    assert.equal(existsSync("/tmp/ambrel-copy.db"), false);
  } finally {
    await app.close();
    rmSync(app.home, { recursive: true, force: true, maxRetries: 10 });
  }
});

test("page SQL and requests past their limits are refused at once and the host stays up", async () => {
  const folder = mkdtempSync(join(tmpdir(), "ambrel-limits-e2e-"));
  writeFileSync(join(folder, "A-101.pdf"), "%PDF-1.7 sheet");
  const app = await startDesktop({ grants: [folder] });
  try {
    const result = await inPage(
      app,
      `const db = await invoke("plugin:sql|load", { db: "sqlite:ambrel.db" });
       const run = (command, query) => invoke("plugin:sql|" + command, { db, query, values: [] }).then((v) => ["resolved", v], (e) => e);
       const blob = await invoke("plugin:sql|select", { db, query: "SELECT zeroblob(1048576) AS b, x'00ff' AS s", values: [] });
       const loads = [];
       for (let i = 0; i < 40; i++) loads.push(await invoke("plugin:sql|load", { db: "sqlite:many-" + i + ".db" }).then(() => "loaded", (e) => e));
       const big = "x".repeat(65 * 1024 * 1024);
       return {
         blob: [blob[0].b instanceof Uint8Array, blob[0].b.length, Array.from(blob[0].s)],
         endless: await run("select", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n"),
         hugeBlob: await run("select", "SELECT zeroblob(200000000) AS b"),
         heapLimit: await run("execute", "PRAGMA hard_heap_limit = 1"),
         trusted: await run("execute", "PRAGMA trusted_schema = ON"),
         still: await run("select", "SELECT 1 AS one"),
         loaded: loads.filter((l) => l === "loaded").length,
         refusedLoad: loads[loads.length - 1],
         message: await invoke("plugin:fs|write_text_file", { path: p.folder + "/big.pdf", data: big }).then(() => "resolved", (e) => e),
         read: (await invoke("read_local_file", { path: p.folder + "/A-101.pdf" })).length,
         url: (await fetch(window.__AMBREL__.fileUrl(p.folder + "/A-101.pdf"))).status,
       };`,
      { folder },
    );
    assert.deepEqual(result, {
      blob: [true, 1048576, [0, 255]],
      endless: "query result too large (more than 128 MiB for the page): select fewer rows or smaller values",
      hugeBlob: "string or blob too big",
      heapLimit: "not authorized",
      trusted: "not authorized",
      still: ["resolved", [{ one: 1 }]],
      loaded: 15,
      refusedLoad: "too many databases open (at most 16): close one first",
      message: "request too large (more than 64 MiB)",
      read: 14,
      url: 200,
    });
    assert.equal(existsSync(join(folder, "big.pdf")), false);

    // Bytes past the body limit: the page's bridge answers before sending them,
    // and the host itself refuses them once it has read past the limit.
    const tooLarge = "request too large (more than 1088 MiB)";
    const bodyLimit = 1088 * 1024 * 1024;
    const callUrl = findInHostMemory(app.hostPid, "ambrel-ipc://localhost/", /^ambrel-ipc:\/\/localhost\/[0-9a-f]{64}\/call\//);
    assert.ok(callUrl);
    const bytes = await app.executeAsync(
      `const [url, path, size, done] = arguments;
       const data = new Uint8Array(size);
       window.__AMBREL__.invoke("plugin:fs|write_file", { path, data }).then(() => "resolved", (e) => e).then(async (page) => {
         const host = await fetch(url + encodeURIComponent("plugin:fs|write_file"), { method: "POST", body: data })
           .then(async (r) => [r.status, await r.text()], (e) => String(e));
         done({ page, host });
       });`,
      [callUrl, join(folder, "big.pdf"), bodyLimit + 1],
    );
    assert.deepEqual(bytes, { page: tooLarge, host: [413, tooLarge] });
    assert.equal(existsSync(join(folder, "big.pdf")), false);
    assert.equal((await app.invoke("read_local_file", { path: join(folder, "A-101.pdf") })).ok, true, "the host is still up");
  } finally {
    await app.close();
    rmSync(app.home, { recursive: true, force: true, maxRetries: 10 });
    rmSync(folder, { recursive: true, force: true, maxRetries: 10 });
  }
});
