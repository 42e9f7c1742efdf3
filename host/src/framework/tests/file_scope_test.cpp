#include "framework/file_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_folder.h"

namespace ambrel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(FileScope, ReachesPickedFilesTheirFoldersAndTheAppsTreesOnly) {
  TempFolder dir;
  const std::string root = dir.path().string();
  const auto picked = dir.write("drawings/A-101.pdf", "%PDF");
  dir.write("drawings/sub/deeper.pdf", "%PDF");
  dir.write("output/.keep", "");
  dir.write("app/nested/state.json", "{}");

  FileScope scope;
  scope.allowTree(root + "/app");
  scope.grantPicked(picked.string());
  scope.grantPicked(root + "/output");  // a picked folder

  struct Case {
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {picked.string(), true},
      {root + "/drawings/A-101 (2).pdf", true},  // a rename in the file's folder
      {root + "/drawings", true},                // reveal and open of the folder itself
      {root + "/drawings/sub", true},
      {root + "/drawings/sub/deeper.pdf", false},  // not below a folder's direct entries
      {root + "/output/001 A101.pdf", true},
      {root + "/output/new/x.pdf", false},
      {root + "/app/nested/state.json", true},
      {root + "/app", true},
      {root + "/other.pdf", false},
      {root, false},
      {root + "/drawings/../other.pdf", false},
      {root + "/drawings/./A-101.pdf", true},
      {root + "//drawings//A-101.pdf", true},
      {"/etc/passwd", false},
      {"/", false},
      {"relative.pdf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;
}

TEST(FileScope, ALinkCannotLeadOutOfTheScope) {
  TempFolder dir;
  const std::string root = dir.path().string();
  const auto picked = dir.write("in/A-101.pdf", "%PDF");
  const auto secret = dir.write("secret/key.txt", "x");
  fs::create_symlink(secret, dir.path() / "in" / "link.pdf");
  fs::create_symlink(dir.path() / "secret", dir.path() / "in" / "folder-link");
  FileScope scope;
  scope.grantPicked(picked.string());
  EXPECT_FALSE(scope.allows(root + "/in/link.pdf"));
  EXPECT_FALSE(scope.allows(root + "/in/folder-link/key.txt"));
  EXPECT_FALSE(scope.allows(root + "/in/folder-link")) << "its target lies outside";

  // A link the user picked is reachable, and so is the folder of its target.
  scope.grantPicked(root + "/in/link.pdf");
  EXPECT_TRUE(scope.allows(root + "/in/link.pdf"));
  EXPECT_TRUE(scope.allows(secret.string()));
}

TEST(FileScope, PickedThroughALinkedFolderStaysReachableByBothNames) {
  TempFolder dir;
  const auto real = dir.write("real/A-101.pdf", "%PDF");
  fs::create_symlink(dir.path() / "real", dir.path() / "alias");
  FileScope scope;
  scope.grantPicked((dir.path() / "alias" / "A-101.pdf").string());
  EXPECT_TRUE(scope.allows((dir.path() / "alias" / "A-102.pdf").string()));
  EXPECT_TRUE(scope.allows(real.string()));
}

TEST(FileScope, TheStoredScopeAndTheFoldersAboveItAreNeverReachable) {
  TempFolder dir;
  const std::string root = dir.path().string();
  FileScope scope;
  scope.allowTree(root + "/app");
  scope.deny(root + "/app/file-scope.json");
  scope.grantFolder(root);
  EXPECT_FALSE(scope.allows(root + "/app/file-scope.json"));
  EXPECT_FALSE(scope.allows(root + "/app")) << "removing or renaming the app folder would drop it";
  EXPECT_TRUE(scope.allows(root + "/app/ambrel.db"));
  EXPECT_TRUE(scope.allows(root + "/drawing.pdf"));
}

TEST(FileScope, StoresItsGrantsWithAVersionAndReadsOnlyThatVersion) {
  TempFolder dir;
  const auto picked = dir.write("in/A-101.pdf", "%PDF");
  FileScope scope;
  int changes = 0;
  scope.onChange([&] { ++changes; });
  EXPECT_TRUE(scope.grantPicked(picked.string()));
  EXPECT_FALSE(scope.grantPicked(picked.string())) << "nothing new";
  EXPECT_EQ(changes, 1);
  const nlohmann::json stored = scope.toJson();
  EXPECT_EQ(stored["version"], FileScope::kVersion);

  FileScope restored;
  ASSERT_TRUE(restored.fromJson(stored));
  EXPECT_TRUE(restored.allows((dir.path() / "in" / "A-102.pdf").string()));
  FileScope other;
  EXPECT_FALSE(other.fromJson({{"version", 99}, {"folders", {"/"}}}));
  EXPECT_FALSE(other.fromJson({{"folders", {"/"}}}));
  EXPECT_FALSE(other.allows("/etc"));
  // Relative entries of a hand-edited file are ignored.
  ASSERT_TRUE(other.fromJson({{"version", 1}, {"folders", {"etc", 5}}, {"files", {"x.pdf"}}}));
  EXPECT_TRUE(other.folders().empty());
}

}  // namespace
}  // namespace ambrel
