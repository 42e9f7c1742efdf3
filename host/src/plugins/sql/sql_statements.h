#pragma once
// Running the page's SQL on an open connection. Parameters are written $1..$n
// (also ?NNN, or plain ? bound by position) and take values[n - 1]: null, bool,
// integer, float and string bind as themselves, arrays and objects as their JSON
// text, bytes as a blob.

#include <stdexcept>
#include <string>

#include <sqlite3.h>

#include "framework/bridge.h"

namespace ambrel::plugins::sql {

inline constexpr const char* kSelectOneStatement = "select runs one statement; use execute for a script";

// Thrown with SQLite's message (or one of ours) as the text the page receives.
class SqlError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// SQLite's message for the last failure of `db`; when the disk failed, the
// system's own error follows ("disk I/O error: No space left on device (os error 28)").
std::string failureText(sqlite3* db);

// Every statement of `query`, in order, each stepped to its end (rows that a
// statement returns are skipped). Answers [rowsAffected, lastInsertId].
Json executeStatements(sqlite3* db, const std::string& query, const Json& values);

// The rows of one statement as objects keyed by column name, each value of its
// own storage type (INTEGER → integer, REAL → float, TEXT → string, NULL → null,
// BLOB → array of byte values).
Json selectRows(sqlite3* db, const std::string& query, const Json& values);

}  // namespace ambrel::plugins::sql
