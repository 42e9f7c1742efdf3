/*
 * Checks the os plugin against the live system. Command answers are compared with uname and
 * gethostname, and locale lookup with environment variables the tests set. The parsers are run on
 * sample inputs, and the page script in a DOM under node.
 */
#include "plugins/os/os_plugin.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "testing/reply.h"
#include "testing/test_app.h"
#include "plugins/shell/tests/page_harness.h"

namespace ambrel::plugins {
namespace {

using testing::Capture;
using testing::TestApp;

// Finds a command by name and calls its handler directly. The outcome is read right after the
// call, so a command must have answered by the time its handler returns.
Json run(const Plugin& plugin, const std::string& command) {
  for (const auto& c : plugin.commands) {
    if (c.name != command) continue;
    Capture capture;
    c.handler(Request{"plugin:os|" + command, Json::object(), capture.resolver()});
    const auto outcome = capture.now();
    EXPECT_TRUE(outcome && outcome->ok) << command;
    return outcome ? outcome->json() : Json();
  }
  ADD_FAILURE() << "no command " << command;
  return {};
}

TEST(OsPlugin, AnswersEveryGrantedCommandWithThisSystemsFacts) {
  TestApp app;
  const Plugin plugin = makeOsPlugin(app);
  EXPECT_EQ(plugin.name, "os");
  struct utsname uts {};
  ASSERT_EQ(::uname(&uts), 0);
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);

  EXPECT_EQ(run(plugin, "platform"), "linux");
  EXPECT_EQ(run(plugin, "family"), "unix");
  EXPECT_EQ(run(plugin, "os_type"), "linux");
  EXPECT_EQ(run(plugin, "arch"), uts.machine);
  EXPECT_EQ(run(plugin, "exe_extension"), "");
  EXPECT_EQ(run(plugin, "hostname"), host);
  EXPECT_EQ(run(plugin, "version"), currentOsInfo().version);
  EXPECT_FALSE(currentOsInfo().version.empty());
  // Six fixed facts plus locale and hostname.
  EXPECT_EQ(plugin.commands.size(), 8u);
}

TEST(OsPlugin, LocaleFollowsTheEnvironmentInItsOrder) {
  TestApp app;
  const Plugin plugin = makeOsPlugin(app);
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "de_AT.UTF-8", 1);
  ::setenv("LANG", "en_US.UTF-8", 1);
  // LC_ALL is set but empty, so it is skipped and LC_MESSAGES wins over LANG.
  EXPECT_EQ(run(plugin, "locale"), "de-AT");
  ::setenv("LC_ALL", "C", 1);
  // A non-empty LC_ALL decides even though "C" has no tag, so LANG is not consulted.
  EXPECT_TRUE(run(plugin, "locale").is_null());
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  // With both unset, LANG is the only candidate left.
  EXPECT_EQ(run(plugin, "locale"), "en-US");
}

TEST(OsInfo, ParsesLocaleNamesAndOsRelease) {
  // The cases cover each separator, a bare language, and names that reduce to "C" or to nothing.
  const std::map<std::string, std::optional<std::string>> locales = {
      {"en_US.UTF-8", "en-US"}, {"de_DE@euro", "de-DE"}, {"fr", "fr"},        {"C", std::nullopt},
      {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt}, {"", std::nullopt}, {"sr_RS.UTF-8@latin", "sr-RS"},
  };
  for (const auto& [name, tag] : locales) EXPECT_EQ(localeTag(name), tag) << name;

  EXPECT_EQ(osReleaseVersion("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n"), "12");
  EXPECT_EQ(osReleaseVersion("VERSION_ID=24.04\n"), "24.04");
  EXPECT_EQ(osReleaseVersion("VERSION_ID='3.19'"), "3.19");
  EXPECT_EQ(osReleaseVersion("ID=arch\nBUILD_ID=rolling\n"), std::nullopt);
  EXPECT_EQ(osReleaseVersion("VERSION_ID=\"\"\n"), std::nullopt);
}

TEST(OsPageScript, DefinesAFrozenGlobalWithTheFacts) {
  if (!testing::pageHarnessAvailable()) GTEST_SKIP() << "node with jsdom is not installed";
  OsInfo info = currentOsInfo();
  info.version = "12 \"</script>\u2028";  // survives as data
  const auto result = testing::runPageScript(osPageScript(info), "<!doctype html><body></body>");
  ASSERT_TRUE(result.is_object()) << result;
  // The harness output is read as globals keyed by name, each with a frozen flag and its value.
  const auto& os = result["globals"]["__AMBREL_OS__"];
  EXPECT_EQ(os["frozen"], true);
  EXPECT_EQ(os["value"], (Json{{"eol", "\n"},
                               {"os_type", "linux"},
                               {"platform", "linux"},
                               {"family", "unix"},
                               {"version", info.version},
                               {"arch", info.arch},
                               {"exe_extension", ""}}));
  TestApp app;
  // The plugin's page script must match one built from a fresh currentOsInfo.
  EXPECT_EQ(makeOsPlugin(app).pageScript, osPageScript(currentOsInfo()));
}

}  // namespace
}  // namespace ambrel::plugins
