import { afterEach, describe, expect, it, vi } from "vitest";
import { databaseHealth } from "./databaseHealth";
import {
  buildSessionFileUpdate,
  checkSessionWrites,
  COLUMN_MIGRATIONS,
  type DatabaseHandle,
  deleteSessionFiles,
  getAppState,
  getAppStates,
  getSessionDb,
  insertSessionFile,
  LEGACY_IMPORT_FLAG,
  LEGACY_IMPORT_WARNING,
  listSessionFiles,
  openSqlJsDatabase,
  queuedHandle,
  reorderSessionFiles,
  resetDatabaseForTests,
  setAppState,
  updateSessionFile,
  WRITE_CHECK_KEY,
} from "./database";
import { installTestDatabase, restartWith } from "./testDatabase";

// The session_files table as it was before the column migrations.
const OLD_SESSION_FILES = `CREATE TABLE session_files (
  id TEXT PRIMARY KEY, document_id TEXT, local_path TEXT, filename TEXT NOT NULL,
  sort_order INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'pending', file_size INTEGER,
  pages INTEGER, metadata TEXT, ocr_data TEXT, extraction_confidence REAL,
  extraction_method TEXT, auto_fields TEXT, saved_at DATETIME,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME);`;

const PROJECT_FILES = `CREATE TABLE project_files (
  id TEXT, document_id TEXT, local_path TEXT, filename TEXT, sort_order INTEGER, status TEXT,
  file_size INTEGER, pages INTEGER, metadata TEXT, ocr_data TEXT, extraction_confidence REAL,
  extraction_method TEXT, auto_fields TEXT, saved_at DATETIME, created_at DATETIME, updated_at DATETIME);`;

async function columnsOf(db: DatabaseHandle, table: string): Promise<string[]> {
  return (await db.select<{ name: string }>(`PRAGMA table_info(${table})`)).map((c) => c.name);
}

async function indexNames(db: DatabaseHandle): Promise<string[]> {
  return (await db.select<{ name: string }>("SELECT name FROM sqlite_master WHERE type='index'")).map((r) => r.name);
}

afterEach(() => {
  resetDatabaseForTests();
  vi.restoreAllMocks();
});

