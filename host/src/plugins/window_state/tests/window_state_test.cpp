/*
 * Tests the window-state file format and planRestore: all-or-nothing parsing with type and range
 * checks, serialization that reproduces the saved text exactly, recognition of the all-default
 * state, and which parts of a restore plan each flag set and monitor layout allow. The cases are
 * table-driven, and each failure prints its text or name.
 */
#include "plugins/window_state/window_state.h"

#include <gtest/gtest.h>

namespace ambrel::plugins {
namespace {

// Written exactly as serializeWindowStates emits it, with two-space indent and fixed field order,
// so the round-trip test can compare strings.
const char* const kSaved = R"({
  "main": {
    "width": 1280,
    "height": 800,
    "x": 100,
    "y": -20,
    "prev_x": 90,
    "prev_y": 40,
    "maximized": false,
    "visible": true,
    "decorated": false,
    "fullscreen": false
  }
})";

TEST(WindowStateFile, ParsesValidFilesAndRefusesInvalidOnesWhole) {
  const auto states = parseWindowStates(kSaved);
  ASSERT_TRUE(states.has_value());
  const WindowState main = states->at("main");
  EXPECT_EQ(main.width, 1280u);
  EXPECT_EQ(main.height, 800u);
  EXPECT_EQ(main.x, 100);
  EXPECT_EQ(main.y, -20);
  EXPECT_EQ(main.prev_x, 90);
  EXPECT_EQ(main.prev_y, 40);
  EXPECT_FALSE(main.decorated);

  // Nine of the ten fields, without fullscreen, so each case can append fullscreen with a chosen
  // value or leave it out.
  const std::string entry =
      R"("width":1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":true,"visible":false,"decorated":true)";
  struct Case {
    std::string text;
    bool valid;
  };
  // An empty object is valid and has no entries; an extra key inside an entry is ignored, but a
  // missing field, a wrong type or truncated text is not.
  const Case cases[] = {
      {"{}", true},
      {"{\"main\":{" + entry + ",\"fullscreen\":true}}", true},
      {"{\"main\":{" + entry + ",\"fullscreen\":true,\"extra\":1}}", true},
      {"{\"main\":{" + entry + ",\"fullscreen\":true},\"other\":{" + entry + ",\"fullscreen\":false}}", true},
      {"", false},
      {"not json", false},
      {"[]", false},
      {"{\"main\":{" + entry + "}}", false},                               // a field missing
      {"{\"main\":{" + entry + ",\"fullscreen\":1}}", false},              // wrong type
      {"{\"main\":{" + entry + ",\"fullscreen\":true},\"x\":3}", false},   // one bad entry spoils all
      {R"({"main":{"width":-1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":true,"visible":false,"decorated":true,"fullscreen":true}})", false},
      {R"({"main":{"width":4294967296,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":true,"visible":false,"decorated":true,"fullscreen":true}})", false},
      {R"({"main":{"width":1,"height":2,"x":2147483648,"y":4,"prev_x":5,"prev_y":6,"maximized":true,"visible":false,"decorated":true,"fullscreen":true}})", false},
      {R"({"main":{"width":1.5,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":true,"visible":false,"decorated":true,"fullscreen":true}})", false},
      {"{\"main\":{" + entry + ",\"fullscreen\":true}", false},           // truncated
  };
  for (const auto& c : cases) EXPECT_EQ(parseWindowStates(c.text).has_value(), c.valid) << c.text;
}

TEST(WindowStateFile, WritesFieldsInFileOrderAndReadsBackTheSame) {
  const auto states = parseWindowStates(kSaved);
  ASSERT_TRUE(states);
  EXPECT_EQ(serializeWindowStates(*states), kSaved);
  // Checks that both a default entry and a mixed entry with negative coordinates survive
  // serialize-then-parse unchanged.
  WindowStates many{{"main", {}}, {"b", WindowState{1, 2, -3, 4, -5, 6, true, false, false, true}}};
  EXPECT_EQ(parseWindowStates(serializeWindowStates(many)), many);
  EXPECT_EQ(serializeWindowStates({}), "{}");
}

