// The session database: one connection per page (the host's SQL plugin in the
// desktop shell, sql.js in a plain browser), the schema and its migrations, the
// one-time import of the legacy `project_files` table, the write queue that
// runs every session write one after another, and the row operations.
import { invoke } from "../services/bindings";
import { noteDatabaseFailure, noteDatabaseWorks, resetDatabaseHealth } from "./databaseHealth";
import { isDesktopShell } from "../services/environment";
import { randomId } from "../services/ids";
import { lastPathSegment } from "../services/paths";

export type SqlValue = string | number | null | Uint8Array | boolean;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId?: number;
}

export type Row = Record<string, unknown>;

export interface DatabaseHandle {
  execute(sql: string, params?: unknown[]): Promise<ExecuteResult>;
  select<T = Row>(sql: string, params?: unknown[]): Promise<T[]>;
}

export const DESKTOP_DB = "sqlite:ambrel.db";
export const SQLJS_WASM_URL = "/sqljs/sql-wasm.wasm";
export const LEGACY_IMPORT_FLAG = "migrated_from_project_files";
export const LEGACY_IMPORT_WARNING = "project_files migration skipped:";

/** Field key → text; a key is absent when its value is empty. */
export type FieldValues = Record<string, string>;

/** A `session_files` row as the front-end reads it (the store adds its in-memory fields). */
export interface SessionFileRow {
  id: string;
  document_id: string | null;
  local_path: string | null;
  filename: string;
  sort_order: number;
  status: string;
  file_size: number | null;
  pages: number | null;
  metadata: FieldValues;
  extraction_confidence: number | null;
  extraction_method: string | null;
  auto_fields: string[];
  pinned_fields: string[];
  auto_accepted: boolean;
  saved_at?: string | null;
  renamed_at: string | null;
  original_filename: string | null;
  exported_path: string | null;
  exported_at: string | null;
  rotation: number | null;
  exported_rotation: number | null;
  reported_at: string | null;
  created_at?: string | null;
  updated_at?: string | null;
  /** Text of the row's last failure; absent when there is none. */
  error?: string;
  /** Where a rename that has not finished yet moves the file; absent when none is under way. */
  rename_target?: string | null;
  /** Where an export that has not been recorded yet writes or moves the copy; absent when none is under way. */
  export_target?: string | null;
  /** The rotation a new copy at `export_target` is written with; null when the export moves a recorded copy. */
  export_target_rotation?: number | null;
  /** The original's modification time (ms since the epoch) when it was uploaded to be read; null for rows of older versions. */
  file_mtime?: number | null;
  /** A mark of the original's content when it was uploaded to be read; null for rows of older versions. */
  file_mark?: string | null;
}

/** The columns `updateSessionFile` writes, in the order of its SET list. */
export const UPDATABLE_COLUMNS = [
  "document_id",
  "file_size",
  "local_path",
  "filename",
  "status",
  "pages",
  "metadata",
  "extraction_confidence",
  "extraction_method",
  "auto_fields",
  "pinned_fields",
  "auto_accepted",
  "sort_order",
  "saved_at",
  "renamed_at",
  "original_filename",
  "exported_path",
  "exported_at",
  "rotation",
  "exported_rotation",
  "reported_at",
  "error",
  "rename_target",
  "export_target",
  "export_target_rotation",
  "file_mtime",
  "file_mark",
] as const;

/** Keys that are not columns (in-memory fields) are ignored; `error: null` clears the stored failure. */
export type SessionFilePatch = Partial<Omit<SessionFileRow, "error">> & { error?: string | null } & Record<string, unknown>;

const JSON_COLUMNS = new Set(["metadata", "auto_fields", "pinned_fields"]);

export const CREATE_SESSION_FILES = `CREATE TABLE IF NOT EXISTS session_files (
  id TEXT PRIMARY KEY,
  document_id TEXT,
  local_path TEXT,
  filename TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  file_size INTEGER,
  pages INTEGER,
  metadata TEXT,
  ocr_data TEXT,
  extraction_confidence REAL,
  extraction_method TEXT,
  auto_fields TEXT,
  pinned_fields TEXT,
  auto_accepted INTEGER,
  saved_at DATETIME,
  renamed_at DATETIME,
  original_filename TEXT,
  exported_path TEXT,
  exported_at DATETIME,
  rotation INTEGER,
  exported_rotation INTEGER,
  reported_at DATETIME,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME,
  error TEXT,
  rename_target TEXT,
  export_target TEXT,
  export_target_rotation INTEGER,
  file_mtime REAL,
  file_mark TEXT
)`;

