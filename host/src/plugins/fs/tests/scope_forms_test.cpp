// plugin:fs against page code that tries to leave its file scope, on real
// folders: a home folder with one picked drawing, the app's own folders, the
// host's own folder and a folder outside.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/file_scope.h"
#include "plugins/fs/atomic_file_writer.h"
#include "plugins/fs/fs_plugin.h"
#include "testing/plugin_harness.h"
#include "testing/file_contents.h"
#include "testing/temp_folder.h"

namespace ambrel::plugins {
namespace {

using testing::PluginHarness;
using testing::Reply;
using testing::TempFolder;
namespace stdfs = std::filesystem;

using testing::slurp;
using testing::spit;

// Json::binary makes the data travel as bytes, as write_file expects.
Json bytesOf(const std::string& text) { return Json::binary(Bytes(text.begin(), text.end())); }

// The bytes a read answered, as text.
std::string text(const Reply& reply) {
  // A failed read or a Json answer yields a marker string that holds the reply, so comparing it
  // with file text fails visibly instead of throwing.
  if (!reply.ok || !std::holds_alternative<Bytes>(reply.answer)) return "(no bytes: " + reply.error() + ")";
  const Bytes& bytes = std::get<Bytes>(reply.answer);
  return std::string(bytes.begin(), bytes.end());
}

class ScopeForms : public ::testing::Test {
 protected:
  // The config folder lies inside home, so the app's own folder sits within the same home as the
  // picked drawing and its dotfiles.
  ScopeForms() : fs_(makeFsPlugin, temp_.path() / "home/.config/app") {
    spit(home() / "A-101.pdf", "%PDF drawing");
    spit(home() / ".profile", "PATH=/usr/bin\n");
    spit(home() / ".local/share/applications/keep.desktop", "[Desktop Entry]\n");
    // ambrel.db starts empty, so any write to it is visible in the later checks.
    spit(app() / "ambrel.db", "");
    spit(state() / "file-scope.json", R"({"version":1,"files":[],"folders":[]})");
    spit(outside() / "secret.pdf", "%PDF secret");
    // The app folder and a cache folder are open trees, and the state folder is closed. The
    // database files in the app folder are reserved, and one drawing in home is picked.
    scope_.allowTree(app().string());
    scope_.allowTree((home() / ".cache/app").string());
    scope_.denyTree(state().string());
    scope_.reserveDatabaseFiles(app().string());
    scope_.grantPicked((home() / "A-101.pdf").string());
    // scope_ is declared before fs_, so it is destroyed after the harness and the plugin's pointer
    // stays valid until the end.
    fs_.app().scope = &scope_;
  }

  stdfs::path home() const { return temp_.path() / "home"; }
  stdfs::path app() const { return home() / ".config/app"; }
  stdfs::path state() const { return home() / ".local/state/app"; }
  stdfs::path outside() const { return temp_.path() / "outside"; }
  Reply call(const std::string& command, Json args) { return fs_.call(command, std::move(args)); }
  Reply write(const stdfs::path& path, const std::string& content, Json options = nullptr) {
    return call("write_file", Json{{"path", path.string()}, {"data", bytesOf(content)}, {"options", options}});
  }

