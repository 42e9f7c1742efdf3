/*
 * Tests how FileScopeStore loads the grants when the host starts. On the first start it takes over
 * an older scope file from the app folder or, if there is none, the folders named in the session
 * database. It stores the result in the host's state folder at once, and later starts read only
 * that stored file. The fixture builds the state, app and home folders under one temporary folder
 * and writes the older inputs directly, with SQLite for the database. startGrants runs a fresh
 * store to see what the next start would permit.
 */
#include "app/file_scope_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "testing/file_contents.h"
#include "testing/temp_folder.h"

namespace ambrel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

using testing::slurp;
class FileScopeStoreTest : public ::testing::Test {
 protected:
  // Nested two levels below the temporary folder, so its parent can be listed for leftovers or
  // replaced by a plain file to make storing fail.
  fs::path state() const { return dir_.path() / "state" / "com.fendrowlabs.ambrel"; }
  fs::path app() const { return dir_.path() / "config"; }
  fs::path home() const { return dir_.path() / "home" / "user"; }
  // A plain path with no trailing slash, so callers append "/A.pdf" or "/B.pdf" to name a file in
  // it.
  std::string drawings(const std::string& name) const { return (dir_.path() / name).string(); }
  void writeScope(const fs::path& file, const std::string& folder) {
    fs::create_directories(file.parent_path());
    // A version 1 scope file that grants exactly one folder and no single files.
    std::ofstream(file) << nlohmann::json{{"version", 1}, {"files", nlohmann::json::array()}, {"folders", {folder}}};
  }
  // A session database whose files lie in `folder`, with `output` as the output folder.
  void writeSession(const std::string& folder, const std::string& output) {
    fs::create_directories(app());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((app() / kSessionDatabaseFileName).c_str(), &db), SQLITE_OK);
    // One listed file, A.pdf in `folder`, plus an output_directory row in app_state; the tests
    // below expect both to become grants.
    const std::string sql = "CREATE TABLE IF NOT EXISTS session_files (local_path TEXT, exported_path TEXT);"
                            "INSERT INTO session_files VALUES ('" + folder + "/A.pdf', NULL);"
                            "CREATE TABLE IF NOT EXISTS app_state (key TEXT, value TEXT);"
                            "INSERT INTO app_state VALUES ('output_directory', '" + output + "');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  // `sql` run on a new session database.
  void plantSession(const std::string& sql) {
    fs::create_directories(app());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((app() / kSessionDatabaseFileName).c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // EXPECT rather than ASSERT, so a failure still falls through to free the message and close
    // the handle, and SQLite's error text is printed.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // The grants a fresh host would start with.
  bool startGrants(const std::string& folder) {
    FileScope scope;
    // load only, with no save, so the answer reflects the stored file and any take-over that load
    // itself performs.
    FileScopeStore(scope, state(), app(), home()).load();
    // Probes B.pdf, a file never listed, so only a folder grant can say yes.
    return scope.permits(folder + "/B.pdf", FileAccess::Write);
  }

  TempFolder dir_;
};

TEST_F(FileScopeStoreTest, TheFirstStartTakesOverTheScopeFileOfAnOlderVersion) {
  writeScope(app() / kFileScopeFileName, drawings("old"));
  writeSession(drawings("listed"), drawings("out"));
  FileScope scope;
  FileScopeStore(scope, state(), app(), home()).load();
  EXPECT_TRUE(scope.permits(drawings("old") + "/A.pdf", FileAccess::Write));
  // The database names a different folder; its grant must not be added next to the older file's.
  EXPECT_FALSE(scope.permits(drawings("listed") + "/A.pdf", FileAccess::Read)) << "the older file, not the database";

  // Stored at once, in a folder that appeared whole; the older file is gone.
  const auto stored = nlohmann::json::parse(slurp(state() / kFileScopeFileName));
  EXPECT_EQ(stored["folders"], nlohmann::json({drawings("old")}));
  // The stored file must be readable by the owner only, and its folder private to the owner.
  EXPECT_EQ(fs::status(state() / kFileScopeFileName).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(state()).permissions(), fs::perms(0700));
  EXPECT_FALSE(fs::exists(app() / kFileScopeFileName));
  // Only the state folder may remain in its parent, so no staging or temporary entry from storing
  // is left next to it.
  std::vector<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(state().parent_path())) beside.push_back(entry.path());
  EXPECT_EQ(beside, std::vector<fs::path>{state()}) << "nothing of the move is left beside the folder";
  // A later start must get the grant back from the stored file alone.
  EXPECT_TRUE(startGrants(drawings("old")));
}

TEST_F(FileScopeStoreTest, WithoutAnOlderScopeFileTheFirstStartTakesTheSessionDatabasesFolders) {
  writeSession(drawings("in"), drawings("out"));
  FileScope scope;
  FileScopeStore(scope, state(), app(), home()).load();
  EXPECT_TRUE(scope.permits(drawings("in/B.pdf"), FileAccess::Write));
  // The session's output folder gets the right to create folders in it.
  EXPECT_TRUE(scope.permits(drawings("out"), FileAccess::MakeFolder));
  // The folder grant taken from the database does not cover every file name in it: a .txt file
  // next to the PDFs stays out.
  EXPECT_FALSE(scope.permits(drawings("in/notes.txt"), FileAccess::Write));
  EXPECT_TRUE(startGrants(drawings("in"))) << "stored at once";
}

// After the first start nothing in the app folder (which page code may write)
// is read as a grant, whatever happened to the stored scope.
TEST_F(FileScopeStoreTest, AfterTheFirstStartOnlyTheStoredScopeGrants) {
  struct Case {
    const char* what;
    std::function<void()> tamper;
    // True only in the case where the stored scope survives the tampering.
    bool keepsTheUsersGrant;
  };
  const std::string planted = drawings("planted");
  const Case cases[] = {
      {"an older scope file written beside the stored one",
       [&] { writeScope(app() / kFileScopeFileName, planted); }, true},
      {"the stored scope removed, an older scope file written",
       [&] {
         fs::remove(state() / kFileScopeFileName);
         writeScope(app() / kFileScopeFileName, planted);
       },
       false},
      {"the stored scope removed, the session database naming a folder",
       [&] {
         fs::remove(state() / kFileScopeFileName);
         writeSession(planted, planted);
       },
       false},
      {"the stored scope damaged, the session database naming a folder",
       [&] {
         std::ofstream(state() / kFileScopeFileName) << "{\"version\": 1, \"folders\": [";
         writeSession(planted, planted);
       },
       false},
  };
  // Each case starts from empty folders, runs one real first start that grants "picked" and saves
  // it, and only then tampers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(state());
    fs::remove_all(app());
    {
      FileScope scope;
      FileScopeStore store(scope, state(), app(), home());
      store.load();
      scope.grantFolder(drawings("picked"));
      store.save();
    }
    c.tamper();
    // Two starts, so a tampered start that stored something of its own would show up on the
    // second.
    for (int start = 0; start < 2; ++start) {
      // Whatever was tampered, the planted folder is never granted.
      EXPECT_FALSE(startGrants(planted));
      EXPECT_EQ(startGrants(drawings("picked")), c.keepsTheUsersGrant);
    }
  }
}