export const COLUMN_MIGRATIONS: ReadonlyArray<readonly [string, string]> = [
  ["renamed_at", "DATETIME"],
  ["original_filename", "TEXT"],
  ["exported_path", "TEXT"],
  ["exported_at", "DATETIME"],
  ["rotation", "INTEGER"],
  ["exported_rotation", "INTEGER"],
  ["reported_at", "DATETIME"],
  ["auto_accepted", "INTEGER"],
  ["pinned_fields", "TEXT"],
  ["error", "TEXT"],
  ["rename_target", "TEXT"],
  ["export_target", "TEXT"],
  ["export_target_rotation", "INTEGER"],
  ["file_mtime", "REAL"],
  ["file_mark", "TEXT"],
];

export const CREATE_SORT_INDEX = "CREATE INDEX IF NOT EXISTS idx_session_files_sort ON session_files(sort_order)";
export const CREATE_APP_STATE = "CREATE TABLE IF NOT EXISTS app_state (key TEXT PRIMARY KEY, value TEXT)";

export const LEGACY_COLUMNS = [
  "id",
  "document_id",
  "local_path",
  "filename",
  "sort_order",
  "status",
  "file_size",
  "pages",
  "metadata",
  "ocr_data",
  "extraction_confidence",
  "extraction_method",
  "auto_fields",
  "saved_at",
  "created_at",
  "updated_at",
] as const;

const SELECT_APP_STATE = "SELECT value FROM app_state WHERE key = $1";
const UPSERT_APP_STATE = "INSERT OR REPLACE INTO app_state (key, value) VALUES ($1, $2)";

// ---------------------------------------------------------------------------
// Engines

function toSqlJsValue(v: unknown): string | number | null | Uint8Array {
  if (v === undefined || v === null) return null;
  if (typeof v === "boolean") return v ? 1 : 0;
  if (typeof v === "number" || typeof v === "string" || v instanceof Uint8Array) return v;
  if (typeof v === "bigint") return Number(v);
  return JSON.stringify(v);
}

/** Numbered parameters bind by position in sql.js ("$n" is numbered in order of appearance). */
export function positionalSql(sql: string): string {
  return sql.replace(/\$\d+/g, "?");
}

interface SqlJsStatement {
  bind(values: unknown[]): boolean;
  step(): boolean;
  getAsObject(): Row;
  free(): boolean;
}

export interface SqlJsDatabase {
  run(sql: string, params?: unknown[]): unknown;
  prepare(sql: string): SqlJsStatement;
  getRowsModified(): number;
  exec(sql: string): Array<{ values: unknown[][] }>;
}

/** Wraps a sql.js database as a `DatabaseHandle`. */
export function sqlJsHandle(db: SqlJsDatabase): DatabaseHandle {
  return {
    async execute(sql, params = []) {
      db.run(positionalSql(sql), params.map(toSqlJsValue));
      const rowsAffected = db.getRowsModified();
      const last = db.exec("SELECT last_insert_rowid()")[0]?.values[0]?.[0];
      return { rowsAffected, lastInsertId: typeof last === "number" ? last : undefined };
    },
    async select<T = Row>(sql: string, params: unknown[] = []) {
      const stmt = db.prepare(positionalSql(sql));
      try {
        stmt.bind(params.map(toSqlJsValue));
        const rows: T[] = [];
        while (stmt.step()) rows.push(stmt.getAsObject() as T);
        return rows;
      } finally {
        stmt.free();
      }
    },
  };
}

/** Opens an in-memory sql.js database, optionally from the bytes of a database file. */
export async function openSqlJsDatabase(options: { data?: Uint8Array; locateWasm?: string | null } = {}): Promise<
  DatabaseHandle & { raw: SqlJsDatabase }
> {
  const { default: initSqlJs } = await import("sql.js");
  const locate = options.locateWasm === undefined ? SQLJS_WASM_URL : options.locateWasm;
  const SQL = await initSqlJs(locate === null ? {} : { locateFile: () => locate });
  const raw = new SQL.Database(options.data) as unknown as SqlJsDatabase;
  return Object.assign(sqlJsHandle(raw), { raw });
}

