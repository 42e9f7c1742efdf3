// Test helper: a real in-memory SQLite (sql.js, its engine loaded from
// node_modules) installed as the page's connection.
import { type DatabaseHandle, openSqlJsDatabase, resetDatabaseForTests, type SqlJsDatabase } from "./database";

export type TestDatabase = DatabaseHandle & { raw: SqlJsDatabase; opens: () => number };

/** Opens a fresh database, runs `setupSql` on it, and makes it the connection every bootstrap gets. */
export async function installTestDatabase(setupSql = ""): Promise<TestDatabase> {
  const handle = await openSqlJsDatabase({ locateWasm: null });
  if (setupSql) handle.raw.exec(setupSql);
  let opens = 0;
  resetDatabaseForTests(async () => {
    opens += 1;
    return handle;
  });
  return Object.assign(handle, { opens: () => opens });
}

/** Forgets the bootstraps as a page reload would, keeping the same database file. */
export function restartWith(db: DatabaseHandle): void {
  resetDatabaseForTests(async () => db);
}
