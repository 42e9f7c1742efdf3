#pragma once
// What SQL from the page may do on a connection: no other database (ATTACH,
// DETACH, VACUUM INTO), no function that hands out or takes a pointer or loads
// code (fts3_tokenizer, fts5, load_extension), no pragma that acts on the whole
// process (temp_store_directory, data_store_directory, hard_heap_limit,
// soft_heap_limit) or on these rules (trusted_schema, writable_schema), SQLite's
// defensive mode (no writes to the schema table, shadow tables or database
// pages), a schema trusted with no function that is not innocuous, and no
// string or blob longer than a select may answer (kMaxResultBytes).

#include <string>

#include <sqlite3.h>

namespace ambrel::plugins::sql {

// Sets the rules above on `db`; false, with SQLite's text in `error`, when one
// could not be set.
bool guardDatabase(sqlite3* db, std::string* error);

}  // namespace ambrel::plugins::sql