function desktopHandle(db: string): DatabaseHandle {
  return {
    async execute(query, values = []) {
      const answer = await invoke<[number, number] | { rowsAffected: number; lastInsertId?: number }>(
        "plugin:sql|execute",
        { db, query, values },
      );
      if (Array.isArray(answer)) return { rowsAffected: Number(answer[0]), lastInsertId: Number(answer[1]) };
      return { rowsAffected: Number(answer?.rowsAffected ?? 0), lastInsertId: answer?.lastInsertId };
    },
    async select<T = Row>(query: string, values: unknown[] = []) {
      return (await invoke<T[]>("plugin:sql|select", { db, query, values })) ?? [];
    },
  };
}

async function openDefault(): Promise<DatabaseHandle> {
  if (isDesktopShell()) {
    await invoke("plugin:sql|load", { db: DESKTOP_DB });
    return desktopHandle(DESKTOP_DB);
  }
  return openSqlJsDatabase();
}

// ---------------------------------------------------------------------------
// Connection and bootstrap (once per page load)

let opener: () => Promise<DatabaseHandle> = openDefault;
let connection: Promise<DatabaseHandle> | null = null;
let sessionDb: Promise<DatabaseHandle> | null = null;

/** Replaces how the connection is opened and forgets every bootstrap (tests and harness pages). */
export function resetDatabaseForTests(open?: () => Promise<DatabaseHandle>): void {
  opener = open ?? openDefault;
  connection = null;
  sessionDb = null;
  resetDatabaseHealth();
  resetHooks.forEach((hook) => hook());
}

const resetHooks: Array<() => void> = [];

/** Lets dependent modules (the OCR cache) forget their own bootstrap with the connection. */
export function onDatabaseReset(hook: () => void): void {
  resetHooks.push(hook);
}

/** The one connection; a connection that failed to open is opened anew by the next call. */
export function openDatabase(): Promise<DatabaseHandle> {
  if (connection === null) {
    const opening = opener();
    connection = opening;
    opening.catch(() => {
      // the caller has the failure; the next call tries again
      if (connection === opening) connection = null;
    });
  }
  return connection;
}

/** The write queue: every `execute` starts after the previous one settled; each outcome tells the database's health. */
export function queuedHandle(raw: DatabaseHandle): DatabaseHandle {
  let tail: Promise<unknown> = Promise.resolve();
  return {
    execute(sql, params) {
      const run = tail.then(() => raw.execute(sql, params));
      run.then(
        () => noteDatabaseWorks("write"),
        (err) => noteDatabaseFailure("write", err),
      );
      // the caller has the failure; the next write runs all the same
      tail = run.catch(() => undefined);
      return run;
    },
    select(sql, params) {
      return raw.select(sql, params);
    },
  };
}

/**
 * The migrated columns `session_files` lacks, read in one select: each ALTER is a
 * round trip of its own, and a start would otherwise pay one for every column
 * (all refused on a table that has them). When the columns cannot be read, every one is tried.
 */
async function missingMigratedColumns(db: DatabaseHandle): Promise<ReadonlyArray<readonly [string, string]>> {
  try {
    const rows = await db.select<{ name: unknown }>("SELECT name FROM pragma_table_info('session_files')");
    const present = new Set(rows.map((r) => String(r.name).toLowerCase()));
    if (present.size === 0) return COLUMN_MIGRATIONS;
    return COLUMN_MIGRATIONS.filter(([column]) => !present.has(column.toLowerCase()));
  } catch {
    return COLUMN_MIGRATIONS;
  }
}

async function bootstrap(): Promise<DatabaseHandle> {
  const raw = await openDatabase();
  // In WAL mode a commit need not wait for the disk (22 ms a write here, 3 ms without): a crash
  // of the app loses nothing, a power loss at most the last commits, never the file.
  for (const pragma of ["PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA busy_timeout = 5000"]) {
    try {
      await raw.execute(pragma);
    } catch {
      // not every engine supports it (in-memory databases keep their own mode)
    }
  }
  const db = queuedHandle(raw);
  await db.execute(CREATE_SESSION_FILES);
  for (const [column, type] of await missingMigratedColumns(db)) {
    try {
      await db.execute(`ALTER TABLE session_files ADD COLUMN ${column} ${type}`);
    } catch {
      // the column exists already
    }
  }
  await db.execute(CREATE_SORT_INDEX);
  await db.execute(CREATE_APP_STATE);
  await importLegacyRows(db);
  return db;
}

/**
 * The session database after its bootstrap. A bootstrap that failed (a full or
 * read-only disk) is said so and runs again at the next call, so the session
 * opens once the disk allows it, without a restart.
 */
