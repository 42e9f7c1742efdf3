/*
 * Tests plugin:fs end to end through PluginHarness: each test builds files in a fresh TempFolder
 * with plain std::filesystem calls, sends one command at a time, waits for its answer, and then
 * checks both the reply and what is left on disk. Error texts are compared whole, mostly built
 * from the fs_error.h constants and helpers, so a change to any message wording shows up here.
 * listing() is used after writes and failed writes to show that no temporary file stayed beside
 * the target. The last test calls the temporary-file cleanup functions directly, without going
 * through a command.
 */
#include "plugins/fs/fs_plugin.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "framework/whole_file.h"
#include "plugins/fs/atomic_file_writer.h"
#include "plugins/fs/fs_error.h"
#include "testing/plugin_harness.h"
#include "testing/file_contents.h"
#include "testing/temp_folder.h"

namespace ambrel::plugins {
namespace {

using testing::PendingReply;
using testing::PluginHarness;
using testing::Reply;
using testing::TempFolder;
namespace stdfs = std::filesystem;

using testing::slurp;
using testing::spit;

// Everything in `folder`, to see that no temporary file was left behind.
std::vector<std::string> listing(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorted so the expected vector can be compared whole, whatever order the directory yields its
  // entries in.
  std::sort(names.begin(), names.end());
  return names;
}

// temp_ is declared before fs_, so the folder exists when the harness is built with temp/config as
// the app's config folder. At teardown the harness, and with it the plugin's onExit, goes before
// the folder is removed.
class FsPluginTest : public ::testing::Test {
 protected:
  FsPluginTest() : fs_(makeFsPlugin, temp_.path() / "config") {}

  Reply call(const std::string& command, Json args) { return fs_.call(command, std::move(args)); }
  stdfs::path at(const std::string& name) const { return temp_.path() / name; }
  // Json::binary marks the data as bytes, which is the form write_file takes; a plain string would
  // be refused as "expected bytes".
  static Json bytesOf(const std::string& text) { return Json::binary(Bytes(text.begin(), text.end())); }
  // With no options given, an explicit null is sent, so these writes also show that the plugin
  // treats a null options value like a missing one.
  Reply writeFile(const stdfs::path& path, const std::string& content, Json options = nullptr) {
    return call("write_file", Json{{"path", path.string()}, {"data", bytesOf(content)}, {"options", options}});
  }

