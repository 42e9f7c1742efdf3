/*
 * Tests FileScope, which decides from a path, an access and an entry kind whether the path may be
 * touched. allowTree gives the app's folders broad access. denyTree shuts out the host's folder
 * and every folder above it. grantPicked and grantFolder open the direct entries of a picked
 * file's folder, or of a picked folder, to regular PDF files. reserveDatabaseFiles bars SQLite
 * file names beside a database. The cases also cover "..", links leading out, renames across the
 * app boundary and JSON storage with a version.
 */
#include "framework/file_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_folder.h"

namespace ambrel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using A = FileAccess;
using K = EntryKind;

TEST(FileScope, GrantedFoldersReachRegularPdfFilesOnlyAndTheAppsFoldersReachEverything) {
  TempFolder dir;
  const std::string root = dir.path().string();
  const auto picked = dir.write("drawings/A-101.pdf", "%PDF");
  dir.write("drawings/sub/deeper.pdf", "%PDF");
  dir.write("output/.keep", "");
  dir.write("app/nested/state.json", "{}");
  dir.write("state/file-scope.json", "{}");

  // Picking A-101.pdf grants its folder drawings, and picking output grants that folder itself.
  FileScope scope;
  scope.allowTree(root + "/app");
  scope.denyTree(root + "/state");
  scope.grantPicked(picked.string());
  scope.grantPicked(root + "/output");  // a picked folder

  struct Case {
    std::string path;
    FileAccess access;
    EntryKind kind;
    bool allowed;
  };
  const std::string d = root + "/drawings/";
  // K::Missing stands for a path that does not exist yet, such as a write or rename target.
  // "x.pdf" as a folder shows that the entry kind counts, not the name: Query passes while Rename,
  // Open and Write are refused. "." and doubled slashes are accepted, but any ".." is refused even
  // when it resolves back inside, as with sub/../A-101.pdf.
  const Case cases[] = {
      // The workflow: originals read, renamed, opened; copies written in the output folder.
      {picked.string(), A::Read, K::File, true},
      {picked.string(), A::Open, K::File, true},
      {picked.string(), A::Rename, K::File, true},
      {d + "A-101 (2).pdf", A::Rename, K::Missing, true},
      {d + "SCAN.PDF", A::Write, K::Missing, true},
      {root + "/output/001 A101.pdf", A::Write, K::Missing, true},
      {root + "/output", A::Query, K::Folder, true},
      {root + "/output", A::MakeFolder, K::Missing, true},
      {root + "/output", A::Open, K::Folder, true},  // the file manager shows it
      {root + "/drawings", A::Reveal, K::Folder, true},
      {d + "x.pdf", A::Query, K::Folder, true},  // a folder named like a PDF may be looked at
      // Nothing but regular PDF files in a granted folder.
      {d + ".profile", A::Write, K::File, false},
      {d + ".profile", A::Read, K::File, false},
      {d + ".hidden.pdf", A::Write, K::Missing, false},
      {d + "run.sh", A::Write, K::Missing, false},
      {d + "tool", A::Write, K::Missing, false},
      {d + "evil.desktop", A::Write, K::Missing, false},
      {d + "a.pdf.desktop", A::Write, K::Missing, false},
      {d + ".pdf", A::Write, K::Missing, false},
      {d + "x.pdf", A::Rename, K::Folder, false},  // no folder is renamed
      {d + "x.pdf", A::Open, K::Folder, false},
      {d + "x.pdf", A::Write, K::Folder, false},
      {d + "link.pdf", A::Rename, K::Other, false},
      {picked.string(), A::Remove, K::File, false},
      {root + "/drawings/sub", A::Rename, K::Folder, false},
      {root + "/drawings/sub", A::MakeFolder, K::Missing, false},
      {root + "/drawings/new", A::MakeFolder, K::Missing, false},  // folders only where the user picked them
      {root + "/drawings", A::List, K::Folder, false},
      {root + "/drawings", A::Rename, K::Folder, false},
      {root + "/drawings", A::Remove, K::Folder, false},
      {root + "/drawings/sub/deeper.pdf", A::Read, K::File, false},  // not below a folder's direct entries
      {root + "/output/new/x.pdf", A::Write, K::Missing, false},
      // The app's own folders: anything but moving or removing the folders themselves.
      {root + "/app/nested/state.json", A::Write, K::File, true},
      {root + "/app/nested", A::Rename, K::Folder, true},
      {root + "/app/nested", A::Remove, K::Folder, true},
      {root + "/app/x.desktop", A::Write, K::Missing, true},
      {root + "/app/x.desktop", A::Open, K::File, false},  // never handed to a launcher
      {root + "/app/run.sh", A::Open, K::File, false},
      {root + "/app/copy.pdf", A::Open, K::File, true},
      {root + "/app/nested", A::Open, K::Folder, false},
      {root + "/app", A::Query, K::Folder, true},
      {root + "/app", A::Rename, K::Folder, false},
      {root + "/app", A::Remove, K::Folder, false},
      {root, A::Remove, K::Folder, false},
      // The host's own folder: nothing, not even its journal or a folder above it.
      {root + "/state/file-scope.json", A::Read, K::File, false},
      {root + "/state/file-scope.json-journal", A::Write, K::Missing, false},
      {root + "/state", A::Query, K::Folder, false},
      {root + "/state/x.pdf", A::Write, K::Missing, false},
      // Elsewhere, and paths that leave by "..".
      {root + "/other.pdf", A::Read, K::File, false},
      {root, A::Query, K::Folder, false},
      {d + "../other.pdf", A::Read, K::File, false},
      {d + "sub/../A-101.pdf", A::Read, K::File, false},
      {root + "/app/../drawings/A-101.pdf", A::Read, K::File, false},
      {d + "./A-101.pdf", A::Read, K::File, true},
      {root + "//drawings//A-101.pdf", A::Read, K::File, true},
      {"/etc/passwd", A::Read, K::File, false},
      {"/", A::Query, K::Folder, false},
      {"relative.pdf", A::Read, K::File, false},
  };
  // The enum values are printed as numbers so that a failing row can be identified.
  for (const auto& c : cases)
    EXPECT_EQ(scope.permits(c.path, c.access, c.kind), c.allowed)
        << c.path << " access " << static_cast<int>(c.access) << " kind " << static_cast<int>(c.kind);
}

