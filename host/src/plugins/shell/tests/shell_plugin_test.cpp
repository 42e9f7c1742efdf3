/*
 * Tests the shell plugin's single "open" command, the OpenScope check behind it and the script it
 * injects into pages. The OpenScope test runs a table of targets against a scope built from a
 * maker domain. The ShellOpen tests call the command handler directly, then check the reply text
 * and, through LaunchRecorder, which targets were actually launched. The page-script test runs
 * shellPageScript in a node and jsdom harness and records, for each clicked element, whether the
 * default action was prevented and what was handed to open.
 */
#include "plugins/shell/shell_plugin.h"

#include <gtest/gtest.h>

#include "testing/launch_recorder.h"
#include "testing/reply.h"
#include "testing/test_app.h"
#include "testing/temp_folder.h"
#include "framework/host_config.h"
#include "plugins/shell/open_scope.h"
#include "plugins/shell/tests/page_harness.h"

namespace ambrel::plugins {
namespace {

using testing::Capture;
using testing::LaunchRecorder;
using testing::Reply;
using testing::TempFolder;
using testing::TestApp;

// By this table, the only targets accepted are absolute paths other than "/" with no newline, and
// lowercase https URLs whose host is the maker domain or one plain label before it. A port, user
// info, a query directly after the host, uppercase, a leading space, other schemes or a look-alike
// host all refuse.
TEST(OpenScope, AcceptsOnlyWholeTargetsOfTheTwoForms) {
  struct Case {
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"/a", true},
      {"/home/user/Output Folder", true},
      {"/tmp/A-101 & ^ % |.pdf", true},
      {"/", false},
      {"", false},
      {"relative/path", false},
      {"~/x", false},
      {"/tmp/a\nb", false},
      {"https://fendrowlabs.com", true},
      {"https://fendrowlabs.com/", true},
      {"https://fendrowlabs.com/ambrel/help?x=1#top", true},
      {"https://www.fendrowlabs.com/releases", true},
      {"https://docs-2.fendrowlabs.com", true},
      {"https://fendrowlabs.com.evil.org", false},
      {"https://evilfendrowlabs.com", false},
      {"https://a.b.fendrowlabs.com", false},
      {"https://fendrowlabsxcom", false},
      {"https://fendrowlabs.company", false},
      {"https://fendrowlabs.com:8443/", false},
      {"https://fendrowlabs.com?x", false},
      {"https://user@fendrowlabs.com", false},
      {"https://WWW.fendrowlabs.com", false},
      {"https://w_w.fendrowlabs.com", false},
      {"https://.fendrowlabs.com", false},
      {"https://fendrowlabs.com/\nx", false},
      {"http://fendrowlabs.com", false},
      {"HTTPS://fendrowlabs.com", false},
      {" https://fendrowlabs.com", false},
      {"mailto:info@fendrowlabs.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
  };
  // The scope is built from the bare domain, and every case is checked against that one instance.
  const OpenScope scope("fendrowlabs.com");
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.target), c.allowed) << c.target;
  // With an empty domain, "x." must not count as a label followed by an empty domain.
  EXPECT_FALSE(OpenScope("").allows("https://x.")) << "an empty maker domain admits no web page";
}

// Each test gets a fresh TestApp whose maker domain is set before makeShellPlugin builds the
// plugin. The recorder is cleared so launches from earlier tests are not counted.
class ShellOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.config_.makerDomain = "fendrowlabs.com";
    plugin_ = makeShellPlugin(app_);
    LaunchRecorder::instance->clear();
  }
  // Sends a "plugin:shell|open" request to the plugin's only command and returns the reply
  // captured at once. If nothing was captured, a default Reply is returned.
  Reply open(const Json& args) {
    Capture capture;
    EXPECT_EQ(plugin_.commands.size(), 1u);
    plugin_.commands.at(0).handler(Request{"plugin:shell|open", args, capture.resolver()});
    return capture.now().value_or(Reply{});
  }
  TestApp app_;
  Plugin plugin_;
};