describe("bootstrap", () => {
  it("creates both tables, every column and the index on a new database and sets the import flag", async () => {
    const db = await installTestDatabase();
    await getSessionDb();
    const columns = await columnsOf(db, "session_files");
    expect(columns).toHaveLength(31);
    for (const [column] of COLUMN_MIGRATIONS) expect(columns).toContain(column);
    expect(await columnsOf(db, "app_state")).toEqual(["key", "value"]);
    expect(await indexNames(db)).toContain("idx_session_files_sort");
    expect(await getAppState(LEGACY_IMPORT_FLAG)).toBe("1");
  });

  it("adds the migrated columns and the index to a database of the old shape and keeps its rows", async () => {
    const db = await installTestDatabase(
      OLD_SESSION_FILES +
        `INSERT INTO session_files (id, filename, sort_order, status, metadata, auto_fields)
         VALUES ('a', 'A.pdf', 0, 'completed', '{"sheet_number":"A-1"}', '["sheet_number"]');`,
    );
    const files = await listSessionFiles();
    expect(await columnsOf(db, "session_files")).toHaveLength(31);
    expect(await indexNames(db)).toContain("idx_session_files_sort");
    expect(files).toHaveLength(1);
    expect(files[0]).toMatchObject({
      id: "a",
      status: "completed",
      metadata: { sheet_number: "A-1" },
      auto_fields: ["sheet_number"],
      pinned_fields: [],
      auto_accepted: false,
      renamed_at: null,
      original_filename: null,
      exported_path: null,
      rotation: null,
      exported_rotation: null,
      reported_at: null,
    });
  });

  it.each([
    { shape: "a new database", setup: "", added: [] as string[] },
    { shape: "a database of the old shape", setup: OLD_SESSION_FILES, added: COLUMN_MIGRATIONS.map(([c]) => c) },
    {
      shape: "a database that has some of the migrated columns",
      setup: OLD_SESSION_FILES + "ALTER TABLE session_files ADD COLUMN renamed_at DATETIME; ALTER TABLE session_files ADD COLUMN FILE_MARK TEXT;",
      added: COLUMN_MIGRATIONS.map(([c]) => c).filter((c) => c !== "renamed_at" && c !== "file_mark"),
    },
  ])("alters only the columns $shape lacks", async ({ setup, added }) => {
    const db = await installTestDatabase(setup);
    const execute = vi.spyOn(db, "execute");
    await getSessionDb();
    const altered = execute.mock.calls.map(([sql]) => /^ALTER TABLE session_files ADD COLUMN (\w+)/.exec(sql)?.[1]).filter(Boolean);
    expect(altered).toEqual(added);
    expect(await columnsOf(db, "session_files")).toHaveLength(31);
  });

  it("tries every migrated column when the table's columns cannot be read", async () => {
    const db = await installTestDatabase(OLD_SESSION_FILES);
    const select = db.select.bind(db);
    vi.spyOn(db, "select").mockImplementation((sql, params) =>
      sql.includes("pragma_table_info") ? Promise.reject(new Error("not authorized")) : select(sql, params),
    );
    await getSessionDb();
    expect(await columnsOf(db, "session_files")).toHaveLength(31);
  });

  it("shares one bootstrap among callers that arrive while it runs", async () => {
    const db = await installTestDatabase();
    const [a, b, flag, files] = await Promise.all([
      getSessionDb(),
      getSessionDb(),
      getAppState("last_seen_version"),
      listSessionFiles(),
    ]);
    expect(a).toBe(b);
    expect(flag).toBeNull();
    expect(files).toEqual([]);
    expect(db.opens()).toBe(1);
  });

  it("fails every caller of a failed start with its error, says why, and opens at the next call once the disk allows", async () => {
    let opens = 0;
    let diskFull = true;
    const real = await openSqlJsDatabase({ locateWasm: null });
    resetDatabaseForTests(async () => {
      opens += 1;
      if (diskFull) throw "disk I/O error: No space left on device (os error 28)";
      return real;
    });
    const results = await Promise.allSettled([getSessionDb(), getAppState("x"), listSessionFiles()]);
    expect(results.map((r) => r.status)).toEqual(["rejected", "rejected", "rejected"]);
    for (const r of results) expect((r as PromiseRejectedResult).reason).toBe("disk I/O error: No space left on device (os error 28)");
    expect(opens).toBe(1);
    expect(databaseHealth.getState().fault).toEqual({
      kind: "open",
      reason: "The session database (ambrel.db) could not be opened: the disk is full (No space left on device, os error 28)",
    });
    diskFull = false;
    expect(await listSessionFiles()).toEqual([]);
    expect(opens).toBe(2);
    expect(databaseHealth.getState().fault).toBeNull();
  });

  it("tells a write the disk refused, keeps the queue going, and ends the fault with the next write that succeeds", async () => {
    const real = await openSqlJsDatabase({ locateWasm: null });
    let refuse: string | null = null;
    resetDatabaseForTests(async () => ({
      execute: (sql, params) => (refuse && sql.startsWith("INSERT") ? Promise.reject(refuse) : real.execute(sql, params)),
      select: (sql, params) => real.select(sql, params),
    }));
    await getSessionDb();
    const cases: Array<[string, string | null]> = [
      ["database or disk is full", "The session database (ambrel.db) could not be written: the disk is full (database or disk is full)"],
      ["attempt to write a readonly database", "The session database (ambrel.db) could not be written: the database file is read-only (attempt to write a readonly database)"],
      // a statement's own failure is no fault of the database
      ["NOT NULL constraint failed: session_files.filename", null],
    ];
    for (const [text, reason] of cases) {
      refuse = text;
      await expect(insertSessionFile(`id-${text}`, "a.pdf", "/a.pdf", 0)).rejects.toBe(text);
      expect(databaseHealth.getState().fault, text).toEqual(reason === null ? null : { kind: "write", reason });
      refuse = null;
      await checkSessionWrites();
      expect(databaseHealth.getState().fault, text).toBeNull();
    }
    expect(await getAppState(WRITE_CHECK_KEY)).not.toBeNull();
  });

  it.each(["CREATE TABLE IF NOT EXISTS session_files", "CREATE INDEX", "CREATE TABLE IF NOT EXISTS app_state"])(
    "fails the bootstrap when %s fails",
    async (failing) => {
      const real = await openSqlJsDatabase({ locateWasm: null });
      resetDatabaseForTests(async () => ({
        execute: (sql, params) =>
          sql.startsWith(failing) ? Promise.reject(new Error("database is locked")) : real.execute(sql, params),
        select: (sql, params) => real.select(sql, params),
      }));
      await expect(getSessionDb()).rejects.toThrow("database is locked");
      await expect(getAppState("k")).rejects.toThrow("database is locked");
    },
  );
});