TEST(FileScope, PdfNames) {
  // isPdfName wants a case-insensitive ".pdf" ending after a non-empty stem that does not start
  // with a dot. A slash or a trailing space makes the name fail.
  const std::pair<const char*, bool> cases[] = {
      {"A-101.pdf", true}, {"x.PDF", true},  {"scan.Pdf", true},        {"001 A.pdf", true},
      {".pdf", false},     {".a.pdf", false}, {"a.pdf.desktop", false}, {"a.pdf ", false},
      {"a.txt", false},    {"", false},       {"pdf", false},           {"a/b.pdf", false},
  };
  for (const auto& [name, pdf] : cases) EXPECT_EQ(FileScope::isPdfName(name), pdf) << name;
}

TEST(FileScope, RenamesStayInsideOrOutsideTheAppsFolders) {
  TempFolder dir;
  const std::string root = dir.path().string();
  FileScope scope;
  scope.allowTree(root + "/app");
  // sameSide holds when both ends lie inside the app tree or both lie outside it. Moving
  // app/handlers to home/handlers, or the reverse, crosses sides and fails.
  const std::tuple<std::string, std::string, bool> cases[] = {
      {root + "/home/a.pdf", root + "/home/b.pdf", true},
      {root + "/app/a", root + "/app/b", true},
      {root + "/home/.local", root + "/app/x", false},
      {root + "/app/handlers", root + "/home/handlers", false},
      {root + "/app/a.pdf", root + "/home/a.pdf", false},
  };
  for (const auto& [from, to, same] : cases) EXPECT_EQ(scope.sameSide(from, to), same) << from << " -> " << to;
}