TEST(WindowStateFile, TheAllDefaultStateIsRecognised) {
  // isDefault compares every field, so changing any single field such as visible, prev_y or
  // decorated is enough to fail it.
  EXPECT_TRUE(WindowState{}.isDefault());
  WindowState s;
  s.visible = false;
  EXPECT_FALSE(s.isDefault());
  s = {};
  s.prev_y = 1;
  EXPECT_FALSE(s.isDefault());
  s = {};
  s.decorated = false;
  EXPECT_FALSE(s.isDefault());
}

TEST(WindowRestore, AppliesOnlyWhatTheFlagsAndTheMonitorsAllow) {
  const std::vector<MonitorRect> one = {{0, 0, 1920, 1080}};
  const std::vector<MonitorRect> two = {{0, 0, 1920, 1080}, {1920, -200, 2560, 1440}};
  // State fields in order are width, height, x, y, prev_x, prev_y, maximized, visible, decorated,
  // fullscreen. Plans list position, size, maximize, fullscreen, visible.
  const WindowState normal{1280, 800, 100, 50, 90, 40, false, true, true, false};
  const WindowState maximized{1280, 800, 0, 0, 300, 200, true, true, true, false};
  const WindowState onSecond{1000, 700, 2500, 100, 2500, 100, false, true, true, false};
  // x -999 with width 1000 spans up to x 1, so the column at x 0 still lies on the 0..1920
  // monitor.
  const WindowState offEdge{1000, 700, -999, 20, 0, 0, false, true, true, false};  // 1 px on screen
  const WindowState hidden{1000, 700, 10, 10, 10, 10, false, false, true, true};
  const WindowState frameless{1000, 700, 10, 10, 10, 10, false, true, false, false};
  const WindowState zeroSize{0, 0, 0, 0, 0, 0, true, true, true, false};
  using P = std::pair<std::int32_t, std::int32_t>;
  using S = std::pair<std::uint32_t, std::uint32_t>;
  constexpr std::uint32_t kHostFlags = 47;
  struct Case {
    const char* what;
    WindowState state;
    std::uint32_t flags;
    std::vector<MonitorRect> monitors;
    RestorePlan plan;
  };
  const Case cases[] = {
      {"all default", WindowState{}, kHostFlags, one, {}},
      {"normal", normal, kHostFlags, one, {P{100, 50}, S{1280, 800}, false, false, true}},
      {"maximized at prev", maximized, kHostFlags, one, {P{300, 200}, S{1280, 800}, true, false, true}},
      {"on a second monitor", onSecond, kHostFlags, two, {P{2500, 100}, S{1000, 700}, false, false, true}},
      {"monitor gone", onSecond, kHostFlags, one, {std::nullopt, S{1000, 700}, false, false, true}},
      {"no monitors known", normal, kHostFlags, {}, {std::nullopt, S{1280, 800}, false, false, true}},
      {"partly on screen", offEdge, kHostFlags, one, {P{-999, 20}, S{1000, 700}, false, false, true}},
      {"hidden full screen", hidden, kHostFlags, one, {P{10, 10}, S{1000, 700}, false, true, false}},
      {"decorated flag never applied", frameless, kHostFlags | kStateDecorations, one,
       {P{10, 10}, S{1000, 700}, false, false, true}},
      {"no saved size", zeroSize, kHostFlags, one, {P{0, 0}, std::nullopt, true, false, true}},
      {"size only", normal, kStateSize, one, {std::nullopt, S{1280, 800}, false, std::nullopt, std::nullopt}},
      {"position only", maximized, kStatePosition, one, {P{300, 200}, std::nullopt, false, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(planRestore(c.state, c.flags, c.monitors), c.plan) << c.what;

  // x 1920 starts exactly where the 0..1920 monitor ends, and the strict overlap test counts a
  // shared edge as off screen.
  const WindowState justOff{100, 100, 1920, 0, 0, 0, false, true, true, false};  // touches the edge only
  EXPECT_FALSE(planRestore(justOff, kHostFlags, one).position.has_value());
}

}  // namespace
}  // namespace ambrel::plugins
