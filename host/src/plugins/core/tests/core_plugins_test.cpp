/*
 * Tests the core plugins through a Router, the way the page reaches them: a request named
 * "plugin:<plugin>|<command>" with a JSON argument object is dispatched and its reply captured.
 * The fixture's TestApp and EventHub record what was emitted and which listeners exist, so tests
 * can inspect both after a command. One plain test checks the lexical path operations directly
 * against a table of cases.
 */
#include "plugins/core/core_plugins.h"

#include <gtest/gtest.h>

#include "testing/reply.h"
#include "testing/test_app.h"
#include "framework/host_config.h"
#include "framework/router.h"
#include "plugins/core/path_ops.h"
#include "plugins/core/resource_table.h"

namespace ambrel::plugins {
namespace {

using testing::Capture;
using testing::Reply;
using testing::TestApp;

class CorePlugins : public ::testing::Test {
 protected:
  // The router is built in the initializer list, before the body sets app_.dir.
  CorePlugins() : router_(app_, makeCorePlugins(app_, hub_)) { app_.dir = "/home/u/.config/com.fendrowlabs.ambrel"; }
  // capture.now() only sees a reply the handler gave before dispatch returned; a command that has
  // not answered fails the expectation and yields a default Reply.
  Reply send(const std::string& name, Json args = Json::object()) {
    Capture capture;
    router_.dispatch(Request{name, std::move(args), capture.resolver()});
    auto outcome = capture.now();
    EXPECT_TRUE(outcome.has_value()) << name;
    return outcome.value_or(Reply{});
  }
  // On an error reply the failure text is printed and a null Json is returned for the caller's
  // checks.
  Json ok(const std::string& name, Json args = Json::object()) {
    const auto outcome = send(name, std::move(args));
    EXPECT_TRUE(outcome.ok) << name << ": " << (outcome.ok ? "" : outcome.text());
    return outcome.ok ? outcome.json() : Json();
  }