// Out-of-scope targets get the refusal text for that target, and a non-string or missing path
// fails. None of these may launch anything.
TEST_F(ShellOpen, OpensAcceptedTargetsAndRefusesTheRestWithoutLaunching) {
  TempFolder dir;
  EXPECT_EQ(plugin_.name, "shell");
  EXPECT_EQ(plugin_.commands.at(0).name, "open");

  EXPECT_EQ(open({{"path", "https://evilfendrowlabs.com"}}).text(),
            shellScopeRefusal("https://evilfendrowlabs.com"));
  EXPECT_EQ(open({{"path", "/"}}).text(), shellScopeRefusal("/"));
  EXPECT_FALSE(open({{"path", 3}}).ok);
  EXPECT_FALSE(open(Json::object()).ok);
  EXPECT_TRUE(LaunchRecorder::instance->read().empty());

  const auto file = dir.write("A & B.pdf", "%PDF");
  const auto launcher = dir.write("evil.desktop", "[Desktop Entry]\n");
  // Once the app has a file scope that grants only the picked file, local paths also go through
  // it. A launcher file beside the picked file and the folder's parent are refused with
  // kPathNotAllowed.
  FileScope picked;
  picked.grantPicked(file.string());
  app_.scope = &picked;
  for (const auto& refused : {launcher, dir.path().parent_path()})
    EXPECT_EQ(open({{"path", refused.string()}}).text(), kPathNotAllowed) << refused;
  EXPECT_TRUE(LaunchRecorder::instance->read().empty());
  const std::string link = "https://www.fendrowlabs.com/ambrel?a=1&b=%20";
  // The picked file's folder, the file itself and an in-scope link with a query each resolve with
  // null.
  for (const std::string target : {dir.path().string(), file.string(), link}) {
    const auto outcome = open({{"path", target}});
    ASSERT_TRUE(outcome.ok) << target << ": " << outcome.text();
    EXPECT_TRUE(outcome.json().is_null());
  }
  // Launches can arrive later and in any order, so the test waits for three and compares sorted
  // lists.
  auto launched = LaunchRecorder::instance->waitFor(3);
  std::sort(launched.begin(), launched.end());
  std::vector<std::string> expected{dir.path().string(), file.string(), link};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(launched, expected);
}

// A target that cannot be launched rejects with "failed to open: " followed by the OS error text.
TEST_F(ShellOpen, ReportsAFailedLaunch) {
  const auto outcome = open({{"path", "/nonexistent-folder/x.pdf"}});
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text(), "failed to open: No such file or directory (os error 2)");
}

TEST(ShellPageScript, HandsBlankTargetLinksToOpenAndLeavesOthersAlone) {
  // The harness needs node with jsdom and is skipped without it.
  if (!testing::pageHarnessAvailable()) GTEST_SKIP() << "node with jsdom is not installed";
  const std::string html = R"html(<!doctype html><html><body>
    <a id="web" data-click target="_blank" href="https://www.fendrowlabs.com/notes">notes</a>
    <a id="nested" target="_blank" href="https://evil.example/x"><span><b id="inner" data-click>deep</b></span></a>
    <a id="mail" data-click target="_blank" href="mailto:help@fendrowlabs.com">mail</a>
    <a id="tel" data-click target="_blank" href="tel:+15551234">call</a>
    <a id="plain" data-click href="https://fendrowlabs.com/">same window</a>
    <a id="self" data-click target="_self" href="https://fendrowlabs.com/">self</a>
    <a id="empty" data-click target="_blank" href="">empty</a>
    <a id="nohref" data-click target="_blank">no href</a>
    <a id="js" data-click target="_blank" href="javascript:void(0)">js</a>
    <a id="file" data-click target="_blank" href="file:///etc/passwd">file</a>
    <div id="outer-blank"><a id="outer" target="_blank" href="https://fendrowlabs.com/a"><a id="inner-plain" data-click href="https://fendrowlabs.com/b">b</a></a></div>
    <p id="text" data-click>not a link</p>
  </body></html>)html";
  const auto result = testing::runPageScript(shellPageScript(), html);
  ASSERT_TRUE(result.is_object()) << result;
  struct Case {
    const char* id;
    bool prevented;
    std::vector<std::string> opened;
  };
  // Only clicks under a blank-target anchor whose href is web, mailto or tel are prevented and
  // handed over. The nearest enclosing anchor decides, so a click on nested markup inside a link
  // hands over that link's href, even one the scope will later refuse.
  const Case cases[] = {
      {"web", true, {"https://www.fendrowlabs.com/notes"}},
      {"inner", true, {"https://evil.example/x"}},  // handed over; the scope refuses it
      {"mail", true, {"mailto:help@fendrowlabs.com"}},
      {"tel", true, {"tel:+15551234"}},
      {"plain", false, {}},
      {"self", false, {}},
      {"empty", false, {}},
      {"nohref", false, {}},
      {"js", false, {}},
      {"file", false, {}},
      {"inner-plain", false, {}},  // the first `a` going up decides
      {"text", false, {}},
  };
  const auto& clicks = result["clicks"];
  // There is one click record per data-click element, in document order, so the cases line up by
  // index.
  ASSERT_EQ(clicks.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(clicks[i]["id"], cases[i].id);
    EXPECT_EQ(clicks[i]["prevented"], cases[i].prevented) << cases[i].id;
    EXPECT_EQ(clicks[i]["opened"].get<std::vector<std::string>>(), cases[i].opened) << cases[i].id;
  }
  // Every native call the script makes goes to the shell open command.
  for (const auto& cmd : result["calls"]) EXPECT_EQ(cmd, "plugin:shell|open");

  TestApp app;
  // The plugin injects exactly the script tested above.
  EXPECT_EQ(makeShellPlugin(app).pageScript, shellPageScript());
}

}  // namespace
}  // namespace ambrel::plugins
