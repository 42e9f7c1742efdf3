#include "plugins/sql/sql_statements.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/system_error.h"

namespace ambrel::plugins::sql {

std::string failureText(sqlite3* db) {
  std::string message = sqlite3_errmsg(db);
  const int code = sqlite3_extended_errcode(db) & 0xff;
  const int errnum = sqlite3_system_errno(db);
  if ((code == SQLITE_IOERR || code == SQLITE_CANTOPEN) && errnum != 0) message += ": " + osErrorText(errnum);
  return message;
}

namespace {

struct Finalize final {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

[[noreturn]] void fail(sqlite3* db) { throw SqlError(failureText(db)); }

// The value number a parameter names: "$3" and "?3" → 3; plain "?" → its index.
long parameterNumber(sqlite3_stmt* stmt, int index) {
  const char* name = sqlite3_bind_parameter_name(stmt, index);
  if (!name) return index;
  if ((name[0] == '$' || name[0] == '?') && name[1] >= '1' && name[1] <= '9') {
    char* end = nullptr;
    const long number = std::strtol(name + 1, &end, 10);
    if (*end == '\0') return number;
  }
  throw SqlError(std::string("unsupported parameter ") + name + ": use $1..$n");
}

int bindValue(sqlite3_stmt* stmt, int index, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return sqlite3_bind_null(stmt, index);
    case Json::value_t::boolean:
      return sqlite3_bind_int(stmt, index, value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
      return sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(INT64_MAX))
        return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(number));
      return sqlite3_bind_double(stmt, index, static_cast<double>(number));
    }
    case Json::value_t::number_float:
      return sqlite3_bind_double(stmt, index, value.get<double>());
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case Json::value_t::binary: {
      const auto& bytes = value.get_binary();
      return sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    default: {
      const std::string text = value.dump();
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
}

void bindValues(sqlite3* db, sqlite3_stmt* stmt, const Json& values) {
  const int count = sqlite3_bind_parameter_count(stmt);
  for (int index = 1; index <= count; ++index) {
    const long number = parameterNumber(stmt, index);
    if (number > static_cast<long>(values.size())) {
      throw SqlError("missing value for parameter $" + std::to_string(number) + " (" +
                     std::to_string(values.size()) + " given)");
    }
    if (bindValue(stmt, index, values[static_cast<std::size_t>(number - 1)]) != SQLITE_OK) fail(db);
  }
}

// Prepares the statement that starts at `*cursor` and moves the cursor past it;
// a null statement means only blanks or comments were left.
Statement prepareNext(sqlite3* db, const char** cursor, const char* end) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, *cursor, static_cast<int>(end - *cursor), &raw, &tail) != SQLITE_OK) fail(db);
  // A statement that prepares to nothing but does not move on ends the text.
  *cursor = tail && tail > *cursor ? tail : end;
  return Statement(raw);
}

// Roughly what a row and a value cost the host while the answer is built and
// sent (measured in the real host): the row object, each value's tree node
// and name, and a text four times over (the value, the answer's JSON text and
// the web view's copies of it). A blob is sent by itself as its bytes.
constexpr std::size_t kRowCost = 300;
constexpr std::size_t kValueCost = 100;
constexpr std::size_t kTextCopies = 4;

// What the rows of one select may cost before it is refused.
class ResultBudget final {
 public:
  void spend(std::size_t bytes) {
    if (bytes > kMaxResultBytes - spent_) throw SqlError(resultTooLarge());
    spent_ += bytes;
  }

 private:
  std::size_t spent_ = 0;
};

// A text's length in JSON (a control character is written as "\u00XX"), four
// times over.
std::size_t textCost(const char* text, std::size_t size) {
  std::size_t length = size;
  for (std::size_t i = 0; i < size; ++i)
    if (static_cast<unsigned char>(text[i]) < 0x20) length += 5;
  return length * kTextCopies;
}

// A blob comes back as bytes (a Uint8Array in the page), costing its size.
Json columnValue(sqlite3_stmt* stmt, int column, ResultBudget& budget) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      budget.spend(textCost(text, size));
      return std::string(text, size);
    }
    case SQLITE_BLOB: {
      // Checked before SQLite makes the bytes (a zeroblob has none yet).
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      budget.spend(size);
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
      return Json::binary(size ? Bytes(data, data + size) : Bytes());
    }
    default:
      return nullptr;
  }
}

}  // namespace

std::string resultTooLarge() {
  return std::string(kResultTooLarge) + " (more than " + std::to_string(kMaxResultBytes >> 20) +
         " MiB for the page): select fewer rows or smaller values";
}

Json executeStatements(sqlite3* db, const std::string& query, const Json& values) {
  const char* cursor = query.c_str();
  const char* const end = cursor + query.size();
  std::int64_t rowsAffected = 0;
  while (cursor < end) {
    Statement stmt = prepareNext(db, &cursor, end);
    if (!stmt) continue;
    bindValues(db, stmt.get(), values);
    const auto totalBefore = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(db);
    // sqlite3_changes64 keeps the count of the last INSERT/UPDATE/DELETE, so it
    // belongs to this statement only when the total moved.
    if (sqlite3_total_changes64(db) != totalBefore) rowsAffected += sqlite3_changes64(db);
  }
  return Json::array({rowsAffected, static_cast<std::int64_t>(sqlite3_last_insert_rowid(db))});
}

Json selectRows(sqlite3* db, const std::string& query, const Json& values) {
  const char* cursor = query.c_str();
  const char* const end = cursor + query.size();
  Statement stmt;
  while (cursor < end && !stmt) stmt = prepareNext(db, &cursor, end);
  Json rows = Json::array();
  if (!stmt) return rows;
  while (cursor < end) {
    if (prepareNext(db, &cursor, end)) throw SqlError(kSelectOneStatement);
  }
  bindValues(db, stmt.get(), values);
  const int columns = sqlite3_column_count(stmt.get());
  ResultBudget budget;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    budget.spend(kRowCost);
    Json row = Json::object();
    for (int column = 0; column < columns; ++column) {
      const char* name = sqlite3_column_name(stmt.get(), column);
      budget.spend(kValueCost + std::strlen(name));
      row[name] = columnValue(stmt.get(), column, budget);
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) fail(db);
  return rows;
}

}  // namespace ambrel::plugins::sql
