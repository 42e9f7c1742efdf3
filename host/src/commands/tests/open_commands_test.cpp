/*
 * Tests open_path_external and reveal_in_file_manager. Launches are observed through the shared
 * LaunchRecorder, and reveal's D-Bus request through a FileManagerService on a private bus.
 * open_path_external must answer before invokeHandler returns and must hand only real PDF files,
 * or granted folders, to the system. reveal answers later from the GLib main loop, so callReveal
 * and the last test pump the default context until the answer arrives. Either the file manager
 * receives a ShowItems request or, when none answers, the containing folder is launched.
 */
#include "commands/open_commands.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>

#include "commands/invoke_handler.h"
#include "testing/launch_recorder.h"
#include "testing/reply.h"
#include "testing/test_app.h"
#include "testing/temp_folder.h"
#include "commands/tests/file_manager_service.h"
#include "platform/open_path.h"

namespace ambrel::commands {
namespace {

using testing::Capture;
using testing::LaunchRecorder;
using testing::Reply;
using testing::TempFolder;
using testing::TestApp;

// With the test app's scope (the app's folders are everything), or `scope`.
Reply callInline(const std::string& name, const std::string& path, FileScope* scope = nullptr) {
  // A fresh app is used for each call. Replacing its scope lets a test narrow or widen what may be
  // opened.
  TestApp app;
  if (scope) app.scope = scope;
  Capture capture;
  EXPECT_TRUE(invokeHandler(Request{name, Json::object({{"path", path}}), capture.resolver()}, app));
  // now() rather than wait(), so a handler that answers only later counts as a failure here.
  auto outcome = capture.now();
  EXPECT_TRUE(outcome.has_value()) << name << " did not answer before returning";
  return outcome.value_or(Reply{});
}

// reveal answers from the main loop, once the file manager (or the fallback) took the request.
Reply callReveal(const std::string& path) {
  TestApp app;
  Capture capture;
  EXPECT_TRUE(invokeHandler(Request{"reveal_in_file_manager", Json::object({{"path", path}}), capture.resolver()}, app));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!capture.now() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  auto outcome = capture.now();
  EXPECT_TRUE(outcome.has_value()) << "reveal was never answered";
  return outcome.value_or(Reply{});
}

class OpenCommands : public ::testing::Test {
 protected:
  // The recorder is a single shared instance, so launches from earlier tests are cleared before
  // each test.
  void SetUp() override { recorder().clear(); }
  static const LaunchRecorder& recorder() { return *LaunchRecorder::instance; }
};

TEST_F(OpenCommands, OpensExactlyTheNamedFileWithItsDefaultApplication) {
  TempFolder dir;
  // The last name contains quotes, $( ) and backticks. If a shell ever interpreted it, a file
  // named "pwned" would appear in the working directory or in dir, which the checks below rule
  // out.
  const std::vector<std::string> names = {"A-101 & B.pdf", "x^y.pdf", "100% final.pdf", "a|b.pdf",
                                          "quote ' \" $(touch pwned) `x`.pdf"};
  std::vector<std::string> expected;
  for (const auto& name : names) {
    const auto file = dir.write(name, "%PDF-1.7");
    expected.push_back(file.string());
    const auto outcome = callInline("open_path_external", file.string());
    ASSERT_TRUE(outcome.ok) << outcome.text();
    EXPECT_TRUE(outcome.json().is_null());
  }
  // Waits until as many launches have been recorded as files were opened. Both lists are sorted
  // because the order of launches is not fixed.
  auto launched = recorder().waitFor(names.size());
  std::sort(launched.begin(), launched.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(launched, expected);
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

TEST_F(OpenCommands, OpensAGrantedFolderWithTheFileManagerApplication) {
  TempFolder dir;
  FileScope picked;
  picked.grantFolder(dir.path().string());
  // A folder granted with grantFolder is accepted and launched as the folder's own path.
  ASSERT_TRUE(callInline("open_path_external", dir.path().string(), &picked).ok);
  EXPECT_EQ(recorder().waitFor(1), std::vector<std::string>{dir.path().string()});
}

TEST_F(OpenCommands, HandsOnlyRegularPdfFilesToTheDefaultApplication) {
  TempFolder dir;
  const auto pdf = dir.write("A-101.pdf", "%PDF");
  std::filesystem::create_symlink(pdf, dir.path() / "alias.pdf");
  const auto launcher = dir.write("evil.desktop", "[Desktop Entry]\nExec=sh -c 'touch pwned'\n");
  std::filesystem::create_symlink(launcher, dir.path() / "launcher.pdf");
  const auto script = dir.write("run.sh", "#!/bin/sh\ntouch pwned\n");
  std::filesystem::permissions(script, std::filesystem::perms(0755));
  std::filesystem::create_directories(dir.path() / "folder.pdf");
  // Everything here lies in the app's own folders, where the page may write anything.
  for (const auto& refused : {launcher, script, dir.path() / "launcher.pdf", dir.path() / "folder.pdf", dir.path()}) {
    EXPECT_EQ(callInline("open_path_external", refused.string()).text(), kPathNotAllowed) << refused;
  }
  // The symlink resolves to a regular PDF, so it is accepted.
  ASSERT_TRUE(callInline("open_path_external", (dir.path() / "alias.pdf").string()).ok);
  // The checked file's real path is what is handed over.
  EXPECT_EQ(recorder().waitFor(1), std::vector<std::string>{pdf.string()});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

TEST_F(OpenCommands, ReportsWhatTheSystemRefused) {
  TempFolder dir;
  const auto missing = (dir.path() / "missing.pdf").string();
  // The system's error text is prefixed with "open failed: ". The NUL byte is rejected with the
  // command's own text.
  EXPECT_EQ(callInline("open_path_external", missing).text(), "open failed: No such file or directory (os error 2)");
  const auto nul = dir.write("a.pdf", "x").string() + std::string(1, '\0');
  EXPECT_EQ(callInline("open_path_external", nul).text(), "open failed: file name contained an unexpected NUL byte");

  // Nothing but a PDF reaches the system at all.
  const auto image = dir.write("photo.png", "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(callInline("open_path_external", image.string()).text(), kPathNotAllowed);
  // None of the refused or failed calls in this test reached the launcher.
  EXPECT_TRUE(recorder().read().empty());
}

TEST_F(OpenCommands, RevealWithoutAFileManagerOpensTheContainingFolder) {
  TempFolder dir;
  const auto file = dir.write("A-101 & ^ % |.pdf", "%PDF");
  // With no fake file manager on the bus, reveal still answers null and falls back to launching
  // the containing folder.
  const auto outcome = callReveal(file.string());
  ASSERT_TRUE(outcome.ok) << outcome.text();
  EXPECT_TRUE(outcome.json().is_null());
  EXPECT_EQ(recorder().waitFor(1), std::vector<std::string>{dir.path().string()});
}

TEST_F(OpenCommands, RevealOfAMissingPathStillAnswersNull) {
  TempFolder dir;
  const auto missing = (dir.path() / "gone" / "deeper" / "x.pdf").string();
  const auto outcome = callReveal(missing);
  ASSERT_TRUE(outcome.ok) << outcome.text();
  EXPECT_TRUE(outcome.json().is_null());
  // Neither "gone" nor "deeper" exists, so the folder launched is dir, the nearest folder above
  // the path that does exist.
  EXPECT_EQ(recorder().waitFor(1), std::vector<std::string>{dir.path().string()});
}

TEST_F(OpenCommands, RevealAsksTheFileManagerToShowExactlyTheItem) {
  TempFolder dir;
  testing::FileManagerService fileManager(dir.path());
  if (!fileManager.running()) GTEST_SKIP() << "dbus-daemon is not available";
  // The current bus address is saved so it can be restored once the reveals are done.
  const std::string previous = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", fileManager.address().c_str(), 1);

  const auto file = dir.write("A-101 & ^ % | #1.pdf", "%PDF");
  const auto missing = dir.path() / "not there.pdf";
  // Both reveals run while the variable points at the private bus. A missing file is still sent to
  // the file manager rather than refused.
  EXPECT_TRUE(callReveal(file.string()).ok);
  EXPECT_TRUE(callReveal(missing.string()).ok);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);

  // Each reveal yields one ShowItems request holding a single URI, in the order the reveals were
  // made.
  const std::vector<std::vector<std::string>> expected = {{platform::fileUriForPath(file.string())},
                                                          {platform::fileUriForPath(missing.string())}};
  EXPECT_EQ(fileManager.requests(), expected);
  EXPECT_TRUE(expected[0][0].starts_with("file:///")) << expected[0][0];
  // The "%" in the file name must be sent escaped as "%25" in the URI.
  EXPECT_NE(expected[0][0].find("%25"), std::string::npos) << "the percent sign is escaped in the URI";
  // The file manager answered both requests, so the fallback launched nothing.
  EXPECT_TRUE(recorder().read().empty()) << "no fallback launch when the file manager answered";
}

TEST_F(OpenCommands, RevealDoesNotWaitForAFileManagerThatNeverAnswers) {
  TempFolder dir;
  testing::FileManagerService fileManager(dir.path(), /*answer=*/false);
  if (!fileManager.running()) GTEST_SKIP() << "dbus-daemon is not available";
  const std::string previous = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", fileManager.address().c_str(), 1);
  const auto file = dir.write("A-101.pdf", "%PDF");

  TestApp app;
  Capture reveal, open;
  // This file manager keeps the ShowItems call without replying, so reveal stays pending.
  ASSERT_TRUE(invokeHandler(Request{"reveal_in_file_manager", Json::object({{"path", file.string()}}), reveal.resolver()}, app));
  // Another command is answered while the file manager keeps silent.
  ASSERT_TRUE(invokeHandler(Request{"open_path_external", Json::object({{"path", file.string()}}), open.resolver()}, app));
  // open_path_external answers inline even while the reveal is still waiting on the bus.
  EXPECT_TRUE(open.now().has_value());
  EXPECT_FALSE(reveal.now().has_value());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!reveal.now() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
  ASSERT_TRUE(reveal.now().has_value());
  EXPECT_TRUE(reveal.now()->ok) << "the fallback opened the folder";
  auto launched = recorder().waitFor(2);
  std::sort(launched.begin(), launched.end());
  // Two launches are expected: the containing folder from reveal's fallback and the file itself
  // from open_path_external.
  EXPECT_EQ(launched, (std::vector<std::string>{dir.path().string(), file.string()}));
}

}  // namespace
}  // namespace ambrel::commands