  TempFolder temp_;
  PluginHarness fs_;
};

TEST_F(FsPluginTest, ExistsForFilesFoldersLinksAndMissingPaths) {
  spit(at("A-101.pdf"), "%PDF");
  stdfs::create_directory(at("output"));
  // The link's target is never created, so exists must report the link itself and not what it
  // points to.
  stdfs::create_symlink(at("gone.pdf"), at("dangling"));
  // A trailing slash on a folder still counts. A path that goes through a regular file answers
  // false rather than an error.
  const std::vector<std::pair<stdfs::path, bool>> cases = {
      {at("A-101.pdf"), true}, {at("output"), true},          {at("output/"), true},
      {at("missing.pdf"), false}, {at("A-101.pdf/inner"), false}, {at("dangling"), true},
  };
  for (const auto& [path, expected] : cases) {
    const Reply reply = call("exists", Json{{"path", path.string()}});
    ASSERT_TRUE(reply.ok) << path << ": " << reply.error();
    EXPECT_EQ(reply.json(), expected) << path;
  }
  // A relative path is refused with the path appended to kNotAbsolute. A value of the wrong type
  // fails during argument parsing, with the framework's wording.
  EXPECT_EQ(call("exists", Json{{"path", "relative.pdf"}}).error(), std::string(fs::kNotAbsolute) + "relative.pdf");
  EXPECT_EQ(call("exists", Json{{"path", 5}}).error(), "invalid args `path` for command `plugin:fs|exists`: "
                                                        "invalid type: integer `5`, expected a string");
}

TEST_F(FsPluginTest, WorkRunsOnThePoolNotOnTheCallingThread) {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<std::thread::id> answeredOn;
  Resolver resolver([&](bool, Answer) {
    std::lock_guard lock(mutex);
    answeredOn = std::this_thread::get_id();
    answered.notify_all();
  });
  // A second plugin is built on the fixture's app so that its handler can be given a Resolver that
  // records the answering thread, in place of the harness's waiting one.
  Plugin plugin = makeFsPlugin(fs_.app());
  for (auto& command : plugin.commands) {
    // The handler returns without the answer, which arrives later from another thread; the
    // comparison below depends on that.
    if (command.name == "exists") command.handler(Request{"plugin:fs|exists", Json{{"path", "/"}}, resolver});
  }
  std::unique_lock lock(mutex);
  // The wait is bounded so that a lost answer fails the test instead of hanging it. answeredOn is
  // read only under the mutex it was written under.
  ASSERT_TRUE(answered.wait_for(lock, std::chrono::minutes(1), [&] { return answeredOn.has_value(); }));
  EXPECT_NE(*answeredOn, std::this_thread::get_id());
}

TEST_F(FsPluginTest, RenameNeverReplacesAnotherFile) {
  spit(at("A-101.pdf"), "original");
  spit(at("A-102.pdf"), "other");
  stdfs::create_directory(at("folder"));
  const auto rename = [&](const std::string& from, const std::string& to) {
    return call("rename", Json{{"oldPath", at(from).string()}, {"newPath", at(to).string()}});
  };
  // A taken name is refused whether it holds a file or a folder, and both files keep their
  // content.
  for (const std::string taken : {"A-102.pdf", "folder"}) {
    EXPECT_EQ(rename("A-101.pdf", taken).error(),
              fs::renameFailure(at("A-101.pdf").string(), at(taken).string(), fs::kTargetExists));
  }
  EXPECT_EQ(slurp(at("A-101.pdf")), "original");
  EXPECT_EQ(slurp(at("A-102.pdf")), "other");

  // A free name with spaces succeeds and moves the content without leaving the old name behind. A
  // folder renames the same way.
  ASSERT_TRUE(rename("A-101.pdf", "S-001 Site Plan.pdf").ok);
  EXPECT_FALSE(stdfs::exists(at("A-101.pdf")));
  EXPECT_EQ(slurp(at("S-001 Site Plan.pdf")), "original");
  ASSERT_TRUE(rename("folder", "renamed folder").ok);
  EXPECT_TRUE(stdfs::is_directory(at("renamed folder")));

  // A missing source puts the system's error text inside the same rename message.
  EXPECT_EQ(rename("missing.pdf", "x.pdf").error(),
            fs::renameFailure(at("missing.pdf").string(), at("x.pdf").string(),
                              "No such file or directory (os error 2)"));
}

TEST_F(FsPluginTest, RenameOntoASecondHardLinkIsACollision) {
  // Two names of one file are two entries: renaming one onto the other would
  // silently leave both, so it is refused like any taken name.
  spit(at("a-101.pdf"), "drawing");
  // On the first turn the second name differs only in letter case. On a case-sensitive file system
  // that is a separate entry of the same file, not a case change, so it is refused like any taken
  // name.
  for (const char* other : {"A-101.pdf", "S-001.pdf"}) {
    stdfs::create_hard_link(at("a-101.pdf"), at(other));
    const Reply reply = call("rename", Json{{"oldPath", at("a-101.pdf").string()}, {"newPath", at(other).string()}});
    EXPECT_EQ(reply.error(), fs::renameFailure(at("a-101.pdf").string(), at(other).string(), fs::kTargetExists));
    EXPECT_TRUE(stdfs::exists(at("a-101.pdf")));
    EXPECT_EQ(slurp(at(other)), "drawing");
  }
}

TEST_F(FsPluginTest, EveryCommandRefusesAPathOutsideTheScope) {
  spit(at("in/A-101.pdf"), "%PDF");
  spit(at("out/B.pdf"), "%PDF");
  // Only one file is granted. picked must outlive every call below, because the app keeps a
  // pointer to it.
  FileScope picked;
  picked.grantPicked(at("in/A-101.pdf").string());
  fs_.app().scope = &picked;
  // in names a PDF that does not exist yet, beside the picked file; out names a real file in a
  // folder with no grant.
  const std::string in = at("in/A-102.pdf").string(), out = at("out/B.pdf").string();
  const std::pair<const char*, Json> cases[] = {
      {"exists", {{"path", out}}},
      {"read_file", {{"path", out}}},
      {"read_text_file", {{"path", out}}},
      {"write_text_file", {{"path", out}, {"data", "x"}}},
      {"write_file", {{"path", out}, {"data", bytesOf("x")}}},
      {"stat", {{"path", out}}},
      {"lstat", {{"path", out}}},
      {"remove", {{"path", out}}},
      {"mkdir", {{"path", out + "-dir"}}},
      {"read_dir", {{"path", at("out").string()}}},
      {"rename", {{"oldPath", at("in/A-101.pdf").string()}, {"newPath", out + "2"}}},
      {"rename", {{"oldPath", out}, {"newPath", in}}},
      {"copy_file", {{"fromPath", out}, {"toPath", in}}},
  };
  // Every case, the existence check and the listing included, answers exactly kPathNotAllowed,
  // with no system error text.
  for (const auto& [command, args] : cases) EXPECT_EQ(call(command, args).error(), kPathNotAllowed) << command;
  // The refused remove left the file where it was. A rename from the picked file to a new PDF name
  // in its own folder is still allowed.
  EXPECT_TRUE(stdfs::exists(at("out/B.pdf")));
  EXPECT_TRUE(call("rename", Json{{"oldPath", at("in/A-101.pdf").string()}, {"newPath", in}}).ok);
}

TEST_F(FsPluginTest, WriteFileReplacesAtOnceAndKeepsPermissions) {
  const auto target = at("copy.pdf");
  ASSERT_TRUE(writeFile(target, "first").ok);
  EXPECT_EQ(slurp(target), "first");
  // 0640 is set between writes to show that the replacing write carries over the old file's mode
  // instead of taking a default.
  stdfs::permissions(target, stdfs::perms(0640));
  ASSERT_TRUE(writeFile(target, "second, longer content").ok);
  EXPECT_EQ(slurp(target), "second, longer content");
  EXPECT_EQ(stdfs::status(target).permissions(), stdfs::perms(0640));
  // An empty write is a valid replacement and yields a zero-length file. The listing afterwards
  // shows that none of the three writes left a temporary file.
  ASSERT_TRUE(writeFile(target, "").ok);
  EXPECT_EQ(stdfs::file_size(target), 0u);
  EXPECT_EQ(listing(temp_.path()), std::vector<std::string>{"copy.pdf"});

  // Through a symbolic link: the file it names gets the content, the link stays.
  stdfs::create_symlink(target, at("link.pdf"));
  // Renaming a temporary file over the link itself would have replaced the link; instead the
  // content reaches the file the link names.
  ASSERT_TRUE(writeFile(at("link.pdf"), "via link").ok);
  EXPECT_TRUE(stdfs::is_symlink(at("link.pdf")));
  EXPECT_EQ(slurp(target), "via link");
}

TEST_F(FsPluginTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const auto target = at("A-101.pdf");
  spit(target, "old content");

  // The write itself fails part-way: files may not grow beyond 4 KiB.
  struct rlimit saved;
  // RLIMIT_FSIZE makes writing fail once the file passes 4096 bytes. SIGXFSZ is ignored so that
  // the kernel returns EFBIG (os error 27) instead of ending the test process.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // 64 KiB is 16 times the limit, so the temporary file fails part-way through.
  const Reply tooLarge = writeFile(target, std::string(64 * 1024, 'x'));
  // The limit and the handler are restored before the checks, so the rest of this test and the
  // later tests run without the limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(tooLarge.error(), std::string(fs::kWriteFailed) + target.string() + ": File too large (os error 27)");
  EXPECT_EQ(slurp(target), "old content");
  EXPECT_EQ(listing(temp_.path()), std::vector<std::string>{"A-101.pdf"});

  // The final rename fails: a folder is in the way.
  stdfs::create_directory(at("folder"));
  spit(at("folder/inside.txt"), "kept");
  // The temporary file can be written here, but renaming a file over a non-empty folder fails with
  // EISDIR, and the folder's contents survive.
  EXPECT_EQ(writeFile(at("folder"), "data").error(),
            std::string(fs::kWriteFailed) + at("folder").string() + ": Is a directory (os error 21)");
  EXPECT_EQ(slurp(at("folder/inside.txt")), "kept");
  EXPECT_EQ(listing(temp_.path()), (std::vector<std::string>{"A-101.pdf", "folder"}));

  // A missing parent folder fails with ENOENT, since no temporary file can be made beside the
  // target.
  EXPECT_EQ(writeFile(at("no/such/folder.pdf"), "data").error(),
            std::string(fs::kWriteFailed) + at("no/such/folder.pdf").string() +
                ": No such file or directory (os error 2)");
}

TEST_F(FsPluginTest, ReadOnlyFileIsNotReplaced) {
  // Root bypasses file permissions, so the refusal could not be observed.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const auto target = at("locked.pdf");
  spit(target, "locked");
  // The folder stays writable, so a plain rename over this file would succeed. The expected EACCES
  // shows that the write honours the file's own read-only mode.
  stdfs::permissions(target, stdfs::perms(0444));
  EXPECT_EQ(writeFile(target, "new").error(),
            std::string(fs::kWriteFailed) + target.string() + ": Permission denied (os error 13)");
  EXPECT_EQ(slurp(target), "locked");
}

TEST_F(FsPluginTest, WriteOptions) {
  const auto target = at("notes.txt");
  ASSERT_TRUE(writeFile(target, "one").ok);
  // append writes onto the existing file instead of replacing it, so "one" becomes "one+two".
  ASSERT_TRUE(writeFile(target, "+two", {{"append", true}}).ok);
  EXPECT_EQ(slurp(target), "one+two");
  // createNew on an existing file fails with EEXIST and leaves both the content and the folder
  // untouched.
  EXPECT_EQ(writeFile(target, "new", {{"createNew", true}}).error(),
            std::string(fs::kWriteFailed) + target.string() + ": File exists (os error 17)");
  EXPECT_EQ(slurp(target), "one+two");
  EXPECT_EQ(listing(temp_.path()), std::vector<std::string>{"notes.txt"});
  // mode applies to a newly created file, here 0600.
  ASSERT_TRUE(writeFile(at("fresh.txt"), "new", {{"createNew", true}, {"mode", 0600}}).ok);
  EXPECT_EQ(stdfs::status(at("fresh.txt")).permissions(), stdfs::perms(0600));
  // With create set to false, a missing file fails with ENOENT instead of being made.
  EXPECT_EQ(writeFile(at("absent.txt"), "x", {{"create", false}}).error(),
            std::string(fs::kWriteFailed) + at("absent.txt").string() + ": No such file or directory (os error 2)");
  // Options are type-checked: a string where a boolean belongs is an argument error, not a truthy
  // value.
  EXPECT_EQ(writeFile(target, "x", {{"append", "yes"}}).error(),
            "invalid args `options` for command `plugin:fs|write_file`: `append` must be a boolean");
}

TEST_F(FsPluginTest, BinaryDataRoundTrips) {
  // 3 * 1024 * 1024 + 17 = 3145745 bytes. The fixed seed 7 gives the same content on every run,
  // and the next loop overwrites the first 256 bytes with 0 to 255 so that every byte value
  // appears.
  Bytes data(3 * 1024 * 1024 + 17);
  std::mt19937 random(7);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
  for (int value = 0; value < 256; ++value) data[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(value);
  const auto target = at("binary.pdf");
  ASSERT_TRUE(call("write_file", Json{{"path", target.string()}, {"data", Json::binary(data)}}).ok);
  EXPECT_EQ(stdfs::file_size(target), data.size());
  const Reply read = call("read_file", Json{{"path", target.string()}});
  ASSERT_TRUE(read.ok) << read.error();
  // The answer must be the raw Bytes alternative and not Json.
  ASSERT_TRUE(std::holds_alternative<Bytes>(read.answer)) << "bytes reach the page as a Uint8Array";
  EXPECT_TRUE(std::get<Bytes>(read.answer) == data);

  // A plain array of numbers is accepted too.
  ASSERT_TRUE(call("write_file", Json{{"path", target.string()}, {"data", {0, 37, 80, 255}}}).ok);
  // Each number from 0 to 255 becomes one byte, so four numbers read back as four bytes.
  EXPECT_EQ(std::get<Bytes>(call("read_file", Json{{"path", target.string()}}).answer), (Bytes{0, 37, 80, 255}));
  ASSERT_TRUE(call("write_file", Json{{"path", at("empty.bin").string()}, {"data", Json::binary({})}}).ok);
  EXPECT_TRUE(std::get<Bytes>(call("read_file", Json{{"path", at("empty.bin").string()}}).answer).empty());

  const std::string badData = "invalid args `data` for command `plugin:fs|write_file`: expected bytes";
  // 256 and -1 lie outside a byte, 1.5 is not an integer, and a string or an object is not an
  // array, so each gets the same bytes error.
  for (const Json& bad : {Json{256}, Json{-1}, Json{1.5}, Json("text"), Json::object()}) {
    EXPECT_EQ(call("write_file", Json{{"path", target.string()}, {"data", bad}}).error(), badData) << bad.dump();
  }
  EXPECT_EQ(call("write_file", Json{{"path", target.string()}}).error(),
            "invalid args `data` for command `plugin:fs|write_file`: missing required key data");
  // A raw bytes payload has no keys at all, so the first key looked up, path, is the one reported.
  EXPECT_EQ(fs_.call("write_file", Bytes{1, 2}).error(),
            "invalid args `path` for command `plugin:fs|write_file`: command plugin:fs|write_file expected a value "
            "for key path but the IPC call used a bytes payload");
  EXPECT_EQ(call("read_file", Json{{"path", at("missing.pdf").string()}}).error(),
            std::string(fs::kReadFailed) + at("missing.pdf").string() + ": No such file or directory (os error 2)");
  // Reading a folder gives EISDIR inside the same read message.
  EXPECT_EQ(call("read_file", Json{{"path", temp_.path().string()}}).error(),
            std::string(fs::kReadFailed) + temp_.path().string() + ": Is a directory (os error 21)");
}

TEST_F(FsPluginTest, RefusesToReadAFileAboveTheWholeReadLimit) {
  const auto large = at("large.pdf");
  spit(large, "%PDF-1.7\n");
  // The file is extended to one byte over the limit: 1073741824 + 1 = 1073741825 bytes. Both read
  // commands refuse it with the same message.
  stdfs::resize_file(large, files::kWholeReadLimitBytes + 1);  // sparse: no disk is used
  const std::string refused = std::string(fs::kReadFailed) + large.string() +
                              ": file too large to read whole (1073741825 bytes, more than 1073741824)";
  EXPECT_EQ(call("read_file", Json{{"path", large.string()}}).error(), refused);
  EXPECT_EQ(call("read_text_file", Json{{"path", large.string()}}).error(), refused);
}

TEST_F(FsPluginTest, TextFilesRoundTrip) {
  const auto target = at("notes.txt");
  // The non-ASCII characters must round-trip byte for byte, in both directions.
  const std::string text = "Grundriß – Ebene 1\nA‑101\n";
  ASSERT_TRUE(call("write_text_file", Json{{"path", target.string()}, {"data", text}}).ok);
  EXPECT_EQ(slurp(target), text);
  EXPECT_EQ(call("read_text_file", Json{{"path", target.string()}}).json(), text);
  // A lone 0xFF byte is not valid UTF-8. The read replaces it with the replacement character's
  // three bytes and keeps the text around it.
  spit(target, std::string("ok\xff!", 4));
  EXPECT_EQ(call("read_text_file", Json{{"path", target.string()}}).json(), "ok\xEF\xBF\xBD!");
  // write_text_file takes only a string; the number array that write_file accepts is refused here.
  EXPECT_EQ(call("write_text_file", Json{{"path", target.string()}, {"data", {1, 2}}}).error(),
            "invalid args `data` for command `plugin:fs|write_text_file`: expected a string");
}

TEST_F(FsPluginTest, MkdirCreatesFolders) {
  const auto deep = at("output/2026/searchable");
  const auto mkdir = [&](const stdfs::path& path, bool recursive) {
    return call("mkdir", Json{{"path", path.string()}, {"options", {{"recursive", recursive}}}});
  };
  // Without recursive, a missing parent fails with ENOENT; with recursive, every level is made.
  EXPECT_EQ(mkdir(deep, false).error(),
            std::string(fs::kMkdirFailed) + deep.string() + ": No such file or directory (os error 2)");
  ASSERT_TRUE(mkdir(deep, true).ok);
  EXPECT_TRUE(stdfs::is_directory(deep));
  // recursive accepts an existing folder and a trailing slash, while without it the same path
  // fails with EEXIST.
  EXPECT_TRUE(mkdir(deep, true).ok) << "an existing folder is fine with recursive";
  EXPECT_TRUE(mkdir(at("output/2026/searchable/"), true).ok);
  EXPECT_EQ(mkdir(deep, false).error(), std::string(fs::kMkdirFailed) + deep.string() + ": File exists (os error 17)");
  ASSERT_TRUE(mkdir(at("single"), false).ok);
  EXPECT_TRUE(stdfs::is_directory(at("single")));
  spit(at("file.pdf"), "x");
  // A regular file in the path gives ENOTDIR, even with recursive.
  EXPECT_EQ(mkdir(at("file.pdf/sub"), true).error(),
            std::string(fs::kMkdirFailed) + at("file.pdf/sub").string() + ": Not a directory (os error 20)");
  // options may be left out altogether.
  EXPECT_TRUE(call("mkdir", Json{{"path", at("no-options").string()}}).ok);
}

TEST_F(FsPluginTest, StatAndLstat) {
  spit(at("A-101.pdf"), "12345");
  stdfs::permissions(at("A-101.pdf"), stdfs::perms(0444));
  // utimensat takes the access time first, then the modification time. 1700000000 s + 250000000 ns
  // is 1700000000250 ms, and 1700000001 s + 500000000 ns is 1700000001500 ms, which stat must
  // report.
  const struct timespec times[2] = {{1700000000, 250000000}, {1700000001, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("A-101.pdf").c_str(), times, 0), 0);
  stdfs::create_symlink(at("A-101.pdf"), at("link.pdf"));

  // stat on the link follows it, so every field describes A-101.pdf: five bytes, and read-only
  // because of mode 0444.
  const Json file = call("stat", Json{{"path", at("link.pdf").string()}}).json();
  EXPECT_EQ(file["isFile"], true);
  EXPECT_EQ(file["isDirectory"], false);
  EXPECT_EQ(file["isSymlink"], false);
  EXPECT_EQ(file["size"], 5);
  EXPECT_EQ(file["atime"], 1700000000250.0);
  EXPECT_EQ(file["mtime"], 1700000001500.0);
  EXPECT_EQ(file["readonly"], true);
  // mode may carry file-type bits as well, so only the permission bits are compared.
  EXPECT_EQ(file["mode"].get<unsigned>() & 07777, 0444u);

  const Json link = call("lstat", Json{{"path", at("link.pdf").string()}}).json();
  EXPECT_EQ(link["isSymlink"], true);
  EXPECT_EQ(link["isFile"], false);
  const Json folder = call("stat", Json{{"path", temp_.path().string()}}).json();
  EXPECT_EQ(folder["isDirectory"], true);
  // The test folder is writable by its owner, so readonly is false.
  EXPECT_EQ(folder["readonly"], false);
  EXPECT_EQ(call("stat", Json{{"path", at("missing").string()}}).error(),
            std::string(fs::kStatFailed) + at("missing").string() + ": No such file or directory (os error 2)");
}

TEST_F(FsPluginTest, RemoveFilesAndFolders) {
  const auto remove = [&](const stdfs::path& path, bool recursive) {
    return call("remove", Json{{"path", path.string()}, {"options", {{"recursive", recursive}}}});
  };
  spit(at("A-101.pdf"), "x");
  stdfs::create_directories(at("out/sub"));
  spit(at("out/sub/copy.pdf"), "x");
  stdfs::create_directory(at("keep"));
  spit(at("keep/precious.pdf"), "precious");
  // This link inside out leads to keep, which must survive the recursive remove.
  stdfs::create_directory_symlink(at("keep"), at("out/link-to-keep"));

  ASSERT_TRUE(remove(at("A-101.pdf"), false).ok);
  EXPECT_FALSE(stdfs::exists(at("A-101.pdf")));
  // Without recursive, a non-empty folder fails with ENOTEMPTY, while an empty one is removed.
  EXPECT_EQ(remove(at("out"), false).error(),
            std::string(fs::kRemoveFailed) + at("out").string() + ": Directory not empty (os error 39)");
  ASSERT_TRUE(remove(at("out"), true).ok);
  EXPECT_FALSE(stdfs::exists(at("out")));
  EXPECT_EQ(slurp(at("keep/precious.pdf")), "precious") << "a link inside is removed, not followed";
  stdfs::create_directory(at("empty"));
  EXPECT_TRUE(remove(at("empty"), false).ok);
  // A missing path is an error even with recursive.
  EXPECT_EQ(remove(at("missing"), true).error(),
            std::string(fs::kRemoveFailed) + at("missing").string() + ": No such file or directory (os error 2)");
}

TEST_F(FsPluginTest, CopyFile) {
  const auto copy = [&](const std::string& from, const std::string& to) {
    return call("copy_file", Json{{"fromPath", at(from).string()}, {"toPath", at(to).string()}});
  };
  // 2 MiB + 3 bytes of 'p' replace a short file, and the copy takes on the source's mode 0640.
  const std::string content(2 * 1024 * 1024 + 3, 'p');
  spit(at("A-101.pdf"), content);
  stdfs::permissions(at("A-101.pdf"), stdfs::perms(0640));
  spit(at("B.pdf"), "old");
  ASSERT_TRUE(copy("A-101.pdf", "B.pdf").ok);
  EXPECT_EQ(slurp(at("B.pdf")), content);
  EXPECT_EQ(stdfs::status(at("B.pdf")).permissions(), stdfs::perms(0640));
  // The copy goes through a temporary file that is then renamed, so source and target being one
  // file still leaves the content whole.
  ASSERT_TRUE(copy("A-101.pdf", "A-101.pdf").ok);
  EXPECT_EQ(slurp(at("A-101.pdf")), content) << "a copy onto itself must not truncate the file";
  // Failures name both paths. The listing afterwards shows that neither failure left C.pdf or a
  // temporary file.
  EXPECT_EQ(copy("missing.pdf", "C.pdf").error(),
            fs::copyFailure(at("missing.pdf").string(), at("C.pdf").string(), "No such file or directory (os error 2)"));
  EXPECT_EQ(copy("A-101.pdf", "no/such/C.pdf").error(),
            fs::copyFailure(at("A-101.pdf").string(), at("no/such/C.pdf").string(),
                            "No such file or directory (os error 2)"));
  EXPECT_EQ(listing(temp_.path()), (std::vector<std::string>{"A-101.pdf", "B.pdf"}));
}

TEST_F(FsPluginTest, ReadDir) {
  stdfs::create_directory(at("list"));
  spit(at("list/b.pdf"), "x");
  stdfs::create_directory(at("list/a folder"));
  stdfs::create_symlink(at("list/b.pdf"), at("list/c-link"));
  // Entries come sorted by name. The link reports isSymlink and is not followed to the file it
  // names.
  EXPECT_EQ(call("read_dir", Json{{"path", at("list").string()}}).json(), Json::parse(R"([
    {"name":"a folder","isFile":false,"isDirectory":true,"isSymlink":false},
    {"name":"b.pdf","isFile":true,"isDirectory":false,"isSymlink":false},
    {"name":"c-link","isFile":false,"isDirectory":false,"isSymlink":true}])"));
  EXPECT_EQ(call("read_dir", Json{{"path", at("missing").string()}}).error(),
            std::string(fs::kReadDirFailed) + at("missing").string() + ": No such file or directory (os error 2)");
}

// Ten names are planted. Three fit the two forms with lowercase hex: the first three. Uppercase
// hex, a short id, an extra suffix, a name without the ambrel mark and plain files all stay. With
// the live writer's own temporary file that makes 11 entries: 3 removed, 8 left.
TEST(TemporaryFiles, OursLeftByACrashAreRemovedOthersAndLiveOnesStay) {
  TempFolder dir;
  const stdfs::path folder = dir.path();
  // Ours: ".ambrel-" + 12 hex digits + ".tmp", and the longer names of older versions.
  for (const char* name : {".ambrel-0123456789ab.tmp", ".A-101.pdf.0123456789ab.ambrel.tmp", ".x.deadbeef0000.ambrel.tmp",
                           "keep.tmp", ".ambrel-0123456789AB.tmp", ".ambrel-0123.tmp", ".ambrel-0123456789ab.tmp.pdf",
                           ".A-101.pdf.0123456789ab.tmp", ".A.pdf.0123456789AB.ambrel.tmp", "A-101.pdf"})
    spit(folder / name, "x");
  // live's temporary file belongs to a writer that still exists, so the sweep of stale files
  // leaves it. Only removeLiveTemporaryFiles, run at exit, takes it.
  fs::AtomicFileWriter live((folder / "B.pdf").string());
  EXPECT_EQ(fs::removeStaleTemporaryFiles(folder.string()), 3);
  auto left = listing(folder);
  EXPECT_EQ(left.size(), 8u);
  EXPECT_NE(std::find(left.begin(), left.end(), stdfs::path(live.temporaryPath()).filename().string()), left.end());

  // At the exit, the open writer's file goes too.
  fs::removeLiveTemporaryFiles();
  EXPECT_FALSE(stdfs::exists(live.temporaryPath()));
}

}  // namespace
}  // namespace ambrel::plugins