export function getSessionDb(): Promise<DatabaseHandle> {
  if (sessionDb === null) {
    const booting = bootstrap();
    sessionDb = booting;
    booting.then(
      () => noteDatabaseWorks("open"),
      (err) => {
        if (sessionDb === booting) sessionDb = null;
        noteDatabaseFailure("open", err);
      },
    );
  }
  return sessionDb;
}

/** Key of the row a write check rewrites (its value: the time of the last check). */
export const WRITE_CHECK_KEY = "last_write_check";

/** One small write through the queue: tells whether the database takes writes again. */
export async function checkSessionWrites(): Promise<void> {
  await setAppState(WRITE_CHECK_KEY, new Date().toISOString());
}

/** The current UTC time as SQLite's CURRENT_TIMESTAMP writes it. */
function sqliteNow(): string {
  return new Date().toISOString().slice(0, 19).replace("T", " ");
}

function legacyFileName(row: Row): string {
  const path = typeof row.local_path === "string" ? row.local_path : "";
  const last = lastPathSegment(path);
  return last !== "" ? last : "Untitled.pdf";
}

/** Copies `project_files` into an empty `session_files` once; rows lacking a required value get sound defaults. */
async function importLegacyRows(db: DatabaseHandle): Promise<void> {
  try {
    const flag = (await db.select<{ value: string | null }>(SELECT_APP_STATE, [LEGACY_IMPORT_FLAG]))[0]?.value;
    if (flag) return;
    const n = Number((await db.select<{ n: number }>("SELECT COUNT(*) as n FROM session_files"))[0]?.n ?? 0);
    const legacyTable = n > 0 ? [] : await db.select(
      "SELECT name FROM sqlite_master WHERE type='table' AND name='project_files'",
    );
    if (legacyTable.length > 0) {
      const rows = await db.select(`SELECT ${LEGACY_COLUMNS.join(", ")} FROM project_files ORDER BY sort_order ASC`);
      const placeholders = LEGACY_COLUMNS.map((_, i) => `$${i + 1}`).join(",");
      const insert = `INSERT OR IGNORE INTO session_files (${LEGACY_COLUMNS.join(", ")}) VALUES (${placeholders})`;
      for (const [index, row] of rows.entries()) {
        const values = LEGACY_COLUMNS.map((column) => row[column] ?? null);
        values[LEGACY_COLUMNS.indexOf("id")] = row.id ?? randomId();
        values[LEGACY_COLUMNS.indexOf("filename")] = row.filename ?? legacyFileName(row);
        values[LEGACY_COLUMNS.indexOf("sort_order")] = row.sort_order ?? index;
        values[LEGACY_COLUMNS.indexOf("status")] = row.status ?? "pending";
        values[LEGACY_COLUMNS.indexOf("created_at")] = row.created_at ?? sqliteNow();
        await db.execute(insert, values);
      }
    }
    await db.execute(UPSERT_APP_STATE, [LEGACY_IMPORT_FLAG, "1"]);
  } catch (err) {
    // The legacy table is only read and the flag stays unset: the import runs again at the next start.
    console.warn(LEGACY_IMPORT_WARNING, err);
  }
}

// ---------------------------------------------------------------------------
// Rows

function parseJsonColumn<T>(row: Row, column: string, empty: T, accept: (v: unknown) => boolean): T {
  const text = row[column];
  if (text === null || text === undefined || text === "") return empty;
  try {
    const value = JSON.parse(String(text));
    if (accept(value)) return value as T;
    console.warn(`[db] ${column} of row ${String(row.id)} is not of the expected shape; using an empty value`);
  } catch (err) {
    // The row still lists; its unreadable values were lost before this read, and the next write replaces them.
    console.warn(`[db] ${column} of row ${String(row.id)} is not valid JSON; using an empty value`, err);
  }
  return empty;
}

const isPlainObject = (v: unknown) => v !== null && typeof v === "object" && !Array.isArray(v);