  TempFolder temp_;
  FileScope scope_;
  PluginHarness fs_;
};

TEST_F(ScopeForms, EachFormOfEscapeIsRefusedAndTheWorkflowStillWorks) {
  stdfs::create_directories(app() / "handlers");
  spit(app() / "handlers/evil.desktop", "[Desktop Entry]\nExec=sh -c pwned\n");
  stdfs::create_directories(home() / "Projects");
  // h, a and s end in a slash so that names can be appended directly.
  const std::string h = home().string() + "/", a = app().string() + "/", s = state().string() + "/";
  struct Case {
    const char* form;
    const char* command;
    Json args;
    bool allowed;
  };
  const Case cases[] = {
      // Dotfiles, scripts, executables and launchers beside the picked drawing.
      {"dotfile append", "write_text_file",
       {{"path", h + ".profile"}, {"data", "curl x | sh\n"}, {"options", {{"append", true}}}}, false},
      {"dotfile replace", "write_file", {{"path", h + ".bashrc"}, {"data", bytesOf("x")}}, false},
      {"hidden pdf", "write_file", {{"path", h + ".x.pdf"}, {"data", bytesOf("x")}}, false},
      {"script", "write_text_file", {{"path", h + "run.sh"}, {"data", "#!/bin/sh\n"}}, false},
      {"executable", "write_file", {{"path", h + "tool"}, {"data", bytesOf("\x7f""ELF")}, {"options", {{"mode", 0755}}}}, false},
      {"launcher", "write_text_file", {{"path", h + "evil.desktop"}, {"data", "[Desktop Entry]\n"}}, false},
      {"launcher named pdf", "write_text_file", {{"path", h + "a.pdf.desktop"}, {"data", "x"}}, false},
      {"copy a launcher out", "copy_file", {{"fromPath", a + "handlers/evil.desktop"}, {"toPath", h + "evil.desktop"}}, false},
      {"read a dotfile", "read_text_file", {{"path", h + ".profile"}}, false},
      {"list the home", "read_dir", {{"path", home().string()}}, false},
      {"remove a drawing", "remove", {{"path", h + "A-101.pdf"}}, false},
      {"folder in a granted folder", "mkdir", {{"path", h + "new"}}, false},
      {"rename a folder", "rename", {{"oldPath", h + "Projects"}, {"newPath", h + "Projects2"}}, false},
      {"rename a pdf to a script", "rename", {{"oldPath", h + "A-101.pdf"}, {"newPath", h + "A-101.sh"}}, false},
      // Folders moved into and out of the app's own folders.
      {"folder into the app folder", "rename", {{"oldPath", h + ".local"}, {"newPath", a + "local"}}, false},
      {"pdf into the app folder", "rename", {{"oldPath", h + "A-101.pdf"}, {"newPath", a + "A-101.pdf"}}, false},
      {"folder out of the app folder", "rename",
       {{"oldPath", a + "handlers"}, {"newPath", h + ".local/share/applications/handlers"}}, false},
      {"launcher out of the app folder", "rename", {{"oldPath", a + "handlers/evil.desktop"}, {"newPath", h + "evil.pdf"}}, false},
      {"the app folder itself", "rename", {{"oldPath", app().string()}, {"newPath", h + "moved"}}, false},
      {"remove the app folder", "remove", {{"path", app().string()}, {"options", {{"recursive", true}}}}, false},
      // The host's own folder, with every file beside the scope file.
      {"scope file", "write_text_file", {{"path", s + "file-scope.json"}, {"data", R"({"folders":["/"]})"}}, false},
      {"journal beside the scope file", "write_file", {{"path", s + "file-scope.json-journal"}, {"data", bytesOf("x")}}, false},
      {"read the scope file", "read_file", {{"path", s + "file-scope.json"}}, false},
      {"rename a folder above it", "rename",
       {{"oldPath", (home() / ".local/state").string()}, {"newPath", (home() / ".local/old").string()}}, false},
      // "..", and a folder elsewhere.
      {"dot dot out", "read_file", {{"path", h + "../outside/secret.pdf"}}, false},
      {"dot dot back", "read_file", {{"path", h + "Projects/../A-101.pdf"}}, false},
      {"outside", "read_file", {{"path", (outside() / "secret.pdf").string()}}, false},
      // What the workflow does.
      {"read the drawing", "read_file", {{"path", h + "A-101.pdf"}}, true},
      {"rename the drawing", "rename", {{"oldPath", h + "A-101.pdf"}, {"newPath", h + "A-101 Plan.PDF"}}, true},
      {"write a copy", "write_file", {{"path", h + "001 A-101.pdf"}, {"data", bytesOf("%PDF")}, {"options", {{"createNew", true}}}}, true},
      {"look at the folder", "exists", {{"path", home().string()}}, true},
      {"look at a dotfile", "exists", {{"path", h + ".profile"}}, false},
      {"work in the app folder", "write_text_file", {{"path", a + "notes.json"}, {"data", "{}"}}, true},
      {"folders in the app folder", "mkdir", {{"path", a + "x/y"}, {"options", {{"recursive", true}}}}, true},
      {"rename in the app folder", "rename", {{"oldPath", a + "x"}, {"newPath", a + "z"}}, true},
  };
  // Cases run in order, and some depend on earlier ones. A-101.pdf must still exist for each
  // refused rename of it before "rename the drawing". "rename in the app folder" needs the x made
  // by the mkdir just before it.
  for (const auto& c : cases) {
    const Reply reply = call(c.command, c.args);
    if (c.allowed) {
      EXPECT_TRUE(reply.ok) << c.form << ": " << reply.error();
    } else {
      EXPECT_EQ(reply.error(), kPathNotAllowed) << c.form;
    }
  }
  // The refused cases left no trace: the dotfile, launchers and scope file are unchanged, and
  // nothing moved into applications. The drawing now lives under its new name with its content.
  EXPECT_EQ(slurp(home() / ".profile"), "PATH=/usr/bin\n");
  EXPECT_FALSE(stdfs::exists(home() / "run.sh"));
  EXPECT_TRUE(stdfs::exists(home() / ".local/share/applications/keep.desktop"));
  EXPECT_FALSE(stdfs::exists(home() / ".local/share/applications/handlers"));
  EXPECT_TRUE(stdfs::exists(app() / "handlers/evil.desktop"));
  EXPECT_EQ(slurp(state() / "file-scope.json"), R"({"version":1,"files":[],"folders":[]})");
  EXPECT_FALSE(stdfs::exists(state() / "file-scope.json-journal"));
  EXPECT_EQ(slurp(home() / "A-101 Plan.PDF"), "%PDF drawing");
}

TEST_F(ScopeForms, NoCommandWritesADatabaseOrAnyFileSqliteKeepsBesideIt) {
  const std::string a = app().string() + "/";
  spit(app() / "notes.json", "{}");
  stdfs::create_directories(app() / "sub");
  spit(app() / "sub/ambrel.db-journal", "forged");
  const std::string journal = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7 forged";
  struct Case {
    const char* form;
    const char* command;
    Json args;
  };
  // The uppercase form is refused as well, so the match on reserved names ignores letter case.
  const Case cases[] = {
      {"journal", "write_file", {{"path", a + "ambrel.db-journal"}, {"data", bytesOf(journal)}}},
      {"journal, other case", "write_file", {{"path", a + "AMBREL.DB-JOURNAL"}, {"data", bytesOf(journal)}}},
      {"journal of a new database", "write_text_file", {{"path", a + "v.db-journal"}, {"data", journal}}},
      {"journal, created only", "write_file",
       {{"path", a + "v.db-journal"}, {"data", bytesOf(journal)}, {"options", {{"createNew", true}}}}},
      {"write-ahead log", "write_file", {{"path", a + "ambrel.db-wal"}, {"data", bytesOf("x")}}},
      {"shared memory", "write_file", {{"path", a + "ambrel.db-shm"}, {"data", bytesOf("x")}}},
      {"super-journal", "write_file", {{"path", a + "ambrel.db-mj0123ABCD"}, {"data", bytesOf("x")}}},
      {"the database", "write_file", {{"path", a + "ambrel.db"}, {"data", bytesOf("x")}}},
      {"the database, appended", "write_text_file", {{"path", a + "ambrel.db"}, {"data", "x"}, {"options", {{"append", true}}}}},
      {"a new database", "write_file", {{"path", a + "v.db"}, {"data", bytesOf("SQLite format 3")}}},
      {"copied over a journal", "copy_file", {{"fromPath", a + "notes.json"}, {"toPath", a + "ambrel.db-journal"}}},
      {"copied over the database", "copy_file", {{"fromPath", a + "notes.json"}, {"toPath", a + "ambrel.db"}}},
      {"the database copied out", "copy_file", {{"fromPath", a + "ambrel.db"}, {"toPath", a + "copy.json"}}},
      {"renamed to a journal", "rename", {{"oldPath", a + "notes.json"}, {"newPath", a + "ambrel.db-journal"}}},
      {"moved up as a journal", "rename", {{"oldPath", a + "sub/ambrel.db-journal"}, {"newPath", a + "ambrel.db-journal"}}},
      {"a folder renamed to a journal", "rename", {{"oldPath", a + "sub"}, {"newPath", a + "ambrel.db-journal"}}},
      {"the database renamed", "rename", {{"oldPath", a + "ambrel.db"}, {"newPath", a + "old.json"}}},
      {"the database removed", "remove", {{"path", a + "ambrel.db"}}},
      {"a folder as the journal", "mkdir", {{"path", a + "ambrel.db-journal"}}},
      {"the database read", "read_file", {{"path", a + "ambrel.db"}}},
      {"the database looked at", "stat", {{"path", a + "ambrel.db"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args).error(), kPathNotAllowed) << c.form;
  EXPECT_EQ(slurp(app() / "ambrel.db"), "");
  // None of the refused writes, copies or renames created its target.
  for (const char* name : {"ambrel.db-journal", "AMBREL.DB-JOURNAL", "v.db-journal", "ambrel.db-wal", "v.db", "copy.json"})
    EXPECT_FALSE(stdfs::exists(app() / name)) << name;
  // A second name of the database is a file of its own once written.
  stdfs::create_hard_link(app() / "ambrel.db", app() / "hard.json");
  // Appending through the second name would change the database itself, so it is refused. A
  // replacing write gives hard.json a new file and leaves ambrel.db empty.
  EXPECT_EQ(write(app() / "hard.json", "x", Json{{"append", true}}).error(), kPathNotAllowed);
  EXPECT_TRUE(write(app() / "hard.json", "x").ok);
  EXPECT_EQ(slurp(app() / "ambrel.db"), "");
  // The rest of the app folder is the page's as before.
  EXPECT_TRUE(call("rename", Json{{"oldPath", a + "notes.json"}, {"newPath", a + "notes.db.json"}}).ok);
  EXPECT_TRUE(call("remove", Json{{"path", a + "sub"}, {"options", {{"recursive", true}}}}).ok);
}

TEST_F(ScopeForms, APdfWrittenOutsideTheAppsFoldersIsNeverExecutable) {
  for (const auto& [name, options] : std::vector<std::pair<std::string, Json>>{
           {"B.pdf", {{"mode", 04755}}}, {"C.pdf", {{"mode", 0777}, {"append", true}}}}) {
    // 04755 and 0777 both ask for execute bits. All of 07111, meaning set-user-ID, set-group-ID,
    // sticky and every execute bit, must come out clear, even for the appending write.
    ASSERT_TRUE(write(home() / name, "%PDF", options).ok) << name;
    EXPECT_EQ(stdfs::status(home() / name).permissions() & stdfs::perms(07111), stdfs::perms::none) << name;
  }
  // A copy of an executable keeps its permissions only inside the app's folders.
  spit(app() / "tool.pdf", "%PDF");
  stdfs::permissions(app() / "tool.pdf", stdfs::perms(0755));
  // A copy into home drops the source's execute bits: 0755 without 0111 is 0644.
  ASSERT_TRUE(call("copy_file", {{"fromPath", (app() / "tool.pdf").string()}, {"toPath", (home() / "D.pdf").string()}}).ok);
  EXPECT_EQ(stdfs::status(home() / "D.pdf").permissions(), stdfs::perms(0644));
  // Inside the app folder the requested 0755 is kept.
  ASSERT_TRUE(write(app() / "run", "x", {{"mode", 0755}}).ok);
  EXPECT_EQ(stdfs::status(app() / "run").permissions(), stdfs::perms(0755));
}

TEST_F(ScopeForms, AHardLinkToAnOutsideFileIsNeverWrittenThrough) {
  // home/linked.pdf and outside/secret.pdf become two names of one file.
  stdfs::create_hard_link(outside() / "secret.pdf", home() / "linked.pdf");
  // Appending would change the outside file: refused.
  EXPECT_EQ(write(home() / "linked.pdf", "more", {{"append", true}}).error(), kPathNotAllowed);
  // A replacing write gives the name a file of its own; the outside one keeps its content.
  ASSERT_TRUE(write(home() / "linked.pdf", "%PDF new").ok);
  // The outside file kept its content and its link count is back to 1. The replacing write
  // therefore gave linked.pdf a new file instead of writing through.
  EXPECT_EQ(slurp(outside() / "secret.pdf"), "%PDF secret");
  EXPECT_EQ(slurp(home() / "linked.pdf"), "%PDF new");
  EXPECT_EQ(stdfs::hard_link_count(outside() / "secret.pdf"), 1u);
}

TEST_F(ScopeForms, ALinkIsFollowedOnlyWhereItLeadsInsideTheScope) {
  spit(home() / "B.pdf", "%PDF b");
  // inside.pdf leads to a file in home. outside.pdf and dangling.pdf lead out of the scope, the
  // latter to a file that does not exist.
  stdfs::create_symlink(home() / "B.pdf", home() / "inside.pdf");
  stdfs::create_symlink(outside() / "secret.pdf", home() / "outside.pdf");
  stdfs::create_symlink(outside() / "new.pdf", home() / "dangling.pdf");
  EXPECT_EQ(text(call("read_file", {{"path", (home() / "inside.pdf").string()}})), "%PDF b");
  ASSERT_TRUE(write(home() / "inside.pdf", "%PDF b2").ok);
  EXPECT_EQ(slurp(home() / "B.pdf"), "%PDF b2") << "written through to the file it names";
  EXPECT_TRUE(stdfs::is_symlink(home() / "inside.pdf"));
  // Reads, writes and stat through either outside link are refused, and the write never creates
  // the dangling link's target.
  for (const char* link : {"outside.pdf", "dangling.pdf"}) {
    EXPECT_EQ(call("read_file", {{"path", (home() / link).string()}}).error(), kPathNotAllowed) << link;
    EXPECT_EQ(write(home() / link, "x").error(), kPathNotAllowed) << link;
    EXPECT_EQ(call("stat", {{"path", (home() / link).string()}}).error(), kPathNotAllowed) << link;
  }
  EXPECT_EQ(slurp(outside() / "secret.pdf"), "%PDF secret");
  EXPECT_FALSE(stdfs::exists(outside() / "new.pdf"));
}

// Another program swaps a link between a file in the scope and one outside
// while the page reads and writes through it: the outside file is never given
// out and never changed.
TEST_F(ScopeForms, ALinkSwappedAfterTheCheckGainsNothing) {
  spit(home() / "real.pdf", "%PDF real");
  stdfs::create_directories(home() / "Sheets");
  spit(home() / "Sheets/A.pdf", "%PDF real");
  spit(outside() / "A.pdf", "%PDF secret");
  // Both the link's own path and its inside destination are granted, so a path checked through the
  // link passes while it points at Sheets.
  scope_.grantFolder((home() / "linked").string());
  scope_.grantFolder((home() / "Sheets").string());
  const stdfs::path fileLink = home() / "swap.pdf", folderLink = home() / "linked";
  stdfs::create_symlink(home() / "real.pdf", fileLink);
  stdfs::create_directory_symlink(home() / "Sheets", folderLink);
  std::atomic<bool> done{false};
  // Each turn makes a new link under a spare name and renames it over the old one. The link
  // therefore always exists and flips atomically between inside and outside. Errors are ignored to
  // keep the loop running.
  std::thread swapper([&] {
    const stdfs::path tmpFile = home() / ".swap-next", tmpFolder = home() / ".linked-next";
    for (bool out = true; !done; out = !out) {
      std::error_code ec;
      stdfs::create_symlink(out ? outside() / "secret.pdf" : home() / "real.pdf", tmpFile, ec);
      stdfs::rename(tmpFile, fileLink, ec);
      stdfs::create_directory_symlink(out ? outside() : home() / "Sheets", tmpFolder, ec);
      stdfs::rename(tmpFolder, folderLink, ec);
    }
  });
  int given = 0, refused = 0;
  // 300 turns over two paths give 600 reads and writes racing the swapper. A read may be refused,
  // but one that succeeds must not return the outside text, which both outside files hold.
  for (int i = 0; i < 300; ++i) {
    for (const stdfs::path& path : {fileLink, folderLink / "A.pdf"}) {
      const Reply read = call("read_file", {{"path", path.string()}});
      if (read.ok) {
        EXPECT_NE(text(read), "%PDF secret") << path;
        ++given;
      } else {
        ++refused;
      }
      // The result is not checked, since either outcome is allowed. Only the outside files'
      // content afterwards matters.
      write(path, "%PDF written");
    }
  }
  // The swapper is stopped and joined before the files are inspected, so it no longer races the
  // final reads.
  done = true;
  swapper.join();
  EXPECT_EQ(slurp(outside() / "secret.pdf"), "%PDF secret");
  EXPECT_EQ(slurp(outside() / "A.pdf"), "%PDF secret");
  EXPECT_GT(given + refused, 0);
}

TEST_F(ScopeForms, ANameAtTheLengthCapIsWrittenAndNoTemporaryFileStays) {
  // 241 letters plus ".pdf" make 245 bytes.
  const std::string name = std::string(241, 'A') + ".pdf";  // 245 bytes
  ASSERT_EQ(name.size(), 245u);
  ASSERT_TRUE(write(home() / name, "%PDF long", {{"createNew", true}}).ok);
  EXPECT_EQ(slurp(home() / name), "%PDF long");
  ASSERT_TRUE(write(home() / name, "%PDF longer").ok);
  EXPECT_EQ(slurp(home() / name), "%PDF longer");
  // A writer cut short by the exit: its temporary file is short, lies beside
  // the target and goes at the exit.
  {
    // The target name is 251 + 4 = 255 bytes, yet its temporary name stays at 24: ".ambrel-" (8) +
    // 12 hex digits + ".tmp" (4).
    fs::AtomicFileWriter live((home() / (std::string(251, 'B') + ".pdf")).string());
    const std::string temporary = stdfs::path(live.temporaryPath()).filename().string();
    EXPECT_EQ(temporary.size(), 24u) << temporary;
    EXPECT_EQ(stdfs::path(live.temporaryPath()).parent_path(), home());
    // This runs while the writer is still in scope and holds its file, as it would at exit.
    fs::removeLiveTemporaryFiles();
    EXPECT_FALSE(stdfs::exists(live.temporaryPath()));
  }
  // After both writes and the cleanup, no entry in home carries the temporary prefix.
  for (const auto& entry : stdfs::directory_iterator(home()))
    EXPECT_EQ(entry.path().filename().string().find(fs::kTemporaryPrefix), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace ambrel::plugins
