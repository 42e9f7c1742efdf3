// Every statement the session database and the OCR cache send, recorded on a
// real SQLite with whether it ran. The host's SQL plugin test runs the same
// record through the plugin (host/src/plugins/sql/tests/frontend_statements.json);
// AMBREL_WRITE_STATEMENTS=1 writes the record anew.
import { readFileSync, writeFileSync } from "node:fs";
import { afterEach, expect, it, vi } from "vitest";
import type { OcrResult } from "../services/api";
import {
  type DatabaseHandle,
  deleteSessionFiles,
  getAppState,
  getAppStates,
  getSessionDb,
  insertSessionFile,
  listSessionFiles,
  openSqlJsDatabase,
  reorderSessionFiles,
  resetDatabaseForTests,
  setAppState,
  UPDATABLE_COLUMNS,
  updateSessionFile,
} from "./database";
import { getCachedOcr, putCachedOcr } from "./ocrCache";

const RECORD = new URL("../../host/src/plugins/sql/tests/frontend_statements.json", import.meta.url);

interface Statement {
  command: "execute" | "select";
  query: string;
  values: unknown[];
  ok: boolean;
}

function recording(db: DatabaseHandle, record: Statement[]): DatabaseHandle {
  const run = async <T>(command: Statement["command"], query: string, values: unknown[] = [], call: () => Promise<T>) => {
    const entry: Statement = { command, query, values, ok: false };
    record.push(entry);
    const result = await call();
    entry.ok = true;
    return result;
  };
  return {
    execute: (query, values) => run("execute", query, values, () => db.execute(query, values)),
    select: (query, values) => run("select", query, values, () => db.select(query, values)),
  };
}

afterEach(() => {
  resetDatabaseForTests();
  vi.restoreAllMocks();
});

it("records every statement of the session database and the OCR cache with its outcome", async () => {
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  const record: Statement[] = [];
  const db = recording(await openSqlJsDatabase({ locateWasm: null }), record);
  // A file of an older version: the first shape of session_files and the legacy table.
  await db.execute(`CREATE TABLE session_files (
    id TEXT PRIMARY KEY, document_id TEXT, local_path TEXT, filename TEXT NOT NULL,
    sort_order INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'pending', file_size INTEGER,
    pages INTEGER, metadata TEXT, ocr_data TEXT, extraction_confidence REAL,
    extraction_method TEXT, auto_fields TEXT, saved_at DATETIME,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME)`);
  await db.execute(`CREATE TABLE project_files (
    id TEXT, document_id TEXT, local_path TEXT, filename TEXT, sort_order INTEGER, status TEXT,
    file_size INTEGER, pages INTEGER, metadata TEXT, ocr_data TEXT, extraction_confidence REAL,
    extraction_method TEXT, auto_fields TEXT, saved_at DATETIME, created_at DATETIME, updated_at DATETIME)`);
  await db.execute(
    `INSERT INTO project_files (id, local_path, filename, sort_order, status, metadata, created_at)
     VALUES ('p1', '/d/A.pdf', 'A.pdf', 0, 'completed', '{}', '2024-01-01 09:00:00')`,
  );
  resetDatabaseForTests(async () => db);

  await getSessionDb();
  const a = await insertSessionFile("id-a", "A-101.pdf", "/d/A-101.pdf", 10);
  await insertSessionFile("id-b", "A-102.pdf", "/d/A-102.pdf", null);
  const full = Object.fromEntries(UPDATABLE_COLUMNS.map((column) => [column, null])) as Record<string, unknown>;
  Object.assign(full, { filename: "A-101 Plan.pdf", sort_order: 0, status: "completed", metadata: { sheet_number: "A-101" }, auto_fields: ["sheet_number"], pinned_fields: [], auto_accepted: true, error: "x" });
  await updateSessionFile(a.id, full);
  await updateSessionFile(a.id, {});
  await updateSessionFile(a.id, { rename_target: "/d/001 A-101.pdf" }, { durable: true });
  await listSessionFiles();
  await reorderSessionFiles(["id-b", "id-a"]);
  await deleteSessionFiles(["id-b"]);
  await setAppState("output_directory", "/out");
  await getAppState("output_directory");
  await getAppStates(["output_directory", "filename_format"]);
  const ocr = { pages: [{ pageNumber: 1, width: 612, height: 792, angle: 0, lines: [] }] } as unknown as OcrResult;
  await putCachedOcr("doc-1", ocr);
  await getCachedOcr("doc-1");
  await db.execute("INSERT OR REPLACE INTO ocr_cache (document_id, ocr_data) VALUES ('doc-2', 'not json')");
  await getCachedOcr("doc-2");
  // The next start, on the file as this version left it.
  resetDatabaseForTests(async () => db);
  await getSessionDb();
  await listSessionFiles();

  const shape = (list: Statement[]) => list.map(({ command, query, ok }) => ({ command, query, ok }));
  expect(record.length).toBeGreaterThan(40);
  if (process.env.AMBREL_WRITE_STATEMENTS === "1") writeFileSync(RECORD, JSON.stringify(record, null, 1) + "\n");
  const stored = JSON.parse(readFileSync(RECORD, "utf8")) as Statement[];
  expect(shape(stored)).toEqual(shape(record));
});
