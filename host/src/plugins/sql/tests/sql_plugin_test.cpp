/*
 * Exercises the SQL plugin through a harness that sends the page's commands ("load", "execute",
 * "select", "close") and checks each reply's value or exact error text. A fixture owns a temporary
 * folder and a harness whose per-user folder does not exist yet, and small helpers wrap each
 * command for the default database name. The tests cover database name checks, parameter binding,
 * value types, execute's counts, the authorizer's refusals, result size limits, request order
 * across threads, the open-database limit, closing and exit. Each test must load a database before
 * execute or select, or those fail with "database ... not loaded".
 */
#include "plugins/sql/sql_plugin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "plugins/sql/database_name.h"
#include "plugins/sql/sql_connection.h"
#include "plugins/sql/sql_statements.h"
#include "testing/file_contents.h"
#include "testing/plugin_harness.h"
#include "testing/temp_folder.h"

namespace ambrel::plugins {
namespace {

using testing::PendingReply;
using testing::PluginHarness;
using testing::Reply;
using testing::TempFolder;

// The name every helper uses: "sqlite:" and a plain name ending in ".db", the only form load
// accepts.
constexpr const char* kDb = "sqlite:ambrel.db";

// temp_ is declared before sql_, so the folder exists before the harness is built from its path
// and outlives it on destruction.
class SqlPluginTest : public ::testing::Test {
 protected:
  // The per-user folder does not exist yet: load must create it.
  SqlPluginTest() : sql_(makeSqlPlugin, temp_.path() / "config" / "com.fendrowlabs.ambrel") {}

  // Answers the database name itself on success, which the first test compares against kDb.
  Reply load(const std::string& db = kDb) { return sql_.call("load", Json{{"db", db}}); }
  // Always sends a "values" key, empty by default. Tests that need the key absent or of another
  // shape call sql_.call directly.
  Reply execute(const std::string& query, Json values = Json::array()) {
    return sql_.call("execute", Json{{"db", kDb}, {"query", query}, {"values", std::move(values)}});
  }
  Reply select(const std::string& query, Json values = Json::array()) {
    return sql_.call("select", Json{{"db", kDb}, {"query", query}, {"values", std::move(values)}});
  }
  // A failed load stops this helper with SQLite's or the plugin's error text attached to the
  // report.
  void loadOk() {
    const Reply reply = load();
    ASSERT_TRUE(reply.ok) << reply.error();
  }
  // Uses EXPECT so a failing query is reported with its text. It then answers a null Json, so the
  // caller's comparison with an expected array also fails.
  Json rows(const std::string& query, Json values = Json::array()) {
    const Reply reply = select(query, std::move(values));
    EXPECT_TRUE(reply.ok) << query << ": " << reply.error();
    return reply.ok ? reply.json() : Json();
  }
  // The folder load puts database files in: somewhere under temp_/config, made by the first load.
  std::filesystem::path configDir() { return sql_.app().folders().databases; }

  // Must stay above sql_: members are built in declaration order.
  TempFolder temp_;
  PluginHarness sql_;
};

// The first load creates both the missing per-user folder and an empty database file, and answers
// the name it was given.
TEST_F(SqlPluginTest, LoadCreatesTheFolderAndAnswersTheName) {
  const Reply reply = load();
  ASSERT_TRUE(reply.ok) << reply.error();
  EXPECT_EQ(reply.json(), kDb);
  EXPECT_TRUE(std::filesystem::is_regular_file(configDir() / "ambrel.db"));
}

// A database the disk refuses carries the system's error, which says why.
TEST_F(SqlPluginTest, AFailureOfTheDiskCarriesTheSystemError) {
  // A directory where the database file belongs makes SQLite's open fail. The reply joins SQLite's
  // message with the system's, as failureText does.
  std::filesystem::create_directories(configDir() / "ambrel.db");
  const Reply reply = load();
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error(), "unable to open database file: Is a directory (os error 21)");
}

// Covers a missing or upper-case prefix, empty, dot and path names, both separators, an embedded
// NUL, and every name not of the form "<plain>.db".
TEST_F(SqlPluginTest, RefusesNamesThatAreNotPlainDatabaseNames) {
  // The explicit length keeps the NUL: 7 for "sqlite:", 1 for "x", 1 for the NUL, 3 for ".db" is
  // 12. A plain C string would end at the NUL and be a different name.
  const std::vector<std::string> refused = {
      "ambrel.db",         "sqlite:",          "sqlite:.",        "sqlite:..",
      "sqlite:../x.db",    "sqlite:/tmp/x.db", "sqlite:a/b.db",   "sqlite:a\\b.db",
      "sqlite:sub/../x.db", std::string("sqlite:x\0.db", 12), "SQLITE:x.db",
      // Only "*.db" names: never the scope file, its journal or any other file of the folder.
      "sqlite:file-scope.json", "sqlite:file-scope.json-journal", "sqlite:.window-state.json",
      "sqlite:x.sqlite", "sqlite:.db", "sqlite:.hidden.db", "sqlite:ambrel.db-journal", "sqlite:x.DB",
      "sqlite:../../.local/state/com.fendrowlabs.ambrel/file-scope.json",
  };
  // Every refusal must be the exact text of invalidDatabaseName, which starts with
  // kInvalidDatabaseName and a space.
  for (const auto& name : refused) {
    const Reply reply = load(name);
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.error(), sql::invalidDatabaseName(name)) << name;
    EXPECT_TRUE(reply.error().starts_with(std::string(sql::kInvalidDatabaseName) + " ")) << name;
  }
  EXPECT_EQ(sql::invalidDatabaseName("sqlite:a/b.db"),
            R"(invalid database name sqlite:a/b.db: only "sqlite:" and a plain name ending in ".db" (a file in the app folder) may be opened)");
  // A plain name still loads after the refusals. The checks after it show a refused name created
  // neither a file outside the folder nor the scope file.
  EXPECT_TRUE(load("sqlite:other.db").ok);
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "config" / "x.db"));
  EXPECT_FALSE(std::filesystem::exists(configDir() / "file-scope.json")) << "nothing is created for a refused name";
}

