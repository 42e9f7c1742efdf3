#pragma once
// plugin:sql — SQLite databases in the per-user application folder.
//
//   load    {db: "sqlite:ambrel.db"}           → "sqlite:ambrel.db"
//   execute {db, query, values?: [...]}        → [rowsAffected, lastInsertId]
//   select  {db, query, values?: [...]}        → [{column: value, ...}, ...]
//   close   {db?}                              → true when something was closed
//
// `db` is "sqlite:" + a plain file name, opened (and created) inside
// AppContext::folders().databases; loading a name again reuses its connection. Each
// database has one connection on its own worker thread, and its requests run
// in the order they arrive. At most kMaxOpenDatabases are open at once (each
// holds a thread and up to three descriptors); a load past them is refused
// with "too many databases open (at most N): close one first". `execute` runs every statement of `query` in turn
// (a schema script works; rows a statement returns are skipped) and sums the
// rows changed. `select` runs one statement; every value comes back in its own
// SQLite type: INTEGER → integer (exact, also beyond 2^53), REAL → float,
// TEXT → string, NULL → null, BLOB → bytes (a Uint8Array in the page, as
// sql.js gives it). Rows that would cost the host more than kMaxResultBytes
// (sql_statements.h) are refused with "query result too large ...".
// `values[n - 1]` binds to $n; null/bool/number/string bind as themselves,
// arrays and objects as their JSON text, a Uint8Array as a blob.
// Failures reject with SQLite's message (e.g. "duplicate column name: x"),
// "invalid database name ..." (only "sqlite:" + a plain "*.db" name, opened
// without following a link), "database sqlite:x.db not loaded" or "not authorized"
// (what database_guard.h refuses: other databases, pointer functions,
// extensions, pragmas naming other files).
//
// The databases' files (database_name.h's names and every journal beside them)
// are no page command's: the plugin reserves them in the app's file scope, and
// each database reaches only its own files (own_files_vfs.h).

#include <cstddef>

#include "framework/plugin.h"

namespace ambrel::plugins {

namespace sql {
inline constexpr std::size_t kMaxOpenDatabases = 16;
}  // namespace sql

Plugin makeSqlPlugin(AppContext& app);

}  // namespace ambrel::plugins
