/*
 * Tests the path-taking commands through invokeHandler, the same entry point the bridge uses. The
 * tests cover argument decoding and its exact error texts, which names are handled at all,
 * read_local_file and file_size on regular files, links, special files and system errors, and the
 * refusal of paths outside a FileScope. Each call() builds a fresh TestApp and Capture, then waits
 * until the command answers.
 */
#include "commands/local_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "commands/invoke_handler.h"
#include "framework/whole_file.h"
#include "testing/reply.h"
#include "testing/test_app.h"
#include "testing/temp_folder.h"

namespace ambrel::commands {
namespace {

using testing::Capture;
using testing::Reply;
using testing::TempFolder;
using testing::TestApp;

// Every call gets its own TestApp. A request left unanswered is recorded as a failure and turned
// into an empty Reply, so the caller's checks still run.
Reply call(const std::string& name, Payload payload) {
  TestApp app;
  Capture capture;
  const bool handled = invokeHandler(Request{name, std::move(payload), capture.resolver()}, app);
  EXPECT_TRUE(handled) << name;
  auto outcome = capture.wait();
  EXPECT_TRUE(outcome.has_value()) << name << " was never answered";
  return outcome.value_or(Reply{});
}

// Expects a successful reply whose answer holds the Bytes alternative. Anything else fails the
// test and yields empty bytes.
Bytes bytesOf(const Reply& outcome) {
  EXPECT_TRUE(outcome.ok);
  const Bytes* bytes = std::get_if<Bytes>(&outcome.answer);
  EXPECT_NE(bytes, nullptr) << "answer is not bytes";
  return bytes ? *bytes : Bytes{};
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// upload_file decodes its own arguments (path, url, contentType) by the same rules.
const char* const kPathCommands[] = {"read_local_file", "file_size", "open_path_external", "reveal_in_file_manager"};

TEST(ArgumentDecoding, RejectsMissingAndNonStringValuesWithTheBridgesTexts) {
  struct Case {
    Json value;
    std::string found;  // the decoder's description of the value
  };
  // Each value is paired with the decoder's description of it. For example, 5 under "file_size"
  // gives "invalid args `path` for command `file_size`: invalid type: integer `5`, expected a
  // string".
  const Case cases[] = {
      {nullptr, "null"},
      {5, "integer `5`"},
      {-3, "integer `-3`"},
      {2.5, "floating point `2.5`"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {Json::array({"a"}), "sequence"},
      {Json::object({{"p", "a"}}), "map"},
  };
  for (const char* name : kPathCommands) {
    const std::string prefix = std::string("invalid args `path` for command `") + name + "`: ";
    // An empty object lacks "path" entirely, and the error says so instead of describing a value.
    EXPECT_EQ(call(name, Json::object()).text(),
              prefix + "command " + name + " missing required key path");
    EXPECT_EQ(call(name, Json::object({{"Path", "/tmp"}})).text(),
              prefix + "command " + name + " missing required key path")
        << "keys are case-sensitive";
    // A raw byte payload has no keys at all, so decoding fails before any key is looked up.
    EXPECT_EQ(call(name, Bytes{1, 2, 3}).text(),
              prefix + "command " + name + " expected a value for key path but the IPC call used a bytes payload");
    for (const auto& c : cases) {
      const auto outcome = call(name, Json::object({{"path", c.value}}));
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.text(), prefix + "invalid type: " + c.found + ", expected a string") << name;
    }
  }
}

TEST(ArgumentDecoding, IgnoresUnknownKeys) {
  TempFolder dir;
  const auto file = dir.write("a.pdf", "%PDF");
  // The extra keys, including a null "url", have no effect. The answer is 4, the length of "%PDF".
  const auto outcome = call("file_size", Json::object({{"path", file.string()}, {"extra", 1}, {"url", nullptr}}));
  ASSERT_TRUE(outcome.ok) << outcome.text();
  EXPECT_EQ(outcome.json(), 4);

  // upload_file is one of the five: handled and answered, whatever it answers.
  EXPECT_FALSE(call("upload_file", Json::object()).ok);
}

TEST(ArgumentDecoding, LeavesUnknownNamesUnanswered) {
  TestApp app;
  // Names differing from a real command by case, a suffix, a truncation or nothing at all are not
  // handled, and none is answered.
  for (const char* name : {"Read_local_file", "read_local_filex", "FILE_SIZE", "file_sizes", "open_path", ""}) {
    Capture capture;
    const Resolver held = capture.resolver();  // the last copy going unanswered would answer
    EXPECT_FALSE(invokeHandler(Request{name, Json::object(), held}, app)) << name;
    // now() looks at the capture without waiting, so this checks that nothing was answered by the
    // time invokeHandler returned.
    EXPECT_FALSE(capture.now().has_value()) << name;
  }
}

TEST(ReadLocalFile, AnswersTheBytesOfFilesAndLinksAndTheSystemsErrorOtherwise) {
  TempFolder dir;
  std::string pdf = "%PDF-1.7\n";
  // Appends every byte value from 0 to 255 after the header, so the whole range must come back
  // unchanged.
  for (int i = 0; i < 256; ++i) pdf.push_back(static_cast<char>(i));
  // The name carries shell metacharacters and spaces. The answer must match the content exactly,
  // so the name is used as the file's name and nothing more.
  const auto file = dir.write("A-101 & ^ % | x.pdf", pdf);
  const auto empty = dir.write("empty.pdf", "");
  const auto link = dir.path() / "link.pdf";
  std::filesystem::create_symlink(file, link);
  // A FIFO named like a PDF: refused at once, not read for ever.
  const auto fifo = dir.path() / "pipe.pdf";
  // A FIFO with no writer would block an ordinary open-and-read, which is why it must be refused
  // before reading.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(bytesOf(call("read_local_file", Json::object({{"path", file.string()}}))), bytesOf(pdf));
  // Reading through the symlink must return the target's contents.
  const Bytes head = bytesOf(call("read_local_file", Json::object({{"path", link.string()}})));
  ASSERT_GE(head.size(), 4u);
  EXPECT_EQ(Bytes(head.begin(), head.begin() + 4), (Bytes{37, 80, 68, 70}));
  EXPECT_EQ(head, bytesOf(pdf));
  EXPECT_TRUE(bytesOf(call("read_local_file", Json::object({{"path", empty.string()}}))).empty());

  struct Case {
    std::string path;
    std::string error;
  };
  // Each failure maps to "Failed to read file: " plus the system's text and errno. The empty path
  // gives ENOENT (2). The NUL byte and the two special files are refused with the command's own
  // texts.
  const Case failures[] = {
      {(dir.path() / "missing.pdf").string(), "Failed to read file: No such file or directory (os error 2)"},
      {(dir.path() / "no-folder" / "x.pdf").string(), "Failed to read file: No such file or directory (os error 2)"},
      {dir.path().string(), "Failed to read file: Is a directory (os error 21)"},
      {(file.string() + "/inner"), "Failed to read file: Not a directory (os error 20)"},
      {"", "Failed to read file: No such file or directory (os error 2)"},
      {file.string() + std::string(1, '\0') + "x", "Failed to read file: file name contained an unexpected NUL byte"},
      {fifo.string(), "Failed to read file: not a regular file"},
      {"/dev/zero", "Failed to read file: not a regular file"},
  };
  for (const auto& c : failures) {
    const auto outcome = call("read_local_file", Json::object({{"path", c.path}}));
    EXPECT_FALSE(outcome.ok) << c.path;
    EXPECT_EQ(outcome.text(), c.error) << c.path;
  }
}

TEST(ReadLocalFile, RefusesAnUnreadableFileWithPermissionDenied) {
  // root bypasses the permission bits, so the expected EACCES (13) could not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempFolder dir;
  const auto file = dir.write("locked.pdf", "x");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  EXPECT_EQ(call("read_local_file", Json::object({{"path", file.string()}})).text(),
            "Failed to read file: Permission denied (os error 13)");
}

TEST(ReadLocalFile, RefusesAFileAboveTheWholeReadLimitAtOnceAndStillAnswersItsSize) {
  TempFolder dir;
  const auto file = dir.write("large.pdf", "%PDF-1.7\n");
  // The file is one byte over the limit: 1073741824 + 1 = 1073741825. read_local_file refuses it
  // without reading, and file_size still reports that size.
  std::filesystem::resize_file(file, files::kWholeReadLimitBytes + 1);  // sparse: no disk is used
  EXPECT_EQ(call("read_local_file", Json::object({{"path", file.string()}})).text(),
            "Failed to read file: file too large to read whole (1073741825 bytes, more than 1073741824)");
  EXPECT_EQ(call("file_size", Json::object({{"path", file.string()}})).json(), files::kWholeReadLimitBytes + 1);
}

TEST(ReadLocalFile, ConcurrentReadsAreEachAnsweredWithTheirOwnFile) {
  TempFolder dir;
  // The first file is 3 MiB plus 17 bytes and the second is 5 bytes. Each capture must receive its
  // own file's contents, whichever finishes first.
  const std::string big(3 * 1024 * 1024 + 17, 'b');
  const auto a = dir.write("a.pdf", big);
  const auto b = dir.write("b.pdf", "small");
  TestApp app;
  Capture first, second;
  ASSERT_TRUE(invokeHandler(Request{"read_local_file", Json::object({{"path", a.string()}}), first.resolver()}, app));
  ASSERT_TRUE(invokeHandler(Request{"read_local_file", Json::object({{"path", b.string()}}), second.resolver()}, app));
  // The second request is awaited first. Both captures must end up answered, each with its own
  // file.
  const auto one = second.wait();
  const auto two = first.wait();
  ASSERT_TRUE(one && two);
  EXPECT_EQ(bytesOf(*one), bytesOf("small"));
  EXPECT_EQ(bytesOf(*two), bytesOf(big));
}

TEST(FileSize, AnswersTheLengthFollowingLinksAndTheSystemsErrorWithThePathAsSent) {
  TempFolder dir;
  const auto file = dir.write("A 101 & ^ % |.pdf", std::string(1234, 'x'));
  const auto empty = dir.write("empty.pdf", "");
  const auto link = dir.path() / "link.pdf";
  std::filesystem::create_symlink(file, link);
  const auto dangling = dir.path() / "dangling.pdf";
  std::filesystem::create_symlink(dir.path() / "gone.pdf", dangling);
  const auto fifo = dir.path() / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(call("file_size", Json::object({{"path", file.string()}})).json(), 1234);
  EXPECT_EQ(call("file_size", Json::object({{"path", link.string()}})).json(), 1234);
  EXPECT_EQ(call("file_size", Json::object({{"path", empty.string()}})).json(), 0);

  // The "/./" is kept in the expected text: the error echoes the path exactly as sent, without
  // normalising it.
  const std::string missing = dir.path().string() + "/./missing.pdf";
  const std::string noFolder = (dir.path() / "no-folder" / "x.pdf").string();
  struct Case {
    std::string path;
    std::string error;
  };
  // Failures read "Failed to stat <path>: " plus the reason. An empty path leaves nothing between
  // "stat" and the colon. A directory is reported as EISDIR (21), and a FIFO as not a regular
  // file.
  const Case failures[] = {
      {missing, "Failed to stat " + missing + ": No such file or directory (os error 2)"},
      {noFolder, "Failed to stat " + noFolder + ": No such file or directory (os error 2)"},
      {dangling.string(), "Failed to stat " + dangling.string() + ": No such file or directory (os error 2)"},
      {"", "Failed to stat : No such file or directory (os error 2)"},
      {dir.path().string(), "Failed to stat " + dir.path().string() + ": Is a directory (os error 21)"},
      {fifo.string(), "Failed to stat " + fifo.string() + ": not a regular file"},
  };
  for (const auto& c : failures) {
    const auto outcome = call("file_size", Json::object({{"path", c.path}}));
    EXPECT_FALSE(outcome.ok) << c.path;
    EXPECT_EQ(outcome.text(), c.error);
  }
  // The prefix joins "Failed to stat ", the path and ": ".
  EXPECT_EQ(statFailedPrefix("p"), "Failed to stat p: ");
}

TEST(FileCommands, RefuseEveryPathOutsideTheScope) {
  TempFolder dir;
  const auto inside = dir.write("in/A-101.pdf", "%PDF");
  const auto outside = dir.write("out/secret.pdf", "%PDF");
  TestApp app;
  // Only the one picked file is granted, so its sibling under "out" lies outside the scope.
  FileScope picked;
  picked.grantPicked(inside.string());
  app.scope = &picked;
  for (const char* name : kPathCommands) {
    Capture capture;
    ASSERT_TRUE(invokeHandler(Request{name, Json::object({{"path", outside.string()}}), capture.resolver()}, app));
    const auto outcome = capture.wait();
    ASSERT_TRUE(outcome) << name;
    // Each of the four commands is answered with kPathNotAllowed rather than touching the outside
    // file.
    EXPECT_EQ(outcome->error(), kPathNotAllowed) << name;
  }
  Capture allowed;
  ASSERT_TRUE(invokeHandler(Request{"file_size", Json::object({{"path", inside.string()}}), allowed.resolver()}, app));
  // The granted file is still served, with its 4-byte length.
  EXPECT_EQ(allowed.wait()->json(), 4);
}

}  // namespace
}  // namespace ambrel::commands
