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
  fs::path state() const { return dir_.path() / "state" / "com.fendrowlabs.ambrel"; }
  fs::path app() const { return dir_.path() / "config"; }
  std::string drawings(const std::string& name) const { return (dir_.path() / name).string(); }
  void writeScope(const fs::path& file, const std::string& folder) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << nlohmann::json{{"version", 1}, {"files", nlohmann::json::array()}, {"folders", {folder}}};
  }
  // A session database whose files lie in `folder`, with `output` as the output folder.
  void writeSession(const std::string& folder, const std::string& output) {
    fs::create_directories(app());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((app() / kSessionDatabaseFileName).c_str(), &db), SQLITE_OK);
    const std::string sql = "CREATE TABLE IF NOT EXISTS session_files (local_path TEXT, exported_path TEXT);"
                            "INSERT INTO session_files VALUES ('" + folder + "/A.pdf', NULL);"
                            "CREATE TABLE IF NOT EXISTS app_state (key TEXT, value TEXT);"
                            "INSERT INTO app_state VALUES ('output_directory', '" + output + "');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  // The grants a fresh host would start with.
  bool startGrants(const std::string& folder) {
    FileScope scope;
    FileScopeStore(scope, state(), app()).load();
    return scope.permits(folder + "/B.pdf", FileAccess::Write);
  }

  TempFolder dir_;
};

TEST_F(FileScopeStoreTest, TheFirstStartTakesOverTheScopeFileOfAnOlderVersion) {
  writeScope(app() / kFileScopeFileName, drawings("old"));
  writeSession(drawings("listed"), drawings("out"));
  FileScope scope;
  FileScopeStore(scope, state(), app()).load();
  EXPECT_TRUE(scope.permits(drawings("old") + "/A.pdf", FileAccess::Write));
  EXPECT_FALSE(scope.permits(drawings("listed") + "/A.pdf", FileAccess::Read)) << "the older file, not the database";

  // Stored at once, in a folder that appeared whole; the older file is gone.
  const auto stored = nlohmann::json::parse(slurp(state() / kFileScopeFileName));
  EXPECT_EQ(stored["folders"], nlohmann::json({drawings("old")}));
  EXPECT_EQ(fs::status(state() / kFileScopeFileName).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(state()).permissions(), fs::perms(0700));
  EXPECT_FALSE(fs::exists(app() / kFileScopeFileName));
  std::vector<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(state().parent_path())) beside.push_back(entry.path());
  EXPECT_EQ(beside, std::vector<fs::path>{state()}) << "nothing of the move is left beside the folder";
  EXPECT_TRUE(startGrants(drawings("old")));
}

TEST_F(FileScopeStoreTest, WithoutAnOlderScopeFileTheFirstStartTakesTheSessionDatabasesFolders) {
  writeSession(drawings("in"), drawings("out"));
  FileScope scope;
  FileScopeStore(scope, state(), app()).load();
  EXPECT_TRUE(scope.permits(drawings("in/B.pdf"), FileAccess::Write));
  EXPECT_TRUE(scope.permits(drawings("out"), FileAccess::MakeFolder));
  EXPECT_FALSE(scope.permits(drawings("in/notes.txt"), FileAccess::Write));
  EXPECT_TRUE(startGrants(drawings("in"))) << "stored at once";
}

// After the first start nothing in the app folder (which page code may write)
// is read as a grant, whatever happened to the stored scope.
TEST_F(FileScopeStoreTest, AfterTheFirstStartOnlyTheStoredScopeGrants) {
  struct Case {
    const char* what;
    std::function<void()> tamper;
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(state());
    fs::remove_all(app());
    {
      FileScope scope;
      FileScopeStore store(scope, state(), app());
      store.load();
      scope.grantFolder(drawings("picked"));
      store.save();
    }
    c.tamper();
    for (int start = 0; start < 2; ++start) {
      EXPECT_FALSE(startGrants(planted));
      EXPECT_EQ(startGrants(drawings("picked")), c.keepsTheUsersGrant);
    }
  }
}

TEST_F(FileScopeStoreTest, ATakeOverThatCannotBeStoredRunsAgainAtTheNextStart) {
  writeSession(drawings("in"), drawings("out"));
  // The host's folder cannot be made: its parent is a file.
  fs::create_directories(state().parent_path().parent_path());
  std::ofstream(state().parent_path()) << "not a folder";
  EXPECT_TRUE(startGrants(drawings("in")));
  EXPECT_TRUE(startGrants(drawings("in")));
}

TEST_F(FileScopeStoreTest, AScopeFileThatIsALinkIsNotRead) {
  writeScope(dir_.path() / "planted.json", "/");
  fs::create_directories(app());
  fs::create_symlink(dir_.path() / "planted.json", app() / kFileScopeFileName);
  FileScope scope;
  FileScopeStore store(scope, state(), app());
  store.load();
  EXPECT_FALSE(scope.permits("/etc/x.pdf", FileAccess::Read));
}

}  // namespace
}  // namespace ambrel