  // Declaration order matters here: app_ and hub_ are constructed before router_, whose
  // constructor uses both.
  TestApp app_;
  EventHub hub_;
  Router router_;
};

TEST_F(CorePlugins, AppAnswersTheConfiguration) {
  EXPECT_EQ(ok("plugin:app|version"), app_.config().version);
  EXPECT_EQ(ok("plugin:app|version"), "0.6.1");
  EXPECT_EQ(ok("plugin:app|name"), "Ambrel");
  EXPECT_EQ(ok("plugin:app|identifier"), "com.fendrowlabs.ambrel");
  EXPECT_TRUE(ok("plugin:app|bundle_type").is_null());
  EXPECT_EQ(ok("plugin:app|framework_version"), kFrameworkVersion);
  EXPECT_EQ(ok("plugin:app|supports_multiple_windows"), false);
  // Commands the app plugin declines still answer, with a rejection text rather than no reply.
  EXPECT_EQ(send("plugin:app|register_listener").text(), "app.register_listener not supported");
  EXPECT_EQ(send("plugin:app|exit").text(), "app.exit not allowed");
}

TEST_F(CorePlugins, EventListenersAreRecordedAndEmitsReachTheApplication) {
  const Json first = ok("plugin:event|listen", {{"event", "ambrel://drag-drop"}});
  const Json second = ok("plugin:event|listen", {{"event", "ambrel://drag-drop"}});
  ASSERT_TRUE(first.is_number_unsigned());
  // Each listen on the same event yields a new id, and the hub keeps both listeners.
  EXPECT_NE(first, second);
  EXPECT_EQ(hub_.listeners("ambrel://drag-drop").size(), 2u);

  EXPECT_TRUE(ok("plugin:event|unlisten", {{"event", "ambrel://drag-drop"}, {"id", first}}).is_null());
  // Unlistening an id that is already gone still succeeds with null.
  EXPECT_TRUE(ok("plugin:event|unlisten", {{"event", "ambrel://drag-drop"}, {"id", first}}).is_null());
  EXPECT_EQ(hub_.listeners("ambrel://drag-drop"), std::vector<std::uint32_t>{second.get<std::uint32_t>()});

  ok("plugin:event|emit", {{"event", "saved"}, {"payload", {{"n", 1}}}});
  ok("plugin:event|emit_to", {{"target", "main"}, {"event", "other"}});
  ASSERT_EQ(app_.emitted.size(), 2u);
  EXPECT_EQ(app_.emitted[0], (std::pair<std::string, Json>{"saved", {{"n", 1}}}));
  // emit_to without a payload reaches the application with null as its payload.
  EXPECT_EQ(app_.emitted[1], (std::pair<std::string, Json>{"other", nullptr}));

  EXPECT_EQ(send("plugin:event|listen").text(),
            "invalid args `event` for command `listen`: command listen missing required key event");
  EXPECT_FALSE(send("plugin:event|listen", {{"event", ""}}).ok);
  // A negative or string id is rejected.
  EXPECT_FALSE(send("plugin:event|unlisten", {{"event", "x"}, {"id", -1}}).ok);
  EXPECT_FALSE(send("plugin:event|unlisten", {{"event", "x"}, {"id", "1"}}).ok);
  EXPECT_FALSE(send("plugin:event|emit", {{"event", 3}}).ok);
  // None of the rejected calls emitted anything; the count is still the two from above.
  EXPECT_EQ(app_.emitted.size(), 2u);
}

TEST(PathOps, LexicalOperations) {
  struct Case {
    std::string in;
    std::string normalized;
    std::string dir;
    std::optional<std::string> base;
    std::optional<std::string> ext;
  };
  // dirname works on the raw text ("/a//b/./c/.." keeps its dots), normalize cannot climb above
  // the root ("/../.." gives "/") but keeps leading ".." on relative paths, and extname needs a
  // dot that is neither first nor last in the last segment.
  const Case cases[] = {
      {"/a/b/c.pdf", "/a/b/c.pdf", "/a/b", "c.pdf", "pdf"},
      {"/a//b/./c/../d.tar.gz", "/a/b/d.tar.gz", "/a//b/./c/..", "d.tar.gz", "gz"},
      {"/a/b/", "/a/b", "/a", "b", std::nullopt},
      {"/", "/", "/", std::nullopt, std::nullopt},
      {"", ".", ".", std::nullopt, std::nullopt},
      {"a", "a", ".", "a", std::nullopt},
      {"../x/../../y", "../../y", "../x/../..", "y", std::nullopt},
      {"/../..", "/", "/..", "..", std::nullopt},
      {"/x/.profile", "/x/.profile", "/x", ".profile", std::nullopt},
      {"/x/name.", "/x/name.", "/x", "name.", std::nullopt},
      {"/x/A 101 & ^ % |.PDF", "/x/A 101 & ^ % |.PDF", "/x", "A 101 & ^ % |.PDF", "PDF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_ops::normalize(c.in), c.normalized) << c.in;
    EXPECT_EQ(path_ops::dirname(c.in), c.dir) << c.in;
    EXPECT_EQ(path_ops::basename(c.in), c.base) << c.in;
    EXPECT_EQ(path_ops::extname(c.in), c.ext) << c.in;
  }
  EXPECT_EQ(path_ops::basename("/a/c.pdf", ".pdf"), "c");
  // Stripping the extension would leave an empty name, so ".pdf" is kept whole.
  EXPECT_EQ(path_ops::basename("/a/.pdf", ".pdf"), ".pdf");
  // join skips empty parts and normalizes the result.
  EXPECT_EQ(path_ops::join({"/a", "b/", "../c", "", "d.pdf"}), "/a/c/d.pdf");
  // A later absolute part does not restart a join.
  EXPECT_EQ(path_ops::join({"a", "/b"}), "a/b");
  EXPECT_EQ(path_ops::join({}), ".");
  // resolve restarts at the last absolute part and only prefixes the cwd when no part is absolute.
  EXPECT_EQ(path_ops::resolve({"x", "/abs", "y/../z"}, "/cwd"), "/abs/z");
  EXPECT_EQ(path_ops::resolve({"x", "y"}, "/cwd"), "/cwd/x/y");
  EXPECT_EQ(path_ops::resolve({}, "/cwd"), "/cwd");
  EXPECT_TRUE(path_ops::isAbsolute("/x"));
  EXPECT_FALSE(path_ops::isAbsolute("x/y"));
  // The empty path is not absolute.
  EXPECT_FALSE(path_ops::isAbsolute(""));
}

TEST_F(CorePlugins, PathCommandsDecodeTheirArgumentsAndResolveFolders) {
  EXPECT_EQ(ok("plugin:path|basename", {{"path", "/a/b.pdf"}, {"ext", ".pdf"}}), "b");
  EXPECT_EQ(ok("plugin:path|dirname", {{"path", "/a/b.pdf"}}), "/a");
  EXPECT_EQ(ok("plugin:path|extname", {{"path", "/a/b.pdf"}}), "pdf");
  EXPECT_EQ(ok("plugin:path|normalize", {{"path", "/a/./b/.."}}), "/a");
  EXPECT_EQ(ok("plugin:path|join", {{"paths", {"/a", "b"}}}), "/a/b");
  EXPECT_EQ(ok("plugin:path|resolve", {{"paths", {"/a", "../b"}}}), "/b");
  EXPECT_EQ(ok("plugin:path|is_absolute", {{"path", "rel"}}), false);
  // A path with no extension or no basename is rejected with text naming the path, not resolved to
  // null.
  EXPECT_EQ(send("plugin:path|extname", {{"path", "/a/b"}}).text(), "Couldn't get the extension of /a/b");
  EXPECT_EQ(send("plugin:path|basename", {{"path", "/"}}).text(), "Couldn't get the basename of /");
  EXPECT_EQ(send("plugin:path|join", {{"paths", {"a", 1}}}).text(),
            "invalid args `paths` for command `join`: expected a list of strings");
  // A null path fails stringArg's type check, giving the shared prefix followed by
  // invalidTypeMessage's text.
  EXPECT_EQ(send("plugin:path|dirname", {{"path", nullptr}}).text(),
            "invalid args `path` for command `dirname`: invalid type: null, expected a string");

  // The app's own folders are the page's, never those of the databases or the host's state.
  const AppFolders folders = app_.folders();
  for (const char* directory : {"appConfig", "appData", "appLocalData"})
    EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", directory}}), folders.pageData.string()) << directory;
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "appData"}, {"path", "notes.txt"}}),
            folders.pageData.string() + "/notes.txt");
  // appLog is a logs folder inside pageData, appCache is pageCache, and an unknown name is
  // rejected.
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "appLog"}}), folders.pageData.string() + "/logs");
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "appCache"}}), folders.pageCache.string());
  EXPECT_TRUE(ok("plugin:path|resolve_directory", {{"directory", "home"}}).get<std::string>().starts_with("/"));
  EXPECT_EQ(send("plugin:path|resolve_directory", {{"directory", "nowhere"}}).text(), "unknown directory nowhere");
}

TEST_F(CorePlugins, ResourcesCloseReleasesEachIdOnce) {
  int released = 0;
  // The table is process-wide, so the test uses whatever id add returns instead of a fixed number.
  const auto rid = ResourceTable::shared().add([&released] { ++released; });
  EXPECT_TRUE(ok("plugin:resources|close", {{"rid", rid}}).is_null());
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(ResourceTable::shared().contains(rid));
  // A second close of the same id is rejected and, as the next check shows, the release does not
  // run again.
  EXPECT_EQ(send("plugin:resources|close", {{"rid", rid}}).text(), "resource id " + std::to_string(rid) + " is invalid");
  EXPECT_EQ(released, 1);
  // A negative rid fails unsignedArg's range check and a missing one its required-key check.
  EXPECT_FALSE(send("plugin:resources|close", {{"rid", -4}}).ok);
  EXPECT_FALSE(send("plugin:resources|close").ok);
}

}  // namespace
}  // namespace ambrel::plugins