TEST(FileScope, ALinkCannotLeadOutOfTheScope) {
  TempFolder dir;
  const std::string root = dir.path().string();
  const auto picked = dir.write("in/A-101.pdf", "%PDF");
  const auto secret = dir.write("secret/key.pdf", "x");
  dir.write("in/notes.txt", "x");
  fs::create_symlink(secret, dir.path() / "in" / "link.pdf");
  fs::create_symlink(dir.path() / "in" / "notes.txt", dir.path() / "in" / "notes.pdf");
  fs::create_symlink(dir.path() / "secret", dir.path() / "in" / "folder-link");
  FileScope scope;
  scope.grantPicked(picked.string());
  // link.pdf sits in a granted folder, but its target is secret/key.pdf outside the scope, so it
  // is refused.
  EXPECT_FALSE(scope.permits(root + "/in/link.pdf", A::Read));
  EXPECT_FALSE(scope.permits(root + "/in/notes.pdf", A::Read)) << "it leads to a file that is not a PDF";
  EXPECT_FALSE(scope.permits(root + "/in/folder-link/key.pdf", A::Read));
  EXPECT_FALSE(scope.permits(root + "/in/folder-link", A::Query));

  // A link the user picked is reachable, and so is the folder of its target.
  scope.grantPicked(root + "/in/link.pdf");
  EXPECT_TRUE(scope.permits(root + "/in/link.pdf", A::Read));
  EXPECT_TRUE(scope.permits(secret.string(), A::Read));
}

TEST(FileScope, PickedThroughALinkedFolderStaysReachableByBothNames) {
  TempFolder dir;
  const auto real = dir.write("real/A-101.pdf", "%PDF");
  fs::create_symlink(dir.path() / "real", dir.path() / "alias");
  FileScope scope;
  // The pick goes through the alias folder, yet both a new sibling under alias and the real file's
  // path are permitted afterwards.
  scope.grantPicked((dir.path() / "alias" / "A-101.pdf").string());
  EXPECT_TRUE(scope.permits((dir.path() / "alias" / "A-102.pdf").string(), A::Write, K::Missing));
  EXPECT_TRUE(scope.permits(real.string(), A::Read));
}

TEST(FileScope, TheHostsFolderAndTheFoldersAboveItAreNeverReachable) {
  TempFolder dir;
  const std::string root = dir.path().string();
  FileScope scope;
  // allowTree(root) also covers the denied folder, and the deny wins. app lies above state, so it
  // cannot be renamed or removed, but it can still be queried and its other files written.
  scope.allowTree(root);  // even inside an app folder
  scope.denyTree(root + "/app/state");
  EXPECT_FALSE(scope.permits(root + "/app/state/file-scope.json", A::Read));
  EXPECT_FALSE(scope.permits(root + "/app/state", A::List));
  EXPECT_FALSE(scope.permits(root + "/app", A::Rename)) << "renaming a folder above it would move it";
  EXPECT_FALSE(scope.permits(root + "/app", A::Remove));
  EXPECT_TRUE(scope.permits(root + "/app/ambrel.db", A::Write));
  EXPECT_TRUE(scope.permits(root + "/app", A::Query));
}

