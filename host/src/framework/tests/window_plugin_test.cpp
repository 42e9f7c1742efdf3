/*
 * Tests the window and webview plugins against RecordingWindow, a fake window that logs the calls
 * with side effects. The call helper finds a command by name, runs it, and captures how its
 * resolver answered. The tests cover resize-edge names and label checks, show that refused
 * commands reach nothing, and show that every command answers kWindowNotFound before a window
 * exists.
 */
#include "framework/window_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ambrel {
namespace {

using platform::ResizeEdge;

// Names must match exactly: a lower-case name or another word gives nullopt.
TEST(WindowPlugin, ResizeEdgesAsThePageNamesThem) {
  const std::pair<const char*, std::optional<ResizeEdge>> cases[] = {
      {"North", ResizeEdge::North},         {"South", ResizeEdge::South},
      {"West", ResizeEdge::West},           {"East", ResizeEdge::East},
      {"NorthWest", ResizeEdge::NorthWest}, {"NorthEast", ResizeEdge::NorthEast},
      {"SouthWest", ResizeEdge::SouthWest}, {"SouthEast", ResizeEdge::SouthEast},
      {"north", std::nullopt},              {"Top", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, edge] : cases) EXPECT_EQ(parseResizeEdge(text), edge) << text;
}

// Records what the commands asked of the window.
class RecordingWindow final : public platform::Window {
 public:
  // Calls with side effects append their name here, so a test can check their order and see that
  // refused commands appended nothing.
  std::vector<std::string> calls;
  // Maximize state is kept as a flag rather than logged, so the toggle commands are checked
  // through the is_maximized answers.
  bool maximized = false;

