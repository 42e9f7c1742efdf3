/*
 * Tests moveOlderLayout. It moves the window state from an older version's config folder into the
 * host's state folder, and moves the local storage databases into the data folder WebKit uses in
 * this version. OldHome sets up an older home: a state file, a database with its WAL, a planted
 * journal, and a symbolic link and a hard link to a file outside. The tests check what moves and
 * what stays. They also check that a second run moves nothing, and that nothing is moved onto an
 * existing target or through a link.
 */
#include "app/older_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "plugins/window_state/window_state.h"
#include "testing/file_contents.h"
#include "testing/temp_folder.h"

namespace ambrel {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempFolder;

// The exact text the moved state file must still hold afterwards.
constexpr const char* kState = R"({"main":{"width":1000}})";

// A home as an older version left it: the window state in the config folder,
// WebKit's local storage in the data folder with what page code planted there.
struct OldHome {
  OldHome() {
    // The older layout's config and data folders; the page's databases are also set to live in
    // that config folder.
    older = {.configDir = dir.path() / "config/id", .dataDir = dir.path() / "data/id"};
    folders = AppFolders{
        .pageData = dir.path() / "data/id/page",
        .pageCache = dir.path() / "cache/id/page",
        .databases = older.configDir,
        .webData = dir.path() / "data/id/webkit",
        .webCache = dir.path() / "cache/id/webkit",
        .hostState = dir.path() / "state/id",
    };
    fs::create_directories(older.configDir);
    fs::create_directories(oldStorage());
    fs::create_directories(folders.hostState);
    write(older.configDir / plugins::kWindowStateFileName, kState);
    // Only a header string, since the move goes by file name and never opens the database.
    write(oldStorage() / "app_localhost_0.localstorage", "SQLite format 3");
    write(oldStorage() / "app_localhost_0.localstorage-wal", "wal");
    write(oldStorage() / "app_localhost_0.localstorage-journal", "planted");
    write(dir.path() / "victim", "secret");
    // A link and a second hard link to `victim`, which must neither be moved nor have their target
    // changed.
    fs::create_symlink(dir.path() / "victim", oldStorage() / "linked.localstorage");
    fs::create_hard_link(dir.path() / "victim", oldStorage() / "second-name.localstorage");
  }
  static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
  fs::path oldStorage() const { return older.dataDir / "localstorage"; }
  fs::path newStorage() const { return folders.webData / "localstorage"; }
  fs::path newState() const { return folders.hostState / plugins::kWindowStateFileName; }
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code makes a missing folder list as empty instead of throwing.
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    // Sorted so the result can be compared with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }

  TempFolder dir;
  OlderLayout older;
  AppFolders folders;
};

// Inherits OldHome so each test starts from a newly built older home.
class OlderLayoutTest : public ::testing::Test, protected OldHome {};

TEST_F(OlderLayoutTest, MovesTheWindowStateAndTheLocalStorageDatabasesOnce) {
  moveOlderLayout(older, folders);
  EXPECT_EQ(slurp(newState()), kState);
  EXPECT_FALSE(fs::exists(older.configDir / plugins::kWindowStateFileName));
  // Only the database and its WAL move; the journal is not among the names taken.
  EXPECT_EQ(names(newStorage()),
            (std::vector<std::string>{"app_localhost_0.localstorage", "app_localhost_0.localstorage-wal"}));
  EXPECT_EQ(slurp(newStorage() / "app_localhost_0.localstorage"), "SQLite format 3");
  // A journal, a link and a second name of another file stay where page code put them.
  EXPECT_EQ(names(oldStorage()), (std::vector<std::string>{"app_localhost_0.localstorage-journal",
                                                           "linked.localstorage", "second-name.localstorage"}));
  EXPECT_EQ(slurp(dir.path() / "victim"), "secret");
  // A dot-prefixed entry would be a staging folder left from the move.
  for (const auto& entry : fs::directory_iterator(folders.webData.parent_path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "no staging folder left: " << entry.path();

  // Once moved, what an older version writes again stays where it wrote it.
  write(older.configDir / plugins::kWindowStateFileName, "{}");
  write(oldStorage() / "other.localstorage", "SQLite format 3");
  moveOlderLayout(older, folders);
  EXPECT_EQ(slurp(newState()), kState);
  EXPECT_TRUE(fs::exists(oldStorage() / "other.localstorage"));
  EXPECT_FALSE(fs::exists(newStorage() / "other.localstorage"));
}

TEST(OlderLayout, MovesNothingOntoWhatIsAlreadyThere) {
  const struct {
    const char* what;
    std::function<void(OldHome&)> before;
    bool stateMoved, storageMoved;
  } cases[] = {
      {"a window state of this version", [](OldHome& t) { OldHome::write(t.newState(), "{}"); }, false, true},
      {"no host folder yet (the grants' take-over did not store)",
       [](OldHome& t) { fs::remove_all(t.folders.hostState); }, false, true},
      {"WebKit's folder of this version", [](OldHome& t) { fs::create_directories(t.folders.webData); },
       true, false},
      {"the old storage folder a link", [](OldHome& t) {
         // Replaces the old storage folder with a directory link, which the move must not follow.
         fs::rename(t.oldStorage(), t.dir.path() / "elsewhere");
         fs::create_directory_symlink(t.dir.path() / "elsewhere", t.oldStorage());
       }, true, false},
  };
  for (const auto& c : cases) {
    // A new temporary home for each case, so cases cannot affect each other.
    OldHome t;
    c.before(t);
    moveOlderLayout(t.older, t.folders);
    EXPECT_EQ(fs::exists(t.older.configDir / plugins::kWindowStateFileName), !c.stateMoved) << c.what;
    EXPECT_EQ(fs::exists(t.newStorage() / "app_localhost_0.localstorage"), c.storageMoved) << c.what;
    if (!c.stateMoved && !fs::exists(t.folders.hostState)) EXPECT_FALSE(fs::exists(t.newState())) << c.what;
    if (c.stateMoved) EXPECT_EQ(slurp(t.newState()), kState) << c.what;
  }
}

}  // namespace
}  // namespace ambrel
