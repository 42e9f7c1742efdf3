/*
 * Router takes an app and a list of plugins. dispatch sends a request named "plugin:NAME|COMMAND"
 * to a plugin command and any other name to the app's own commands, answering through the
 * request's resolver. The fixture's handlers record their names in ran_, so a test can prove that
 * a refused request ran nothing. send expects every answer to arrive before dispatch returns. The
 * cases cover capability refusals, unknown commands, throwing handlers and NUL bytes in path or
 * URL arguments.
 */
#include "framework/router.h"

#include <gtest/gtest.h>

#include "framework/args.h"
#include "testing/reply.h"
#include "testing/test_app.h"

namespace ambrel {
namespace {

using testing::Capture;
using testing::TestApp;

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() : router_(app_, makePlugins()) {}

  std::vector<Plugin> makePlugins() {
    Plugin sql;
    sql.name = "sql";
    // select resolves [1, 2] and execute throws, which is turned into a rejection carrying the
    // exception text.
    sql.commands = {{"select", [this](Request r) {
                       ran_.push_back("sql|select");
                       r.resolver.resolve(Json::array({1, 2}));
                     }},
                    {"execute", [](Request) { throw std::runtime_error("boom"); }}};
    Plugin process;
    process.name = "process";
    process.commands = {{"exit", [this](Request r) {
                          ran_.push_back("process|exit");
                          r.resolver.resolve(nullptr);
                        }},
                        {"restart", [this](Request r) {
                          ran_.push_back("process|restart");
                          r.resolver.resolve(nullptr);
                        }}};
    return {sql, process};
  }

  // capture.now() yields the answer only if it was resolved during dispatch. Otherwise the
  // expectation fails and an empty Reply is returned.
  testing::Reply send(const std::string& name, Payload payload = Json::object()) {
    Capture capture;
    router_.dispatch(Request{name, std::move(payload), capture.resolver()});
    auto outcome = capture.now();
    EXPECT_TRUE(outcome.has_value()) << name << " was not answered inline";
    return outcome.value_or(testing::Reply{});
  }

  TestApp app_;
  Router router_;
  std::vector<std::string> ran_;
};

TEST_F(RouterTest, RoutesGrantedCommandsAndRefusesTheRestBeforeAnythingRuns) {
  struct Case {
    const char* name;
    bool ok;
    std::string text;  // rejection text when !ok
  };
  // The capability check comes first: sql.drop is refused though sql exists. A granted command the
  // plugin lacks is "not supported", and a granted command of an absent plugin reports "plugin
  // dialog not found". Malformed plugin names are quoted whole, and other names get "Command X not
  // found", matched case-sensitively.
  const Case cases[] = {
      {"plugin:sql|select", true, ""},
      {"plugin:process|restart", true, ""},
      {"plugin:process|exit", false, "process.exit not allowed"},
      {"plugin:sql|drop", false, "sql.drop not allowed"},
      {"plugin:nope|x", false, "nope.x not allowed"},
      {"plugin:sql|load", false, "sql.load not supported"},
      {"plugin:dialog|open", false, "plugin dialog not found"},
      {"plugin:sql", false, "plugin:sql not allowed"},
      {"plugin:|x", false, "plugin:|x not allowed"},
      {"plugin:sql|select|x", false, "plugin:sql|select|x not allowed"},
      {"unknown_command", false, "Command unknown_command not found"},
      {"Read_local_file", false, "Command Read_local_file not found"},
      {"read_local_files", false, "Command read_local_files not found"},
      {"", false, "Command  not found"},
  };
  for (const auto& c : cases) {
    const auto outcome = send(c.name);
    EXPECT_EQ(outcome.ok, c.ok) << c.name;
    if (!c.ok) EXPECT_EQ(outcome.text(), c.text) << c.name;
  }
  // Only the two granted and existing commands ran, and they ran in order.
  EXPECT_EQ(ran_, (std::vector<std::string>{"sql|select", "process|restart"}));
  EXPECT_EQ(notAllowedText("process.exit"), "process.exit not allowed");
  EXPECT_EQ(commandNotFound("x"), "Command x not found");
}

TEST_F(RouterTest, AnswersTheHandlersResultAndTurnsAThrowIntoARejection) {
  EXPECT_EQ(send("plugin:sql|select").json(), Json::array({1, 2}));
  const auto thrown = send("plugin:sql|execute");
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.text(), "boom");
}

TEST_F(RouterTest, SendsOwnCommandsToTheDispatcher) {
  // The app's dispatcher checks the arguments, so the missing path key is reported with the
  // command name.
  const auto outcome = send("open_path_external", Json::object());
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text(),
            "invalid args `path` for command `open_path_external`: command open_path_external missing required key path");
}

TEST_F(RouterTest, RefusesANulInAnyPathOrUrlArgumentBeforeAnythingRuns) {
  // The length argument keeps the NUL byte and the bytes after it, which a plain C string would
  // cut.
  const std::string nul("w.txt\0.pdf", 10);
  struct Case {
    const char* command;
    Json args;
    const char* key;
  };
  // The path-like keys include nested options.defaultPath, each element of paths and a url. Both
  // plugin commands and the app's own commands are covered.
  const Case cases[] = {
      {"plugin:sql|select", {{"path", nul}}, "path"},
      {"plugin:sql|select", {{"db", "sqlite:a" + nul}}, "db"},
      {"plugin:sql|select", {{"oldPath", "/a"}, {"newPath", "/b/" + nul}}, "newPath"},
      {"plugin:sql|select", {{"fromPath", nul}}, "fromPath"},
      {"plugin:sql|select", {{"toPath", nul}}, "toPath"},
      {"plugin:sql|select", {{"options", {{"defaultPath", nul}}}}, "defaultPath"},
      {"plugin:sql|select", {{"paths", Json::array({"/ok", nul})}}, "paths"},
      {"upload_file", {{"path", "/a.pdf"}, {"url", "https://b.storage.localhost/x" + nul}, {"contentType", "x"}}, "url"},
      {"open_path_external", {{"path", nul}}, "path"},
      {"reveal_in_file_manager", {{"path", nul}}, "path"},
      {"read_local_file", {{"path", nul}}, "path"},
      {"file_size", {{"path", nul}}, "path"},
  };
  for (const auto& c : cases) {
    const auto outcome = send(c.command, c.args);
    EXPECT_FALSE(outcome.ok) << c.command << " " << c.key;
    EXPECT_EQ(outcome.text(), std::string("invalid args `") + c.key + "` for command `" + c.command + "`: " +
                                  kNulInPathArgument);
  }
  // Every refusal happened before any handler could run.
  EXPECT_TRUE(ran_.empty());
  // Data that is not a path may hold a NUL.
  EXPECT_TRUE(send("plugin:sql|select", Json{{"query", "x"}, {"values", Json::array({nul})}, {"data", nul}}).ok);
}

TEST(RouterPlugins, KeepsThePluginsItWasGiven) {
  TestApp app;
  // The third field is read back as pageScript below.
  Router router(app, {Plugin{"shell", {}, "script", {}, {}}, Plugin{"os", {}, {}, {}, {}}});
  ASSERT_EQ(router.plugins().size(), 2u);
  EXPECT_EQ(router.plugins()[0].name, "shell");
  EXPECT_EQ(router.plugins()[0].pageScript, "script");
}

}  // namespace
}  // namespace ambrel