  std::string label() const override { return "main"; }
  std::string title() const override { return "Ambrel"; }
  void setTitle(const std::string&) override {}
  void minimize() override { calls.push_back("minimize"); }
  void maximize() override { maximized = true; }
  void unmaximize() override { maximized = false; }
  void toggleMaximize() override { maximized = !maximized; }
  bool isMaximized() const override { return maximized; }
  bool isMinimized() const override { return false; }
  void setFullscreen(bool) override {}
  bool isFullscreen() const override { return false; }
  bool isDecorated() const override { return false; }
  bool isFocused() const override { return true; }
  bool isVisible() const override { return true; }
  void show() override {}
  void hide() override {}
  void close() override { calls.push_back("close"); }
  // Returning false stands for a press already released; the plugin must still resolve.
  bool startDragging() override {
    calls.push_back("drag");
    return false;
  }
  // The edge is logged as its integer value, which the test expects to be 7 for SouthEast.
  bool startResizeDragging(ResizeEdge edge) override {
    calls.push_back("resize:" + std::to_string(static_cast<int>(edge)));
    return true;
  }
  // Fixed geometry lets outer_position be compared with {120, 80}.
  platform::Point outerPosition() const override { return {120, 80}; }
  platform::Size outerSize() const override { return {1400, 900}; }
  platform::Size innerSize() const override { return {1400, 900}; }
  void setPosition(platform::Point) override {}
  void setSize(platform::Size) override {}
  double scaleFactor() const override { return 1.0; }
  std::vector<platform::Rect> monitorWorkAreas() const override { return {}; }
  void onMovedOrResized(std::function<void()>) override {}
  void onCloseRequested(std::function<void()>) override {}
  void toggleDevtools() override { calls.push_back("devtools"); }
};

// ok starts false, so a missing command, or one that never answers, reads as refused.
struct Outcome {
  bool ok = false;
  Json value;
};

// Runs the named command with a resolver that copies ok and the Json answer into the outcome. The
// outcome is read as soon as the handler returns, so this only sees answers given synchronously. A
// missing name fails the test and returns the default outcome.
Outcome call(const Plugin& plugin, const std::string& name, Json args) {
  Outcome outcome;
  const auto command = std::find_if(plugin.commands.begin(), plugin.commands.end(),
                                    [&](const PluginCommand& c) { return c.name == name; });
  EXPECT_NE(command, plugin.commands.end()) << name;
  if (command == plugin.commands.end()) return outcome;
  command->handler(Request{name, std::move(args), Resolver([&](bool ok, Answer answer) {
                             outcome.ok = ok;
                             // std::get throws std::bad_variant_access if the answer holds no
                             // Json.
                             outcome.value = std::get<Json>(answer);
                           })});
  return outcome;
}

TEST(WindowPlugin, CommandsReachTheAddressedWindow) {
  RecordingWindow window;
  int answers = 0;
  // The second callback counts destroy calls that pass the label check.
  const Plugin plugin = makeWindowPlugin([&] { return &window; }, [&] { ++answers; });
  EXPECT_EQ(plugin.name, "window");

  EXPECT_TRUE(call(plugin, "toggle_maximize", {{"label", "main"}}).ok);
  EXPECT_EQ(call(plugin, "is_maximized", {{"label", "main"}}).value, true);
  // With no label the command reaches the window too; this second toggle leaves it unmaximized.
  EXPECT_TRUE(call(plugin, "internal_toggle_maximize", Json::object()).ok);
  EXPECT_EQ(call(plugin, "is_maximized", Json::object()).value, false);
  // A press released before the host saw it has nothing to drag: still answered.
  EXPECT_TRUE(call(plugin, "start_dragging", Json::object()).ok);
  EXPECT_TRUE(call(plugin, "start_resize_dragging", {{"label", "main"}, {"value", "SouthEast"}}).ok);
  EXPECT_EQ(call(plugin, "outer_position", {{"label", "main"}}).value, (Json{{"x", 120}, {"y", 80}}));
  EXPECT_TRUE(call(plugin, "minimize", {{"label", "main"}}).ok);
  EXPECT_TRUE(call(plugin, "close", {{"label", "main"}}).ok);
  // Only the logging calls appear: toggles change the flag, and queries record nothing.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"drag", "resize:7", "minimize", "close"}));
  // The page's answer to a close request is not a close request.
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(call(plugin, "destroy", {{"label", "main"}}).ok);
  EXPECT_EQ(answers, 1);
  // A destroy for another label is rejected before closeAnswered runs, so the count stays at 1.
  EXPECT_FALSE(call(plugin, "destroy", {{"label", "settings"}}).ok);
  EXPECT_EQ(answers, 1);

  const Outcome other = call(plugin, "close", {{"label", "settings"}});
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, kWindowNotFound);
  // A wrong name, a number and null all fail as invalid directions after the label has passed.
  for (const Json& value : {Json("Up"), Json(3), Json(nullptr)}) {
    const Outcome bad = call(plugin, "start_resize_dragging", {{"label", "main"}, {"value", value}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, kInvalidResizeDirection);
  }
  EXPECT_EQ(window.calls.size(), 4u);  // refused calls reached nothing
}

TEST(WindowPlugin, BeforeTheWindowExistsEveryCommandAnswersNotFound) {
  // A null result from the access function stands for a window not yet created.
  const Plugin windowPlugin = makeWindowPlugin([]() -> platform::Window* { return nullptr; }, [] {});
  const Plugin webviewPlugin = makeWebviewPlugin([]() -> platform::Window* { return nullptr; });
  EXPECT_EQ(call(windowPlugin, "minimize", Json::object()).value, kWindowNotFound);
  EXPECT_EQ(call(webviewPlugin, "internal_toggle_devtools", Json::object()).value, kWindowNotFound);
}

TEST(WebviewPlugin, TogglesTheDeveloperTools) {
  RecordingWindow window;
  const Plugin plugin = makeWebviewPlugin([&] { return &window; });
  EXPECT_EQ(plugin.name, "webview");
  EXPECT_TRUE(call(plugin, "internal_toggle_devtools", Json::object()).ok);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"devtools"}));
}

}  // namespace
}  // namespace ambrel