TEST_F(FileScopeStoreTest, ATakeOverThatCannotBeStoredRunsAgainAtTheNextStart) {
  writeSession(drawings("in"), drawings("out"));
  // The host's folder cannot be made: its parent is a file.
  fs::create_directories(state().parent_path().parent_path());
  // A regular file where the state folder's parent should be, so creating the host's folder and
  // storing must fail.
  std::ofstream(state().parent_path()) << "not a folder";
  // Both starts take over from the database; a store that failed does not mark the take-over as
  // done.
  EXPECT_TRUE(startGrants(drawings("in")));
  EXPECT_TRUE(startGrants(drawings("in")));
}

// The session database is the page's to write: a read that fails or runs out
// grants nothing, and the start goes on and stores its (empty) take-over.
TEST_F(FileScopeStoreTest, ASessionDatabaseThatCannotBeReadWholeGrantsNothing) {
  const std::string listed = drawings("listed");
  const std::string rows = "INSERT INTO session_files VALUES ('" + listed + "/A.pdf', NULL);";
  struct Case {
    const char* what;
    std::string sql;
  };
  // Each case is a database the reader must give up on: a view with no end, a view that never
  // yields a row, too many rows, one path too long, paths too long in sum, and a view calling a
  // function SQLite does not mark innocuous.
  const Case cases[] = {
      {"an endless recursive view",
       "CREATE TABLE app_state (key TEXT, value TEXT); INSERT INTO app_state VALUES ('output_directory', '" + listed +
           "');CREATE VIEW session_files AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
           "SELECT '" + listed + "/A.pdf' AS local_path, n AS exported_path FROM r"},
      {"an endless view that yields no row",
       "CREATE VIEW session_files AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
       "SELECT NULL AS local_path, NULL AS exported_path FROM r WHERE n < 0"},
      {"more rows than a session holds",
       "CREATE TABLE session_files (local_path TEXT, exported_path TEXT);" + rows +
           "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 200001) "
           "INSERT INTO session_files SELECT NULL, NULL FROM r"},
      {"a path longer than any",
       "CREATE TABLE session_files (local_path TEXT, exported_path TEXT);" + rows +
           "INSERT INTO session_files VALUES ('/' || printf('%.*c', 5000, 'a') || '/A.pdf', NULL)"},
      {"paths adding up past what a session holds",
       "CREATE TABLE session_files (local_path TEXT, exported_path TEXT);" + rows +
           "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 5000) "
           "INSERT INTO session_files SELECT '/' || n || printf('%.*c', 4000, 'a') || '.pdf', NULL FROM r"},
      {"a view calling a function that is not innocuous",
       "CREATE VIEW session_files AS SELECT '" + listed + "/A.pdf' AS local_path, fts3_tokenizer('simple') AS exported_path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(state());
    fs::remove_all(app());
    plantSession(c.sql);
    FileScope scope;
    FileScopeStore(scope, state(), app(), home()).load();
    // The one well-formed row, added before the oversized content, must not be granted either: a
    // partial read grants nothing.
    EXPECT_FALSE(scope.permits(listed + "/B.pdf", FileAccess::Write));
    EXPECT_FALSE(scope.permits(listed, FileAccess::MakeFolder));
    // Failing to read the database does not stop the start; an empty scope is still stored.
    EXPECT_TRUE(fs::is_regular_file(state() / kFileScopeFileName)) << "the start went on and stored its take-over";
  }
}

TEST_F(FileScopeStoreTest, NoTakeOverGrantsTheRootTheHomeFolderOrAFolderAboveIt) {
  const std::string home = this->home().string();
  const std::string kept = drawings("kept");
  struct Case {
    const char* what;
    std::string folder;  // an output folder, and the folder of a listed file
  };
  // Each spelling must be recognised after normalising: "//./" is the root, "home/." is home.
  const Case cases[] = {
      {"the root", "/"},
      {"the root, spelled otherwise", "//./"},
      {"the home folder", home},
      {"the home folder with a slash", home + "/"},
      {"the folder above home", fs::path(home).parent_path().string()},
      {"the home folder, spelled with a dot", home + "/."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same folders are planted once through an older scope file and once through the session
    // database.
    for (const bool olderFile : {false, true}) {
      SCOPED_TRACE(olderFile ? "an older scope file" : "the session database");
      fs::remove_all(state());
      fs::remove_all(app());
      if (olderFile) {
        fs::create_directories(app());
        std::ofstream(app() / kFileScopeFileName)
            << nlohmann::json{{"version", 1}, {"files", {kept + "/A.pdf"}}, {"folders", {c.folder, kept}}};
      } else {
        // The listed file sits in the bad folder, and its exported copy sits in `kept`.
        plantSession("CREATE TABLE session_files (local_path TEXT, exported_path TEXT);"
                     "INSERT INTO session_files VALUES ('" + c.folder + "/A.pdf', '" + kept + "/A.pdf');"
                     "CREATE TABLE app_state (key TEXT, value TEXT);"
                     "INSERT INTO app_state VALUES ('output_directory', '" + c.folder + "');");
      }
      FileScope scope;
      FileScopeStore(scope, state(), app(), this->home()).load();
      // Files at the root, in /etc, in home and above home must all stay out of reach.
      for (const std::string& planted : {std::string("/B.pdf"), std::string("/etc/B.pdf"), home + "/B.pdf",
                                         fs::path(home).parent_path().string() + "/B.pdf"}) {
        EXPECT_FALSE(scope.permits(planted, FileAccess::Write)) << planted;
      }
      EXPECT_FALSE(scope.permits(fs::path(c.folder).lexically_normal().string(), FileAccess::MakeFolder));
      // Only the offending entries are dropped; the exported file's folder is still granted.
      EXPECT_TRUE(scope.permits(kept + "/B.pdf", FileAccess::Write)) << "the rest is still taken over";
    }
  }
}

TEST_F(FileScopeStoreTest, AScopeFileThatIsALinkIsNotRead) {
  writeScope(dir_.path() / "planted.json", "/");
  fs::create_directories(app());
  // The older scope file is a symbolic link to a file that grants the root; it must be ignored
  // rather than followed.
  fs::create_symlink(dir_.path() / "planted.json", app() / kFileScopeFileName);
  FileScope scope;
  FileScopeStore store(scope, state(), app(), home());
  store.load();
  EXPECT_FALSE(scope.permits("/etc/x.pdf", FileAccess::Read));
}

}  // namespace
}  // namespace ambrel