// The database path is a symlink to an empty file outside the folder. Load must fail, and the
// target keeps size 0, so nothing was written through the link.
TEST_F(SqlPluginTest, ADatabaseThatIsALinkIsNotOpened) {
  std::filesystem::create_directories(configDir());
  std::ofstream(temp_.path() / "elsewhere.db") << "";
  std::filesystem::create_symlink(temp_.path() / "elsewhere.db", configDir() / "ambrel.db");
  const Reply reply = load();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(std::filesystem::file_size(temp_.path() / "elsewhere.db"), 0u);
}

// Missing keys and wrongly typed values are refused with the bridge's argument text. An unloaded
// database answers "not loaded". A select without any "values" key still runs, so values is
// optional.
TEST_F(SqlPluginTest, ArgumentErrorsAndUnknownDatabases) {
  EXPECT_EQ(sql_.call("load", Json::object()).error(),
            "invalid args `db` for command `plugin:sql|load`: command plugin:sql|load missing required key db");
  EXPECT_EQ(execute("SELECT 1").error(), "database sqlite:ambrel.db not loaded");
  loadOk();
  EXPECT_EQ(execute("SELECT 1", "nope").error(),
            "invalid args `values` for command `plugin:sql|execute`: invalid type: string \"nope\", expected an array");
  const Reply noValues = sql_.call("select", Json{{"db", kDb}, {"query", "SELECT 7 AS n"}});
  ASSERT_TRUE(noValues.ok) << noValues.error();
  EXPECT_EQ(noValues.json(), Json::parse(R"([{"n":7}])"));
}

