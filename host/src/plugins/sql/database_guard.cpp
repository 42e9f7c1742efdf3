#include "plugins/sql/database_guard.h"

#include <strings.h>

#include "plugins/sql/sql_statements.h"

namespace ambrel::plugins::sql {
namespace {

bool named(const char* name, std::initializer_list<const char*> names) {
  if (!name) return false;
  for (const char* each : names)
    if (strcasecmp(name, each) == 0) return true;
  return false;
}

// SQLite names functions by their registered name and pragmas as written.
int authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return named(second, {"fts3_tokenizer", "fts5", "load_extension"}) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_PRAGMA:
      // In any form, also a mere query: settings of the whole process (the
      // heap limits, SQLite's folders) and the ones this guard fixes.
      return named(first, {"temp_store_directory", "data_store_directory", "hard_heap_limit", "soft_heap_limit",
                           "trusted_schema", "writable_schema"})
                 ? SQLITE_DENY
                 : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

bool guardDatabase(sqlite3* db, std::string* error) {
  struct Setting {
    int option;
    int value;
  };
  constexpr Setting settings[] = {
      {SQLITE_DBCONFIG_DEFENSIVE, 1},
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
      {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
      {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
  };
  for (const auto& setting : settings) {
    int now = -1;
    if (sqlite3_db_config(db, setting.option, setting.value, &now) != SQLITE_OK || now != setting.value) {
      *error = std::string("failed to configure the database: ") + sqlite3_errmsg(db);
      return false;
    }
  }
  // No string or blob SQLite makes may outgrow what a select can answer.
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(kMaxResultBytes));
  if (sqlite3_set_authorizer(db, authorize, nullptr) != SQLITE_OK) {
    *error = std::string("failed to configure the database: ") + sqlite3_errmsg(db);
    return false;
  }
  return true;
}

}  // namespace ambrel::plugins::sql