TEST(FileScope, SqliteFilesInADatabaseFolderAreReachedByNoAccess) {
  TempFolder dir;
  const std::string root = dir.path().string();
  dir.write("app/ambrel.db", "");
  fs::create_directories(dir.path() / "real");
  fs::create_symlink(dir.path() / "app", dir.path() / "alias");
  fs::create_symlink(dir.path() / "app" / "ambrel.db-journal", dir.path() / "app" / "link.json");
  FileScope scope;
  scope.allowTree(root);
  // Only names in root/app are barred. That includes .db and .db- names in any case, the same
  // folder reached through alias, and link.json, whose target has a journal name. Nested folders
  // and other folders are not affected.
  scope.reserveDatabaseFiles(root + "/app");
  const std::string a = root + "/app/";
  const std::pair<std::string, bool> names[] = {
      {a + "ambrel.db", false},
      {a + "ambrel.db-journal", false},
      {a + "ambrel.db-wal", false},
      {a + "ambrel.db-shm", false},
      {a + "ambrel.db-mj0123ABCD", false},
      {a + "AMBREL.DB-JOURNAL", false},
      {a + "v.Db", false},
      {root + "/alias/ambrel.db-journal", false},  // the folder through a link
      {a + "link.json", false},                    // a link leading to a journal's name
      {a + "notes.json", true},
      {a + "ambrel.dbx", true},
      {a + "sub/ambrel.db-journal", true},  // SQLite looks beside a database only
      {root + "/real/ambrel.db", true},
      {root + "/app", true},
  };
  for (const auto& [path, allowed] : names) {
    for (const FileAccess access : {A::Query, A::Read, A::Write, A::MakeFolder, A::Rename, A::Remove, A::Open}) {
      if (path == root + "/app" && (access == A::Rename || access == A::Remove || access == A::Open)) continue;
      // Open applies only to PDFs, so it is skipped for the permitted names, none of which is a
      // PDF.
      if (access == A::Open && allowed) continue;  // only PDFs are opened
      EXPECT_EQ(scope.permits(path, access), allowed) << path << " access " << static_cast<int>(access);
    }
  }
  // A journal that does not exist yet may not be created either.
  EXPECT_FALSE(scope.permits(a + "ambrel.db-journal", A::Write, K::Missing));
}

TEST(FileScope, DatabaseFileNames) {
  // A bare ".db" counts as a database name, while "db" and ".dbx" do not.
  const std::pair<const char*, bool> cases[] = {
      {"ambrel.db", true},         {"ambrel.db-journal", true}, {"ambrel.db-wal", true}, {"ambrel.db-shm", true},
      {"x.db-mj1A2B3C4D", true},   {"X.DB", true},              {"x.Db-Wal", true},      {".db", true},
      {"ambrel.dbx", false},       {"notes.json", false},       {"db", false},           {"file-scope.json", false},
      {".window-state.json", false},
  };
  for (const auto& [name, database] : cases) EXPECT_EQ(FileScope::isDatabaseFileName(name), database) << name;
}

TEST(FileScope, StoresItsGrantsWithAVersionAndReadsOnlyThatVersion) {
  TempFolder dir;
  const auto picked = dir.write("in/A-101.pdf", "%PDF");
  FileScope scope;
  int changes = 0;
  scope.onChange([&] { ++changes; });
  // onChange fires only when a grant adds something. A repeated pick and a folder reached by ".."
  // both return false and leave changes at 1.
  EXPECT_TRUE(scope.grantPicked(picked.string()));
  EXPECT_FALSE(scope.grantPicked(picked.string())) << "nothing new";
  EXPECT_FALSE(scope.grantFolder(dir.path().string() + "/in/../elsewhere")) << "no grant through ..";
  EXPECT_EQ(changes, 1);
  const nlohmann::json stored = scope.toJson();
  EXPECT_EQ(stored["version"], FileScope::kVersion);

  FileScope restored;
  ASSERT_TRUE(restored.fromJson(stored));
  // The restored folder grant reaches A-102.pdf, a sibling that was never picked.
  EXPECT_TRUE(restored.permits((dir.path() / "in" / "A-102.pdf").string(), A::Write));
  FileScope other;
  // A wrong or missing version rejects the whole document and grants nothing.
  EXPECT_FALSE(other.fromJson({{"version", 99}, {"folders", {"/"}}}));
  EXPECT_FALSE(other.fromJson({{"folders", {"/"}}}));
  EXPECT_FALSE(other.permits("/etc", A::Query));
  // Relative entries of a hand-edited file are ignored.
  ASSERT_TRUE(other.fromJson({{"version", 1}, {"folders", {"etc", 5}}, {"files", {"x.pdf"}}}));
  EXPECT_TRUE(other.folders().empty());
}

}  // namespace
}  // namespace ambrel