// Each case is a query, its values and the one row expected. $n and ?n take values[n - 1], values
// may go unused, booleans become integers 1 and 0, and 9007199254740993 (2^53 + 1) comes back
// exact because it binds as an integer, not a float. A values list whose single entry is an array
// or object binds that entry as its JSON text. hex() shows that bytes bind unchanged as a blob.
TEST_F(SqlPluginTest, BindsNumberedParametersFromValues) {
  loadOk();
  struct Case {
    const char* query;
    Json values;
    Json row;
  };
  const std::vector<Case> cases = {
      {"SELECT $2 AS a, $1 AS b", {1, "x"}, {{"a", "x"}, {"b", 1}}},
      {"SELECT $1 AS a, $1 + 1 AS b, $1 * 2 AS c", {20}, {{"a", 20}, {"b", 21}, {"c", 40}}},
      {"SELECT $3 AS c, $1 AS a", {"A", "unused", "C"}, {{"c", "C"}, {"a", "A"}}},
      {"SELECT ?2 AS a, ?1 AS b", {"first", "second"}, {{"a", "second"}, {"b", "first"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {nullptr}, {{"v", nullptr}, {"t", "null"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {true}, {{"v", 1}, {"t", "integer"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {false}, {{"v", 0}, {"t", "integer"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {-42}, {{"v", -42}, {"t", "integer"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {9007199254740993LL}, {{"v", 9007199254740993LL}, {"t", "integer"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {1.5}, {{"v", 1.5}, {"t", "real"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {"Grundriß – A‑101"}, {{"v", "Grundriß – A‑101"}, {"t", "text"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {""}, {{"v", ""}, {"t", "text"}}},
      {"SELECT $1 AS v, typeof($1) AS t", Json::array({Json::array({"sheet_number", 2})}),
       {{"v", R"(["sheet_number",2])"}, {"t", "text"}}},
      {"SELECT $1 AS v, typeof($1) AS t", Json::array({Json{{"sheet_title", "Plan"}}}),
       {{"v", R"({"sheet_title":"Plan"})"}, {"t", "text"}}},
      {"SELECT hex($1) AS v, typeof($1) AS t", {Json::binary({0x00, 0xff, 0x10})}, {{"v", "00FF10"}, {"t", "blob"}}},
  };
  // Every case must answer exactly one row, wrapped in an array.
  for (const auto& c : cases) {
    EXPECT_EQ(rows(c.query, c.values), Json::array({c.row})) << c.query << " with " << c.values.dump();
  }
  // $3 with two values is refused before running, and the message counts what was given. Named
  // parameters such as :name are refused outright.
  EXPECT_EQ(select("SELECT $1, $3", {1, 2}).error(), "missing value for parameter $3 (2 given)");
  EXPECT_EQ(select("SELECT :name", {1}).error(), "unsupported parameter :name: use $1..$n");
}

// Each literal goes into a column with no declared type, so SQLite keeps its storage class, and
// select must answer that class: INT64_MIN and INT64_MAX stay integers, and 3.0 stays a float.
TEST_F(SqlPluginTest, SelectAnswersEachValueInItsOwnType) {
  loadOk();
  ASSERT_TRUE(execute("CREATE TABLE t (v)").ok);
  struct Case {
    const char* literal;
    Json expected;
    Json::value_t type;
  };
  const std::vector<Case> cases = {
      {"42", 42, Json::value_t::number_integer},
      {"-7", -7, Json::value_t::number_integer},
      {"9007199254740993", 9007199254740993LL, Json::value_t::number_integer},
      {"9223372036854775807", INT64_MAX, Json::value_t::number_integer},
      {"-9223372036854775808", INT64_MIN, Json::value_t::number_integer},
      {"1.25", 1.25, Json::value_t::number_float},
      {"3.0", 3.0, Json::value_t::number_float},
      {"'text'", "text", Json::value_t::string},
      {"''", "", Json::value_t::string},
      {"CURRENT_DATE", nullptr, Json::value_t::string},
      {"NULL", nullptr, Json::value_t::null},
      {"x'00ff10'", Json::binary({0, 255, 16}), Json::value_t::binary},
      {"x''", Json::binary({}), Json::value_t::binary},
  };
  // The table is emptied before each insert so the select sees exactly that one row.
  for (const auto& c : cases) {
    ASSERT_TRUE(execute("DELETE FROM t").ok);
    ASSERT_TRUE(execute(std::string("INSERT INTO t VALUES (") + c.literal + ")").ok) << c.literal;
    const Json result = rows("SELECT v FROM t");
    ASSERT_EQ(result.size(), 1u) << c.literal;
    const Json& value = result[0]["v"];
    EXPECT_EQ(value.type(), c.type) << c.literal << " → " << value.dump();
    // A null expected value with a non-null type means only the type is checked, as for
    // CURRENT_DATE, whose text changes by day.
    if (!c.expected.is_null() || c.type == Json::value_t::null) EXPECT_EQ(value, c.expected) << c.literal;
  }
  // Rows keep their column names and aliases, in row order.
  ASSERT_TRUE(execute("INSERT INTO t VALUES (1), (2)").ok);
  // The loop left one row, the empty blob from x''. The typeof filter keeps it out, so only 1 and
  // 2 come back under their alias.
  EXPECT_EQ(rows("SELECT v AS max_sort FROM t WHERE typeof(v) = 'integer' ORDER BY v"),
            Json::parse(R"([{"max_sort":1},{"max_sort":2}])"));
  // A select with no rows answers an empty array, not null.
  EXPECT_EQ(rows("SELECT v FROM t WHERE 0"), Json::array());
}

// The cases run in order on one connection, so each answer depends on the ones before. After 'a'
// the last id is 1. 'b' and 'c' add 2 rows with last id 3. The update touches 3 rows. DDL and a
// delete that matches nothing report 0 changes and keep id 3. A script's counts add up across its
// statements: one insert plus one delete gives 2, with last id 4. A select and a comment-only
// script change nothing.
TEST_F(SqlPluginTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
  loadOk();
  struct Case {
    const char* query;
    Json answer;
  };
  const std::vector<Case> cases = {
      {"PRAGMA journal_mode = WAL", {0, 0}},  // returns a row: stepped through
      {"PRAGMA busy_timeout = 5000", {0, 0}},
      {"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)", {0, 0}},
      {"INSERT INTO t (name) VALUES ('a')", {1, 1}},
      {"INSERT INTO t (name) VALUES ('b'), ('c')", {2, 3}},
      {"UPDATE t SET name = name || '!'", {3, 3}},
      // DDL after DML changes no rows, although SQLite still remembers the last count.
      {"CREATE INDEX idx_t_name ON t(name)", {0, 3}},
      {"DELETE FROM t WHERE id > 100", {0, 3}},
      {"INSERT INTO t (name) VALUES ('d'); DELETE FROM t WHERE id = 1", {2, 4}},
      {"SELECT * FROM t", {0, 4}},
      {"  -- only a comment\n ", {0, 4}},
  };
  for (const auto& c : cases) {
    const Reply reply = execute(c.query);
    ASSERT_TRUE(reply.ok) << c.query << ": " << reply.error();
    EXPECT_EQ(reply.json(), c.answer) << c.query;
  }
  // The WAL mode set by the first execute persists on the file and reads back through select.
  EXPECT_EQ(rows("PRAGMA journal_mode"), Json::parse(R"([{"journal_mode":"wal"}])"));
  // Select accepts only one statement, though trailing whitespace after its semicolon is allowed.
  EXPECT_EQ(select("SELECT 1; SELECT 2").error(), sql::kSelectOneStatement);
  EXPECT_TRUE(select("SELECT 1;  ").ok);
}

// The schema uses IF NOT EXISTS, so running it twice succeeds. Each later ADD COLUMN for a column
// already in the table fails with SQLite's "duplicate column name" text, which the caller can
// recognise.
TEST_F(SqlPluginTest, SessionSchemaBootstrapRunsAndReportsSqliteErrors) {
  loadOk();
  const char* schema = R"(
    CREATE TABLE IF NOT EXISTS session_files (
      id TEXT PRIMARY KEY, document_id TEXT, local_path TEXT, filename TEXT NOT NULL,
      sort_order INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'pending', file_size INTEGER,
      pages INTEGER, metadata TEXT, ocr_data TEXT, extraction_confidence REAL,
      extraction_method TEXT, auto_fields TEXT, pinned_fields TEXT, auto_accepted INTEGER,
      saved_at DATETIME, renamed_at DATETIME, original_filename TEXT, exported_path TEXT,
      exported_at DATETIME, rotation INTEGER, exported_rotation INTEGER, reported_at DATETIME,
      created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME);
    CREATE INDEX IF NOT EXISTS idx_session_files_sort ON session_files(sort_order);
    CREATE TABLE IF NOT EXISTS app_state (key TEXT PRIMARY KEY, value TEXT);)";
  ASSERT_TRUE(execute(schema).ok);
  ASSERT_TRUE(execute(schema).ok) << "the bootstrap runs at every start";
  const std::vector<std::pair<const char*, const char*>> migrations = {
      {"renamed_at", "DATETIME"}, {"original_filename", "TEXT"}, {"exported_path", "TEXT"},
      {"exported_at", "DATETIME"}, {"rotation", "INTEGER"}, {"exported_rotation", "INTEGER"},
      {"reported_at", "DATETIME"}, {"auto_accepted", "INTEGER"}, {"pinned_fields", "TEXT"},
  };
  for (const auto& [column, type] : migrations) {
    const Reply reply = execute(std::string("ALTER TABLE session_files ADD COLUMN ") + column + " " + type);
    EXPECT_EQ(reply.error(), std::string("duplicate column name: ") + column);
  }
  // The bootstrap creates no project_files table.
  EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type='table' AND name='project_files'"), Json::array());

  // The row operations of the session store, with their own statements.
  ASSERT_EQ(rows("SELECT MAX(sort_order) as max_sort FROM session_files"), Json::parse(R"([{"max_sort":null}])"));
  // Five values fill $1..$5. The first element of execute's answer is the number of rows inserted.
  const Reply insert = execute(
      "INSERT INTO session_files (id, filename, local_path, sort_order, file_size, status, metadata) "
      "VALUES ($1, $2, $3, $4, $5, 'pending', '{}')",
      {"id-1", "A-101.pdf", "/drawings/A-101.pdf", 0, 0});
  ASSERT_TRUE(insert.ok) << insert.error();
  EXPECT_EQ(insert.json()[0], 1);
  // The update matches one row by id, so the first element is 1.
  EXPECT_EQ(execute("UPDATE session_files SET updated_at = CURRENT_TIMESTAMP, status = $1, pages = $2 WHERE id = $3",
                    {"completed", 3, "id-1"})
                .json()[0],
            1);
  // All 25 columns of the table come back. Unset ones are null, and the DEFAULT CURRENT_TIMESTAMP
  // column is text.
  const Json row = rows("SELECT * FROM session_files WHERE id = $1", {"id-1"}).at(0);
  EXPECT_EQ(row["status"], "completed");
  EXPECT_EQ(row["pages"], 3);
  EXPECT_EQ(row["metadata"], "{}");
  EXPECT_TRUE(row["auto_accepted"].is_null());
  EXPECT_TRUE(row["created_at"].is_string());
  EXPECT_EQ(row.size(), 25u);

  // A failing write rejects with SQLite's text; the next one still runs.
  EXPECT_EQ(execute("INSERT INTO session_files (id, filename, sort_order) VALUES ($1, $2, $3)", {"id-2", nullptr, 1})
                .error(),
            "NOT NULL constraint failed: session_files.filename");
  // A failed insert does not stop the next statement on the same connection.
  EXPECT_TRUE(execute("INSERT OR REPLACE INTO app_state (key, value) VALUES ($1, $2)",
                      {"migrated_from_project_files", "1"})
                  .ok);
  EXPECT_EQ(rows("SELECT value FROM app_state WHERE key = $1", {"migrated_from_project_files"}),
            Json::parse(R"([{"value":"1"}])"));
  // A syntax error reaches the page as SQLite's own message.
  EXPECT_EQ(execute("SELEC 1").error(), "near \"SELEC\": syntax error");
}

// The record of the front-end's own test (frontend/db/statements.test.ts): each
// statement runs here as it ran on the front-end's SQLite.
TEST_F(SqlPluginTest, EveryStatementOfTheFrontEndRunsAsOnItsOwnSqlite) {
  // The record lists command, query, values and expected outcome for each statement. The size
  // check guards against an empty or cut-short file passing vacuously. The final rows show the
  // state the whole sequence must leave.
  loadOk();
  const Json record = Json::parse(
      testing::slurp(std::filesystem::path(AMBREL_SOURCE_ROOT) / "host/src/plugins/sql/tests/frontend_statements.json"));
  ASSERT_GT(record.size(), 40u);
  for (const Json& statement : record) {
    const auto& query = statement["query"].get_ref<const std::string&>();
    const Reply reply = sql_.call(statement["command"].get<std::string>(),
                                  Json{{"db", kDb}, {"query", query}, {"values", statement["values"]}});
    EXPECT_EQ(reply.ok, statement["ok"].get<bool>()) << query << ": " << reply.error();
  }
  EXPECT_EQ(rows("SELECT id, filename FROM session_files ORDER BY id"),
            Json::parse(R"([{"id":"id-a","filename":"A-101 Plan.pdf"},{"id":"p1","filename":"A.pdf"}])"));
}

// Four threads each send 25 inserts of n = t * 100 + i (thread 2, step 5 gives 205). Recording n
// and sending it happen under one lock, so submitted holds the exact send order.
TEST_F(SqlPluginTest, RequestsRunInArrivalOrderAcrossThreads) {
  loadOk();
  ASSERT_TRUE(execute("CREATE TABLE seq (n INTEGER NOT NULL)").ok);
  std::mutex submitting;
  std::vector<int> submitted;
  std::vector<PendingReply> pending;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const int n = t * 100 + i;
        std::lock_guard lock(submitting);
        submitted.push_back(n);
        pending.push_back(
            sql_.send("execute", Json{{"db", kDb}, {"query", "INSERT INTO seq (n) VALUES ($1)"}, {"values", {n}}}));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Every insert must have finished before the table is read.
  for (const auto& reply : pending) ASSERT_TRUE(reply.wait().ok);
  std::vector<int> stored;
  for (const auto& row : rows("SELECT n FROM seq ORDER BY rowid")) stored.push_back(row["n"].get<int>());
  // Rowid order equals send order, so requests on one database run in the order they arrive,
  // whatever the thread.
  EXPECT_EQ(stored, submitted);
}

// Three requests are sent without waiting. The select still counts the inserted row because it
// runs after the writes queued before it.
TEST_F(SqlPluginTest, SelectsQueuedBehindWritesSeeThem) {
  loadOk();
  PendingReply create = sql_.send("execute", Json{{"db", kDb}, {"query", "CREATE TABLE q (v)"}});
  PendingReply insert = sql_.send("execute", Json{{"db", kDb}, {"query", "INSERT INTO q VALUES (1)"}});
  PendingReply read = sql_.send("select", Json{{"db", kDb}, {"query", "SELECT COUNT(*) AS n FROM q"}});
  EXPECT_TRUE(create.wait().ok);
  EXPECT_TRUE(insert.wait().ok);
  EXPECT_EQ(read.wait().json(), Json::parse(R"([{"n":1}])"));
}

// Every case is run through execute and must fail with its exact text. A refused function is named
// as it was spelled, so "Fts3_Tokenizer" keeps its case and a quoted name appears without quotes.
// Inside a view SQLite itself refuses with its own message. VACUUM INTO is refused as
// "authorization denied", not kNotAuthorized.
TEST_F(SqlPluginTest, OtherDatabasesPointersExtensionsAndOtherFilesAreRefusedInEverySpelling) {
  loadOk();
  const std::string other = (temp_.path() / "other.db").string();
  // An arbitrary eight-byte blob bound where the functions take their pointer argument.
  const Json pointer = Json::binary({0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48});
  constexpr const char* kFunction = "not authorized to use function: ";
  struct Case {
    const char* form;
    std::string query;
    Json values;
    std::string error;
  };
  const std::vector<Case> cases = {
      // A tokenizer's address out, and a forged one in (the host would call through it).
      {"tokenizer address", "SELECT fts3_tokenizer('simple') AS p", {}, std::string(kFunction) + "fts3_tokenizer"},
      {"tokenizer address, other case", "SELECT Fts3_Tokenizer('simple') AS p", {}, std::string(kFunction) + "Fts3_Tokenizer"},
      {"tokenizer address, quoted name", R"(SELECT "fts3_tokenizer"('simple') AS p)", {}, std::string(kFunction) + "fts3_tokenizer"},
      {"tokenizer address, bound name", "SELECT fts3_tokenizer($1) AS p", {"simple"}, std::string(kFunction) + "fts3_tokenizer"},
      {"forged tokenizer, literal", "SELECT fts3_tokenizer('simple', x'4142434445464748'); CREATE VIRTUAL TABLE f1 USING fts3(x)",
       {}, std::string(kFunction) + "fts3_tokenizer"},
      {"forged tokenizer, bound blob", "SELECT fts3_tokenizer('simple', $1); CREATE VIRTUAL TABLE f2 USING fts3(x)",
       {pointer}, std::string(kFunction) + "fts3_tokenizer"},
      {"tokenizer in a view", "CREATE VIEW v1 AS SELECT fts3_tokenizer('simple') AS p; SELECT * FROM v1", {},
       "unsafe use of fts3_tokenizer()"},
      {"tokenizer in a trigger",
       "CREATE TABLE t1 (x); CREATE TRIGGER r1 AFTER INSERT ON t1 BEGIN SELECT fts3_tokenizer('simple', x'4142434445464748'); END; "
       "INSERT INTO t1 VALUES (1)",
       {}, std::string(kFunction) + "fts3_tokenizer"},
      {"fts5 api pointer", "SELECT fts5($1)", {pointer}, std::string(kFunction) + "fts5"},
      // Code loaded into the host.
      {"extension", "SELECT load_extension('libc.so.6', 'system')", {}, std::string(kFunction) + "load_extension"},
      {"extension, other case", "SELECT LOAD_EXTENSION($1)", {"/tmp/x.so"}, std::string(kFunction) + "LOAD_EXTENSION"},
      // Other databases.
      {"attach", "ATTACH DATABASE '" + other + "' AS other", {}, sql::kNotAuthorized},
      {"attach, lower case and bound", "attach $1 as other", {other}, sql::kNotAuthorized},
      {"attach after a statement", "CREATE TABLE a (x); ATTACH '" + other + "' AS other", {}, sql::kNotAuthorized},
      {"attach in memory", "ATTACH ':memory:' AS m", {}, sql::kNotAuthorized},
      {"detach", "DETACH DATABASE temp", {}, sql::kNotAuthorized},
      {"vacuum into", "VACUUM INTO '" + other + "'", {}, "authorization denied"},
      {"vacuum main into, bound", "vacuum main into $1", {other}, "authorization denied"},
      // Pragmas that point SQLite at other files.
      {"temp folder", "PRAGMA temp_store_directory = '" + temp_.path().string() + "'", {}, sql::kNotAuthorized},
      {"temp folder, other case", "pragma Temp_Store_Directory = '/tmp'", {}, sql::kNotAuthorized},
      {"temp folder, quoted", R"(PRAGMA "temp_store_directory" = '/tmp')", {}, sql::kNotAuthorized},
      {"temp folder, schema", "PRAGMA main.temp_store_directory = '/tmp'", {}, sql::kNotAuthorized},
      {"data folder", "PRAGMA data_store_directory = '/tmp'", {}, sql::kNotAuthorized},
      // Defensive mode: the schema table and shadow tables stay SQLite's.
      {"schema table", "UPDATE sqlite_master SET sql = 'x' WHERE name = 'a'", {},
       "table sqlite_master may not be modified"},
      {"shadow table", "CREATE VIRTUAL TABLE f5 USING fts5(x); INSERT INTO f5_data VALUES (99, x'00')", {},
       "table f5_data may not be modified"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(execute(c.query, c.values).error(), c.error) << c.form;
  }
  // Select goes through the same refusal as execute.
  EXPECT_EQ(select("SELECT fts3_tokenizer($1) AS p", {"simple"}).error(), std::string(kFunction) + "fts3_tokenizer");
  // None of the attach or vacuum forms created the outside file.
  EXPECT_FALSE(std::filesystem::exists(other));
  // What is allowed still runs: full-text tables with their own tokenizers.
  ASSERT_TRUE(
      execute("CREATE VIRTUAL TABLE notes USING fts3(body, tokenize=porter); INSERT INTO notes VALUES ('floor plans')")
          .ok);
  // Refusing the tokenizer function leaves ordinary full-text tables working, including a named
  // tokenizer.
  EXPECT_EQ(rows("SELECT body FROM notes WHERE body MATCH 'plan'"), Json::parse(R"([{"body":"floor plans"}])"));
}

// Pragmas that set something for the whole process, or undo the rules above,
// in every form; the process keeps its settings and every database still runs.
TEST_F(SqlPluginTest, NoPragmaActsOnTheProcessOrOnTheGuard) {
  // Two databases are open so the test can show that neither is disturbed. A negative argument to
  // the heap limit calls reads the current value without changing it.
  loadOk();
  ASSERT_TRUE(load("sqlite:other.db").ok);
  const auto hardBefore = sqlite3_hard_heap_limit64(-1);
  const auto softBefore = sqlite3_soft_heap_limit64(-1);
  const std::vector<std::string> forms = {
      "PRAGMA hard_heap_limit = 1",
      "pragma HARD_HEAP_LIMIT(1)",
      "PRAGMA main.hard_heap_limit = 1",
      R"(PRAGMA "hard_heap_limit" = 1)",
      "PRAGMA hard_heap_limit",
      "SELECT * FROM pragma_hard_heap_limit",
      "PRAGMA soft_heap_limit = 1",
      "PRAGMA Soft_Heap_Limit(1)",
      "PRAGMA soft_heap_limit",
      "SELECT * FROM pragma_soft_heap_limit",
      "PRAGMA trusted_schema = ON",
      "PRAGMA trusted_schema = 1",
      "pragma main.Trusted_Schema = yes",
      "PRAGMA trusted_schema",
      "SELECT * FROM pragma_trusted_schema",
      "PRAGMA writable_schema = ON",
      "PRAGMA writable_schema = RESET",
      "PRAGMA temp_store_directory",
      "CREATE TABLE p (x); PRAGMA hard_heap_limit = 1",
  };
  // Forms with a semicolon go only through execute, since select refuses any script with
  // kSelectOneStatement first.
  for (const auto& form : forms) {
    EXPECT_EQ(execute(form).error(), sql::kNotAuthorized) << form;
    if (form.find(';') == std::string::npos) EXPECT_EQ(select(form).error(), sql::kNotAuthorized) << form;
  }
  // No form changed the process-wide heap limits.
  EXPECT_EQ(sqlite3_hard_heap_limit64(-1), hardBefore);
  EXPECT_EQ(sqlite3_soft_heap_limit64(-1), softBefore);
  EXPECT_EQ(rows("SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
  EXPECT_TRUE(sql_.call("execute", Json{{"db", "sqlite:other.db"}, {"query", "CREATE TABLE o (v); INSERT INTO o VALUES (1)"}}).ok);
  // Pragmas of a database's own connection still run.
  EXPECT_EQ(rows("PRAGMA user_version"), Json::parse(R"([{"user_version":0}])"));
  EXPECT_TRUE(execute("PRAGMA foreign_keys = ON").ok);
}

// A select the page could not hold is refused as it grows, before the host
// has built it; SQLite makes no longer value; the connection goes on.
TEST_F(SqlPluginTest, ResultsOverTheLimitAreRefusedAndTheDatabaseGoesOn) {
  // kMaxResultBytes is 134,217,728. Limit refusals come from the row-by-row estimate as
  // resultTooLarge(). Single values over the limit fail in SQLite itself as "string or blob too
  // big", which shows its length limit is set as well.
  loadOk();
  const std::string tooLarge = sql::resultTooLarge();
  constexpr const char* kTooBig = "string or blob too big";
  // One byte more than the limit, for the single values that SQLite itself must refuse.
  const std::string overLimit = std::to_string(sql::kMaxResultBytes + 1);
  struct Case {
    const char* form;
    std::string query;
    std::string error;
  };
  // 200 texts of 1,000,000 bytes total 200,000,000, and three blobs of 67,108,864 total about 201
  // MB; both exceed the limit only together. 6,710,886 control characters are refused, while the
  // same count of 'x' fits further down, so the estimate charges control characters more than
  // plain ones. hex of 67,108,865 bytes makes 134,217,730 characters, two over the limit.
  const std::vector<Case> cases = {
      {"endless rows", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n", tooLarge},
      {"many rows of many columns",
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 400000) SELECT i AS a, i AS b, i AS c FROM n",
       tooLarge},
      {"texts adding up", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 200) "
                          "SELECT printf('%.*c', 1000000, 'x') AS t FROM n", tooLarge},
      {"blobs adding up", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 3) "
                          "SELECT zeroblob(" + std::to_string(sql::kMaxResultBytes / 2) + ") AS b FROM n", tooLarge},
      {"control characters written out", "SELECT replace(printf('%.*c', " + std::to_string(sql::kMaxResultBytes / 20) +
                                         ", 'x'), 'x', char(1)) AS t", tooLarge},
      {"one blob over the limit", "SELECT zeroblob(" + overLimit + ") AS b", kTooBig},
      {"one text over the limit", "SELECT hex(zeroblob(" + std::to_string(sql::kMaxResultBytes / 2 + 1) + ")) AS t", kTooBig},
  };
  // After each refusal the same connection still answers.
  for (const auto& c : cases) {
    EXPECT_EQ(select(c.query).error(), c.error) << c.form;
    EXPECT_EQ(rows("SELECT 1 AS one"), Json::parse(R"([{"one":1}])")) << c.form;
  }
  // Execute skips returned rows but still hits SQLite's length limit.
  EXPECT_EQ(execute("SELECT randomblob(" + overLimit + ")").error(), kTooBig);
  EXPECT_TRUE(tooLarge.starts_with(sql::kResultTooLarge)) << tooLarge;

  // What fits comes back whole: a blob as its bytes.
  const Json blob = rows("SELECT zeroblob(1048576) AS b, 'end' AS e");
  ASSERT_EQ(blob.size(), 1u);
  ASSERT_TRUE(blob[0]["b"].is_binary());
  EXPECT_EQ(blob[0]["b"].get_binary().size(), 1048576u);
  EXPECT_EQ(blob[0]["e"], "end");
  // kMaxResultBytes / 20 is 6,710,886 plain characters, which fit whole.
  const Json text = rows("SELECT printf('%.*c', " + std::to_string(sql::kMaxResultBytes / 20) + ", 'x') AS t");
  ASSERT_EQ(text.size(), 1u) << "as much plain text fits";
  EXPECT_EQ(text[0]["t"].get_ref<const std::string&>().size(), sql::kMaxResultBytes / 20);
  // 100,000 single-integer rows fit.
  EXPECT_EQ(rows("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 100000) SELECT i FROM n").size(),
            100000u);
}

// A hot rollback journal for a database of `pages` pages of 4096 bytes that
// rolls back nothing and names `superJournal`, which SQLite then removes.
std::string forgedJournal(std::uint32_t pages, const std::string& superJournal) {
  // Four bytes, most significant first: 512 becomes 00 00 02 00. Higher bits of v are dropped by
  // the char casts.
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string magic = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
  // The magic, then five big-endian words, padded with zeros to 512 bytes.
  std::string header = magic + be32(0) + be32(0) + be32(pages) + be32(512) + be32(4096);
  header.resize(512, '\0');
  std::uint32_t sum = 0;
  // Unsigned addition wraps modulo 2^32. "ab" sums to 97 + 98 = 195.
  for (const unsigned char c : superJournal) sum += c;
  // After the header come a word, the name, its length, its byte sum and the magic once more.
  return header + be32(1073741824 / 4096 + 1) + superJournal + be32(static_cast<std::uint32_t>(superJournal.size())) +
         be32(sum) + magic;
}

// The database is closed, and a journal naming each file in turn is planted beside it. Reopening
// must keep the committed row and leave the named file present and byte-for-byte unchanged. Each
// round closes and removes the planted journal so the next starts clean.
TEST_F(SqlPluginTest, AJournalItDidNotWriteNeverMakesTheDatabaseTouchAnotherFile) {
  loadOk();
  ASSERT_TRUE(load("sqlite:other.db").ok);
  ASSERT_TRUE(sql_.call("execute", Json{{"db", "sqlite:other.db"}, {"query", "CREATE TABLE o (v)"}}).ok);
  const auto key = temp_.path() / "id_ed25519";
  testing::spit(key, "private key");
  const auto database = configDir() / "ambrel.db";
  ASSERT_TRUE(execute("CREATE TABLE kept (v); INSERT INTO kept VALUES ('row')").ok);
  // close answers true when the database was open.
  ASSERT_EQ(sql_.call("close", Json{{"db", kDb}}).json(), true);
  // A file of the machine, another database of the plugin, a journal of that one.
  for (const auto& victim : {key, configDir() / "other.db", configDir() / "other.db-journal"}) {
    SCOPED_TRACE(victim.string());
    if (!std::filesystem::exists(victim)) testing::spit(victim, "");
    const auto before = testing::slurp(victim);
    // The page count written into the journal follows the database's current size in 4096-byte
    // pages.
    const auto pages = static_cast<std::uint32_t>(std::filesystem::file_size(database) / 4096);
    // Planted by some other program: the page cannot write beside a database.
    testing::spit(configDir() / "ambrel.db-journal", forgedJournal(pages, victim.string()));
    loadOk();
    EXPECT_EQ(rows("SELECT v FROM kept"), Json::parse(R"([{"v":"row"}])"));
    ASSERT_TRUE(std::filesystem::exists(victim));
    EXPECT_EQ(testing::slurp(victim), before);
    ASSERT_EQ(sql_.call("close", Json{{"db", kDb}}).json(), true);
    std::filesystem::remove(configDir() / "ambrel.db-journal");
  }
  // The other database still answers after all three rounds.
  EXPECT_TRUE(sql_.call("select", Json{{"db", "sqlite:other.db"}, {"query", "SELECT * FROM o"}}).ok);
}

// For each of six kinds of access, the file scope refuses every database file and every file
// SQLite keeps beside one in the databases folder, in any letter case. Other files there, and a
// journal-like name in a subfolder, stay permitted.
TEST_F(SqlPluginTest, ItsDatabasesAndTheFilesBesideThemAreNoPageCommands) {
  const FileScope& scope = sql_.app().fileScope();
  const auto in = [&](const std::string& name) { return (configDir() / name).string(); };
  for (const std::string name : {"ambrel.db", "ambrel.db-journal", "ambrel.db-wal", "ambrel.db-shm",
                                 "ambrel.db-mj0123ABCD", "AMBREL.DB-JOURNAL", "new.db", "x.Db-Wal"}) {
    for (const FileAccess access : {FileAccess::Query, FileAccess::Read, FileAccess::Write, FileAccess::Rename,
                                    FileAccess::Remove, FileAccess::MakeFolder}) {
      EXPECT_FALSE(scope.permits(in(name), access)) << name << " " << static_cast<int>(access);
    }
  }
  EXPECT_TRUE(scope.permits(in("notes.json"), FileAccess::Write));
  EXPECT_TRUE(scope.permits(in("sub/ambrel.db-journal"), FileAccess::Write)) << "SQLite reads nothing there";
}

// A TEMP table exists only on its connection, so reading it after a second load shows the
// connection was reused.
TEST_F(SqlPluginTest, LoadingAgainReusesTheConnection) {
  loadOk();
  // A TEMP table lives only on the connection that made it.
  ASSERT_TRUE(execute("CREATE TEMP TABLE scratch (v)").ok);
  loadOk();
  EXPECT_TRUE(select("SELECT * FROM scratch").ok) << "a second load must not open a new connection";
}

// The insert is queued before close. It must still succeed, and its row must be there after
// reopening.
TEST_F(SqlPluginTest, CloseEndsConnectionsAndKeepsTheData) {
  loadOk();
  ASSERT_TRUE(execute("CREATE TABLE kept (v); INSERT INTO kept VALUES ('still here')").ok);
  ASSERT_TRUE(load("sqlite:other.db").ok);

  // Requests already queued finish before the connection closes.
  PendingReply queued = sql_.send("execute", Json{{"db", kDb}, {"query", "INSERT INTO kept VALUES ('queued')"}});
  EXPECT_EQ(sql_.call("close", Json{{"db", kDb}}).json(), true);
  EXPECT_TRUE(queued.wait().ok);
  EXPECT_EQ(execute("SELECT 1").error(), "database sqlite:ambrel.db not loaded");
  EXPECT_TRUE(sql_.call("select", Json{{"db", "sqlite:other.db"}, {"query", "SELECT 1"}}).ok);
  // Closing a database that is not open answers false.
  EXPECT_EQ(sql_.call("close", Json{{"db", kDb}}).json(), false);

  // Close without a name closes every open database and answers true.
  EXPECT_EQ(sql_.call("close", Json::object()).json(), true);
  EXPECT_EQ(sql_.call("select", Json{{"db", "sqlite:other.db"}, {"query", "SELECT 1"}}).error(),
            "database sqlite:other.db not loaded");

  loadOk();
  EXPECT_EQ(rows("SELECT v FROM kept ORDER BY rowid"), Json::parse(R"([{"v":"still here"},{"v":"queued"}])"));
}

// Loads up to kMaxOpenDatabases names, then refuses the next 50 with one fixed text. A refused
// load creates no file. Loading an open name again does not count, and a closed one frees its
// place.
TEST_F(SqlPluginTest, AtMostSoManyDatabasesAreOpenAtOnce) {
  const auto name = [](std::size_t i) { return "sqlite:n" + std::to_string(i) + ".db"; };
  for (std::size_t i = 0; i < sql::kMaxOpenDatabases; ++i) ASSERT_TRUE(load(name(i)).ok) << i;
  const std::string refused = "too many databases open (at most " + std::to_string(sql::kMaxOpenDatabases) +
                              "): close one first";
  for (std::size_t i = sql::kMaxOpenDatabases; i < sql::kMaxOpenDatabases + 50; ++i)
    EXPECT_EQ(load(name(i)).error(), refused) << i;
  EXPECT_FALSE(std::filesystem::exists(configDir() / "n16.db")) << "nothing is made for a refused load";
  EXPECT_TRUE(load(name(0)).ok) << "one open already is loaded again";
  EXPECT_EQ(sql_.call("close", Json{{"db", name(3)}}).json(), true);
  EXPECT_TRUE(load(name(100)).ok) << "a closed one frees its place";
  EXPECT_EQ(load(name(101)).error(), refused);
  EXPECT_EQ(sql_.call("close", Json::object()).json(), true);
  EXPECT_TRUE(load(name(101)).ok);
}

// A file stands where the per-user folder should be, so the folder cannot be made. The failure is
// not remembered: once the file is gone, the next load opens the database.
TEST_F(SqlPluginTest, FailedOpenIsReportedAndRetriedOnTheNextLoad) {
  // The per-user folder's place is taken by a file: nothing can be created there.
  std::filesystem::create_directories(configDir().parent_path());
  { std::ofstream(configDir()) << "not a folder"; }
  const Reply failed = load();
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error().find("failed to create folder"), std::string::npos) << failed.error();
  EXPECT_EQ(execute("SELECT 1").error(), "database sqlite:ambrel.db not loaded");

  std::filesystem::remove(configDir());
  loadOk();
  EXPECT_TRUE(execute("SELECT 1").ok);
}

// Builds the plugin without the fixture so the test can call onExit and onShutdown itself.
TEST(SqlExit, AnEndlessQueryIsInterruptedAndTheExitDoesNotWaitForIt) {
  TempFolder dir;
  testing::TestApp app(HostConfig{}, dir.path());
  Plugin sql = makeSqlPlugin(app);
  ASSERT_TRUE(testing::callCommand(sql, "load", Json{{"db", kDb}}).ok);
  // count(*) over an endless recursion never yields a row, so this select keeps running until
  // interrupted. The second select waits behind it.
  const PendingReply endless = testing::sendCommand(
      sql, "select",
      Json{{"db", kDb}, {"query", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"}});
  const PendingReply queued = testing::sendCommand(sql, "select", Json{{"db", kDb}, {"query", "SELECT 1"}});
  // Gives the endless query time to start running.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the query start; not an assertion

  const auto started = std::chrono::steady_clock::now();
  // Must return within a second even while a query is running.
  sql.onExit();  // on the main loop: must not wait
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  // Answers true when the plugin has stopped before the deadline.
  EXPECT_TRUE(sql.onShutdown(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
  const Reply interrupted = endless.wait();
  EXPECT_FALSE(interrupted.ok);
  // The running query ends with the text "interrupted".
  EXPECT_EQ(interrupted.error(), "interrupted");
}

}  // namespace
}  // namespace ambrel::plugins