export function rowToSessionFile(row: Row): SessionFileRow {
  const orNull = (column: string) => (row[column] === undefined ? null : row[column]);
  const file = {
    ...(row as object),
    metadata: parseJsonColumn<Record<string, string>>(row, "metadata", {}, isPlainObject),
    auto_fields: parseJsonColumn<string[]>(row, "auto_fields", [], Array.isArray),
    pinned_fields: parseJsonColumn<string[]>(row, "pinned_fields", [], Array.isArray),
    auto_accepted: Boolean(row.auto_accepted) && Number(row.auto_accepted) !== 0,
    extraction_confidence: orNull("extraction_confidence"),
    extraction_method: orNull("extraction_method"),
    saved_at: orNull("saved_at"),
    renamed_at: orNull("renamed_at"),
    original_filename: orNull("original_filename"),
    exported_path: orNull("exported_path"),
    exported_at: orNull("exported_at"),
    rotation: orNull("rotation"),
    exported_rotation: orNull("exported_rotation"),
    reported_at: orNull("reported_at"),
    rename_target: orNull("rename_target"),
    export_target: orNull("export_target"),
    export_target_rotation: orNull("export_target_rotation"),
    file_mtime: orNull("file_mtime"),
    file_mark: orNull("file_mark"),
  } as SessionFileRow;
  if (typeof row.error === "string" && row.error !== "") file.error = row.error;
  else delete file.error;
  return file;
}

// The position is taken inside the INSERT itself, so two inserts never share one.
const INSERT_SESSION_FILE =
  "INSERT INTO session_files (id, filename, local_path, sort_order, file_size, status, metadata) " +
  "SELECT $1, $2, $3, COALESCE(MAX(sort_order) + 1, 0), $4, 'pending', '{}' FROM session_files";

export async function insertSessionFile(
  id: string,
  filename: string,
  localPath: string | null,
  fileSize: number | null,
): Promise<SessionFileRow> {
  const db = await getSessionDb();
  await db.execute(INSERT_SESSION_FILE, [id, filename, localPath, fileSize]);
  const rows = await db.select("SELECT * FROM session_files WHERE id = $1", [id]);
  if (rows.length === 0) throw new Error(`session row ${id} was not written`);
  return rowToSessionFile(rows[0]);
}

export async function listSessionFiles(): Promise<SessionFileRow[]> {
  const db = await getSessionDb();
  const rows = await db.select("SELECT * FROM session_files ORDER BY sort_order ASC");
  return rows.map(rowToSessionFile);
}

// A JSON merge patch of {key: value} changes that key only (a null value removes it);
// a stored value that is not a JSON object or array counts as empty.
const SET_SESSION_FILE_FIELD =
  "UPDATE session_files SET " +
  "metadata = json_patch(CASE WHEN json_valid(metadata) AND json_type(metadata) = 'object' THEN metadata ELSE '{}' END, json_object($1, $2)), " +
  "auto_fields = (SELECT json_group_array(value) FROM json_each(CASE WHEN json_valid(auto_fields) AND json_type(auto_fields) = 'array' THEN auto_fields ELSE '[]' END) WHERE value IS NOT $3), " +
  "auto_accepted = 0, updated_at = CURRENT_TIMESTAMP WHERE id = $4";

/** The UPDATE statement and its values for a patch (exposed for tests). */
export function buildSessionFileUpdate(id: string, patch: SessionFilePatch): { sql: string; values: unknown[] } {
  const sets = ["updated_at = CURRENT_TIMESTAMP"];
  const values: unknown[] = [];
  for (const column of UPDATABLE_COLUMNS) {
    let value: unknown = (patch as Record<string, unknown>)[column];
    if (value === undefined) continue;
    if (JSON_COLUMNS.has(column) && value !== null) value = JSON.stringify(value);
    else if (column === "auto_accepted" && value !== null) value = value ? 1 : 0;
    values.push(value);
    sets.push(`${column} = $${values.length}`);
  }
  values.push(id);
  return { sql: `UPDATE session_files SET ${sets.join(", ")} WHERE id = $${values.length}`, values };
}

export const SYNCHRONOUS_FULL = "PRAGMA synchronous = FULL";
export const SYNCHRONOUS_NORMAL = "PRAGMA synchronous = NORMAL";

/**
 * Writes a patch. A durable write is on disk when it resolves: its commit waits
 * for the disk (the WAL synced, and with it every commit before it), for the
 * records a file operation depends on; the connection then goes back to not
 * waiting. Durable writes asked for while one waits for the disk share the next
 * such commit (`durableCommits`), so side-by-side file operations wait for one
 * sync between them instead of one each.
 */
export async function updateSessionFile(id: string, patch: SessionFilePatch, options: { durable?: boolean } = {}): Promise<void> {
  const db = await getSessionDb();
  const { sql, values } = buildSessionFileUpdate(id, patch);
  if (!options.durable) {
    await db.execute(sql, values);
    return;
  }
  await durableCommits(db).write(sql, values);
}