describe("legacy import of project_files", () => {
  const legacyRows = `
    INSERT INTO project_files (id, document_id, local_path, filename, sort_order, status, metadata, auto_fields, created_at)
    VALUES ('p2', 'd2', 'C:\\D\\B.pdf', 'B.pdf', 2, 'completed', '{"sheet_title":"PLAN"}', '[]', '2024-01-01 10:00:00'),
           ('p1', NULL, 'C:\\D\\A.pdf', 'A.pdf', 1, 'pending', '{}', NULL, '2024-01-01 09:00:00'),
           ('p2', NULL, 'C:\\D\\dup.pdf', 'dup.pdf', 3, 'pending', NULL, NULL, NULL);`;

  it("copies the rows in sort order with their ids, once", async () => {
    const db = await installTestDatabase(PROJECT_FILES + legacyRows);
    const files = await listSessionFiles();
    expect(files.map((f) => [f.id, f.filename, f.sort_order, f.status])).toEqual([
      ["p1", "A.pdf", 1, "pending"],
      ["p2", "B.pdf", 2, "completed"],
    ]);
    expect(files[1]).toMatchObject({ document_id: "d2", metadata: { sheet_title: "PLAN" }, created_at: "2024-01-01 10:00:00" });
    expect(await getAppState(LEGACY_IMPORT_FLAG)).toBe("1");

    // After a restart the flag keeps the import from running again.
    await deleteSessionFiles(["p1", "p2"]);
    restartWith(db);
    expect(await listSessionFiles()).toEqual([]);
    expect((await db.select("SELECT id FROM project_files")).length).toBe(3);
  });

  it("imports rows that lack a required value with defaults instead of dropping them", async () => {
    await installTestDatabase(
      PROJECT_FILES +
        `INSERT INTO project_files (id, local_path, filename, sort_order, status)
         VALUES ('n1', '/home/u/Drawings/S-201.pdf', NULL, NULL, NULL),
                (NULL, NULL, 'Loose.pdf', 4, 'failed');`,
    );
    const files = await listSessionFiles();
    expect(files).toHaveLength(2);
    expect(files[0]).toMatchObject({ id: "n1", filename: "S-201.pdf", sort_order: 0, status: "pending" });
    expect(files[1]).toMatchObject({ filename: "Loose.pdf", sort_order: 4, status: "failed" });
    expect(files[1].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(files[1].created_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });

  it("copies nothing when session_files already holds rows, and sets the flag", async () => {
    await installTestDatabase(
      OLD_SESSION_FILES +
        PROJECT_FILES +
        legacyRows +
        "INSERT INTO session_files (id, filename, sort_order) VALUES ('s', 'S.pdf', 0);",
    );
    expect((await listSessionFiles()).map((f) => f.id)).toEqual(["s"]);
    expect(await getAppState(LEGACY_IMPORT_FLAG)).toBe("1");
  });

  it("logs a failed import, leaves the flag unset and does not fail the bootstrap", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    // A legacy table missing columns makes the SELECT fail.
    await installTestDatabase("CREATE TABLE project_files (id TEXT, filename TEXT);");
    expect(await listSessionFiles()).toEqual([]);
    expect(await getAppState(LEGACY_IMPORT_FLAG)).toBeNull();
    expect(warn).toHaveBeenCalledWith(LEGACY_IMPORT_WARNING, expect.anything());
  });
});

describe("rows", () => {
  it("gives the first insert position 0 and later ones MAX + 1, also after gaps", async () => {
    await installTestDatabase();
    const first = await insertSessionFile("a", "A.pdf", "/d/A.pdf", 0);
    expect(first).toMatchObject({
      id: "a",
      filename: "A.pdf",
      local_path: "/d/A.pdf",
      sort_order: 0,
      status: "pending",
      file_size: 0,
      metadata: {},
      auto_fields: [],
      pinned_fields: [],
      auto_accepted: false,
    });
    expect(typeof first.created_at).toBe("string");
    await insertSessionFile("b", "B.pdf", "/d/B.pdf", 0);
    await insertSessionFile("c", "C.pdf", "/d/C.pdf", 0);
    await updateSessionFile("c", { sort_order: 5 });
    expect((await insertSessionFile("d", "D.pdf", "/d/D.pdf", 0)).sort_order).toBe(6);
  });

  it("gives inserts started in the same moment distinct positions", async () => {
    await installTestDatabase();
    const ids = ["a", "b", "c", "d", "e", "f"];
    const rows = await Promise.all(ids.map((id) => insertSessionFile(id, `${id}.pdf`, `/d/${id}.pdf`, 0)));
    expect(rows.map((r) => r.sort_order).sort()).toEqual([0, 1, 2, 3, 4, 5]);
  });

  it("loads a row whose JSON column is broken with an empty value and a warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const db = await installTestDatabase();
    await insertSessionFile("good", "G.pdf", "/G.pdf", 0);
    await insertSessionFile("bad", "B.pdf", "/B.pdf", 0);
    await db.execute(
      "UPDATE session_files SET metadata = $1, auto_fields = $2, pinned_fields = $3 WHERE id = $4",
      ["{not json", '{"a":1}', "[1", "bad"],
    );
    await updateSessionFile("good", { metadata: { sheet_number: "A-1" }, pinned_fields: ["sheet_title"] });
    const [good, bad] = await listSessionFiles();
    expect(good).toMatchObject({ metadata: { sheet_number: "A-1" }, pinned_fields: ["sheet_title"] });
    expect(bad).toMatchObject({ id: "bad", metadata: {}, auto_fields: [], pinned_fields: [] });
    expect(warn).toHaveBeenCalledTimes(3);
  });

  it.each([
    {
      patch: { status: "completed", pages: 3 },
      sql: "UPDATE session_files SET updated_at = CURRENT_TIMESTAMP, status = $1, pages = $2 WHERE id = $3",
      values: ["completed", 3, "id"],
    },
    {
      patch: {},
      sql: "UPDATE session_files SET updated_at = CURRENT_TIMESTAMP WHERE id = $1",
      values: ["id"],
    },
    {
      // fixed column order, whatever the patch's key order; unknown and undefined keys are left out
      patch: { reported_at: "t", auto_accepted: false, metadata: {}, effective: {}, document_id: undefined, rotation: null },
      sql:
        "UPDATE session_files SET updated_at = CURRENT_TIMESTAMP, metadata = $1, auto_accepted = $2, rotation = $3, " +
        "reported_at = $4 WHERE id = $5",
      values: ["{}", 0, null, "t", "id"],
    },
    {
      patch: { auto_accepted: true, auto_fields: ["sheet_number"], pinned_fields: [] },
      sql:
        "UPDATE session_files SET updated_at = CURRENT_TIMESTAMP, auto_fields = $1, pinned_fields = $2, " +
        "auto_accepted = $3 WHERE id = $4",
      values: ['["sheet_number"]', "[]", 1, "id"],
    },
  ])("builds the update for $patch", ({ patch, sql, values }) => {
    expect(buildSessionFileUpdate("id", patch as never)).toEqual({ sql, values });
  });

  it("writes a patch, including nulls, and reads it back", async () => {
    const db = await installTestDatabase();
    await insertSessionFile("a", "A.pdf", "/A.pdf", 0);
    await db.execute("UPDATE session_files SET updated_at = NULL WHERE id = 'a'");
    await updateSessionFile("a", {
      document_id: "doc-1",
      status: "completed",
      extraction_confidence: 0.93,
      auto_accepted: true,
      rotation: 90,
      local_path: null,
    });
    await updateSessionFile("missing", { status: "failed" });
    const [row] = await listSessionFiles();
    expect(row).toMatchObject({
      document_id: "doc-1",
      status: "completed",
      extraction_confidence: 0.93,
      auto_accepted: true,
      rotation: 90,
      local_path: null,
    });
    expect(row.updated_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });

  it("reorders and deletes rows", async () => {
    await installTestDatabase();
    for (const id of ["a", "b", "c"]) await insertSessionFile(id, `${id}.pdf`, null, 0);
    await reorderSessionFiles(["c", "a", "b"]);
    expect((await listSessionFiles()).map((f) => [f.id, f.sort_order])).toEqual([
      ["c", 0],
      ["a", 1],
      ["b", 2],
    ]);
    await deleteSessionFiles(["a", "c"]);
    expect((await listSessionFiles()).map((f) => f.id)).toEqual(["b"]);
  });

  it("reads and writes settings; a missing key is null", async () => {
    await installTestDatabase();
    expect(await getAppState("output_directory")).toBeNull();
    await setAppState("output_directory", "/out");
    await setAppState("output_directory", "/out2");
    expect(await getAppState("output_directory")).toBe("/out2");
  });
});

describe("settings", () => {
  it("reads several in one statement, null for keys without a row, values as stored", async () => {
    const db = await installTestDatabase();
    await setAppState("output_directory", "");
    await setAppState("prefix_width", "12abc");
    await setAppState("auto_rename", "0");
    const select = vi.spyOn(db, "select");
    const values = await getAppStates(["prefix_width", "output_directory", "auto_rename", "never_set", "it's; odd"]);
    expect(values).toEqual({ prefix_width: "12abc", output_directory: "", auto_rename: "0", never_set: null, "it's; odd": null });
    expect(select).toHaveBeenCalledTimes(1);
    expect(await getAppStates([])).toEqual({});
  });
});

describe("sql.js engine", () => {
  it("binds numbered parameters by position and frees a statement whose step fails", async () => {
    const db = await openSqlJsDatabase({ locateWasm: null });
    expect(await db.select("SELECT $1 AS a, $2 AS b, $3 AS c, $4 AS d", ["x", 2, null, true])).toEqual([
      { a: "x", b: 2, c: null, d: 1 },
    ]);
    const prepare = db.raw.prepare.bind(db.raw);
    let freed = 0;
    db.raw.prepare = (sql: string) => {
      const stmt = prepare(sql);
      const free = stmt.free.bind(stmt);
      stmt.free = () => (freed++, free());
      return stmt;
    };
    // json() rejects its argument while stepping, after the statement was prepared
    await expect(db.select("SELECT json($1) AS j", ["{bad"])).rejects.toThrow(/malformed JSON/);
    expect(freed).toBe(1);
    expect(await db.execute("CREATE TABLE t (v)")).toMatchObject({ rowsAffected: 0 });
    expect(await db.execute("INSERT INTO t (v) VALUES ($1), ($2)", ["a", "b"])).toMatchObject({ rowsAffected: 2, lastInsertId: 2 });
  });
});

describe("write queue", () => {
  it("runs writes one after another and keeps going after a failure", async () => {
    const real = await openSqlJsDatabase({ locateWasm: null });
    await real.execute("CREATE TABLE t (v TEXT NOT NULL)");
    const events: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const slow: DatabaseHandle = {
      async execute(sql, params) {
        events.push(`start ${params?.[0]}`);
        if (params?.[0] === "first") await gate;
        try {
          return await real.execute(sql, params);
        } finally {
          events.push(`end ${params?.[0]}`);
        }
      },
      select: (sql, params) => real.select(sql, params),
    };
    const db = queuedHandle(slow);
    const first = db.execute("INSERT INTO t (v) VALUES ($1)", ["first"]);
    const broken = db.execute("INSERT INTO t (v) VALUES ($1)", [null]);
    const third = db.execute("INSERT INTO t (v) VALUES ($1)", ["third"]);
    // A select is not queued: it runs while the writes wait.
    expect(await db.select("SELECT v FROM t")).toEqual([]);
    expect(events).toEqual(["start first"]);
    release();
    await expect(first).resolves.toMatchObject({ rowsAffected: 1 });
    await expect(broken).rejects.toThrow(/NOT NULL/);
    await expect(third).resolves.toMatchObject({ rowsAffected: 1 });
    expect(events).toEqual(["start first", "end first", "start null", "end null", "start third", "end third"]);
    expect(await db.select("SELECT v FROM t")).toEqual([{ v: "first" }, { v: "third" }]);
  });
});

describe("durable writes", () => {
  /** A connection that logs each statement as `FULL`, `NORMAL` or the id it updates, holding the first durable commit until released and refusing the first synced commit of `refuseId`. */
  async function loggedConnection(refuseId: string | null = null) {
    const real = await openSqlJsDatabase({ locateWasm: null });
    const log: string[] = [];
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    let holding = true;
    let full = false;
    resetDatabaseForTests(async () => ({
      async execute(sql, params) {
        if (sql === "PRAGMA synchronous = FULL") full = true;
        if (sql === "PRAGMA synchronous = NORMAL") full = false;
        if (!sql.startsWith("UPDATE session_files")) return real.execute(sql, params);
        const id = String(params?.[params.length - 1]);
        log.push(full ? `synced ${id}` : id);
        if (full && holding) {
          holding = false;
          await held;
        }
        if (full && id === refuseId) {
          refuseId = null;
          throw new Error("disk I/O error");
        }
        return real.execute(sql, params);
      },
      select: (sql, params) => real.select(sql, params),
    }));
    for (const id of ["a", "b", "c", "d"]) await insertSessionFile(id, `${id}.pdf`, `/${id}.pdf`, 0);
    return { log, release };
  }

  it("asked for while one waits for the disk share the next synced commit, each resolved once that commit is", async () => {
    const { log, release } = await loggedConnection();
    const done: string[] = [];
    const write = (id: string) => updateSessionFile(id, { export_target: `/out/${id}.pdf` }, { durable: true }).then(() => done.push(id));
    const first = write("a");
    await vi.waitFor(() => expect(log).toEqual(["synced a"]));
    const rest = ["b", "c", "d"].map(write);
    release();
    await Promise.all([first, ...rest]);
    expect(log).toEqual(["synced a", "b", "c", "synced d"]);
    expect(done).toEqual(["a", "b", "c", "d"]);
    expect((await listSessionFiles()).map((f) => f.export_target)).toEqual(["/out/a.pdf", "/out/b.pdf", "/out/c.pdf", "/out/d.pdf"]);
  });

  it("fail together when their shared commit fails, as each write of the group may not be on disk", async () => {
    const { log, release } = await loggedConnection("d");
    const first = updateSessionFile("a", { export_target: "/out/a.pdf" }, { durable: true });
    await vi.waitFor(() => expect(log).toEqual(["synced a"]));
    const rest = ["b", "c", "d"].map((id) => updateSessionFile(id, { export_target: `/out/${id}.pdf` }, { durable: true }));
    release();
    await expect(first).resolves.toBeUndefined();
    for (const write of rest) await expect(write).rejects.toThrow("disk I/O error");
    // The queue goes on: the next durable write commits alone.
    await expect(updateSessionFile("d", { export_target: "/out/d.pdf" }, { durable: true })).resolves.toBeUndefined();
    expect(log).toEqual(["synced a", "b", "c", "synced d", "synced d"]);
  });
});
