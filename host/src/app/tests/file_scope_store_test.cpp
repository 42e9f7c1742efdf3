#include "app/file_scope_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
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
  fs::path state() const { return dir_.path() / "state"; }
  fs::path app() const { return dir_.path() / "config"; }
  std::string drawings(const std::string& name) const { return (dir_.path() / name).string(); }
  void writeScope(const fs::path& file, const std::string& folder) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << nlohmann::json{{"version", 1}, {"files", nlohmann::json::array()}, {"folders", {folder}}};
  }

  TempFolder dir_;
};

TEST_F(FileScopeStoreTest, TheScopeFileOfAnOlderVersionMovesToTheHostsFolderWithItsGrants) {
  writeScope(app() / kFileScopeFileName, drawings("old"));
  writeScope(state() / kFileScopeFileName, drawings("new"));
  FileScope scope;
  FileScopeStore store(scope, state(), app());
  EXPECT_TRUE(store.load()) << "the merged grants must be stored";
  store.save();
  EXPECT_FALSE(fs::exists(app() / kFileScopeFileName));
  const auto stored = nlohmann::json::parse(slurp(state() / kFileScopeFileName));
  EXPECT_EQ(stored["folders"], nlohmann::json({drawings("new"), drawings("old")}));
  EXPECT_EQ(fs::status(state() / kFileScopeFileName).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(state()).permissions(), fs::perms(0700));

  FileScope again;
  FileScopeStore next(again, state(), app());
  EXPECT_FALSE(next.load()) << "nothing new to store";
  EXPECT_TRUE(again.permits(drawings("old") + "/A.pdf", FileAccess::Write));
}

TEST_F(FileScopeStoreTest, WithoutAnyScopeFileTheSessionDatabaseNamesTheFolders) {
  fs::create_directories(app());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((app() / kSessionDatabaseFileName).c_str(), &db), SQLITE_OK);
  const std::string sql = "CREATE TABLE session_files (local_path TEXT, exported_path TEXT);"
                          "INSERT INTO session_files VALUES ('" + drawings("in/A.pdf") + "', NULL);"
                          "CREATE TABLE app_state (key TEXT, value TEXT);"
                          "INSERT INTO app_state VALUES ('output_directory', '" + drawings("out") + "');";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  FileScope scope;
  FileScopeStore store(scope, state(), app());
  EXPECT_TRUE(store.load());
  EXPECT_TRUE(scope.permits(drawings("in/B.pdf"), FileAccess::Write));
  EXPECT_TRUE(scope.permits(drawings("out"), FileAccess::MakeFolder));
  EXPECT_FALSE(scope.permits(drawings("in/notes.txt"), FileAccess::Write));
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