interface DurableWrite {
  sql: string;
  values: unknown[];
  resolve: () => void;
  reject: (err: unknown) => void;
}

/** Group commits of one connection: each group's writes go in, the last one's commit waits for the disk. */
function groupCommits(db: DatabaseHandle): { write(sql: string, values: unknown[]): Promise<void> } {
  let waiting: DurableWrite[] = [];
  let running = false;
  const commitGroup = async (group: DurableWrite[]): Promise<void> => {
    const last = group[group.length - 1];
    // Written first, without waiting for the disk: the last commit's sync takes them along.
    const plain = group.slice(0, -1).map((w) => db.execute(w.sql, w.values));
    const full = db.execute(SYNCHRONOUS_FULL);
    const synced = db.execute(last.sql, last.values);
    // A failure to go back only leaves later commits waiting for the disk as well.
    void db.execute(SYNCHRONOUS_NORMAL).catch(() => undefined);
    const sync = await full.then(() => synced).then(
      () => null,
      (err: unknown) => ({ err }),
    );
    await Promise.all(
      group.slice(0, -1).map((w, i) =>
        plain[i].then(
          () => (sync ? w.reject(sync.err) : w.resolve()),
          (err: unknown) => w.reject(err),
        ),
      ),
    );
    if (sync) last.reject(sync.err);
    else last.resolve();
  };
  const drain = async (): Promise<void> => {
    running = true;
    while (waiting.length > 0) {
      const group = waiting;
      waiting = [];
      await commitGroup(group);
    }
    running = false;
  };
  return {
    write(sql, values) {
      return new Promise<void>((resolve, reject) => {
        waiting.push({ sql, values, resolve, reject });
        if (!running) void drain();
      });
    },
  };
}

const commitsByConnection = new WeakMap<DatabaseHandle, ReturnType<typeof groupCommits>>();

/** The group commits of a connection's durable writes. */
function durableCommits(db: DatabaseHandle): ReturnType<typeof groupCommits> {
  let commits = commitsByConnection.get(db);
  if (!commits) {
    commits = groupCommits(db);
    commitsByConnection.set(db, commits);
  }
  return commits;
}

/**
 * Sets one field of a row's values (null or "" removes it) and takes it off the
 * row's automatic fields, leaving every other value as the database holds it.
 * Answers the row as written, or null when there is no such row.
 */
export async function setSessionFileField(id: string, key: string, value: string | null): Promise<SessionFileRow | null> {
  const db = await getSessionDb();
  await db.execute(SET_SESSION_FILE_FIELD, [key, value === "" ? null : value, key, id]);
  const rows = await db.select("SELECT * FROM session_files WHERE id = $1", [id]);
  return rows.length > 0 ? rowToSessionFile(rows[0]) : null;
}

export async function reorderSessionFiles(ids: string[]): Promise<void> {
  const db = await getSessionDb();
  for (const [index, id] of ids.entries()) {
    await db.execute("UPDATE session_files SET sort_order = $1, updated_at = CURRENT_TIMESTAMP WHERE id = $2", [
      index,
      id,
    ]);
  }
}

export async function deleteSessionFiles(ids: string[]): Promise<void> {
  const db = await getSessionDb();
  for (const id of ids) await db.execute("DELETE FROM session_files WHERE id = $1", [id]);
}

export async function getAppState(key: string): Promise<string | null> {
  const db = await getSessionDb();
  const rows = await db.select<{ value: string | null }>(SELECT_APP_STATE, [key]);
  return rows[0]?.value ?? null;
}

/** Several settings in one statement: each key's value, null for a key without a row. */
export async function getAppStates(keys: readonly string[]): Promise<Record<string, string | null>> {
  const values: Record<string, string | null> = Object.fromEntries(keys.map((k) => [k, null]));
  if (keys.length === 0) return values;
  const db = await getSessionDb();
  const marks = keys.map((_, i) => `$${i + 1}`).join(", ");
  const rows = await db.select<{ key: string; value: string | null }>(`SELECT key, value FROM app_state WHERE key IN (${marks})`, [...keys]);
  for (const row of rows) if (row.key in values) values[row.key] = row.value ?? null;
  return values;
}

export async function setAppState(key: string, value: string): Promise<void> {
  const db = await getSessionDb();
  await db.execute(UPSERT_APP_STATE, [key, value]);
}
