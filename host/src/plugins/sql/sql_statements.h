#pragma once
// Running the page's SQL on an open connection. Parameters are written $1..$n
// (also ?NNN, or plain ? bound by position) and take values[n - 1]: null, bool,
// integer, float and string bind as themselves, arrays and objects as their JSON
// text, bytes as a blob.

#include <cstddef>
#include <stdexcept>
#include <string>

#include <sqlite3.h>

#include "framework/bridge.h"

namespace ambrel::plugins::sql {

inline constexpr const char* kSelectOneStatement = "select runs one statement; use execute for a script";

// The most a select's rows may cost the host while they are built and sent, as
// estimated row by row: past it the select stops and is refused with
// resultTooLarge(). SQLite makes no string or blob longer either. The host
// then holds at most about twice this (a blob of 128 MiB, 32 MiB of texts, a
// third of a million small rows, or some 25,000 rows of the session list).
inline constexpr std::size_t kMaxResultBytes = std::size_t{128} << 20;
inline constexpr const char* kResultTooLarge = "query result too large";
// kResultTooLarge, the limit and what to do instead.
std::string resultTooLarge();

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
// BLOB → bytes). Rows over kMaxResultBytes throw SqlError(resultTooLarge()).
Json selectRows(sqlite3* db, const std::string& query, const Json& values);

}  // namespace ambrel::plugins::sql
