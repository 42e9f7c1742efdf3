/*
 * Tests WindowStateStore loading, event tracking, atomic saving and restore planning against a
 * temporary folder, plus the window-state plugin's load at creation and save at exit. Each test
 * uses its own TempFolder, so the directory entry counts are exact.
 */
#include "plugins/window_state/window_state_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testing/reply.h"
#include "testing/test_app.h"
#include "testing/temp_folder.h"
#include "plugins/window_state/window_state_plugin.h"

namespace ambrel::plugins {
namespace {

using testing::TempFolder;
using testing::TestApp;

const char* const kSavedSample =
    R"({"main":{"width":1000,"height":700,"x":10,"y":20,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":false,"fullscreen":false}})";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WindowStateStore, StartsEmptyFromAMissingOrBrokenFile) {
  TempFolder dir;
  // nullptr writes no file and covers the missing case. The others are an empty file, a wrongly
  // typed entry and non-JSON text, and none of them may leave an entry or a restore plan.
  for (const char* content : {static_cast<const char*>(nullptr), "", "{\"main\": 3}", "garbage"}) {
    if (content) dir.write(kWindowStateFileName, content);
    WindowStateStore store;
    store.load(dir.path());
    EXPECT_FALSE(store.entry("main").has_value());
    EXPECT_TRUE(store.restorePlan("main", {{0, 0, 1920, 1080}}).empty());
  }
  std::filesystem::remove(dir.path() / kWindowStateFileName);
  // A directory with the file's name makes reading fail at the filesystem level rather than during
  // parsing.
  std::filesystem::create_directory(dir.path() / kWindowStateFileName);  // unreadable as a file
  WindowStateStore store;
  store.load(dir.path());
  EXPECT_FALSE(store.entry("main").has_value());
}

TEST(WindowStateStore, TracksTheWindowAndWritesItAtomically) {
  TempFolder dir;
  WindowStateStore store;
  store.load(dir.path());
  store.onResized("main", 1400, 900);
  store.onMoved("main", 200, 150);
  store.onMoved("main", 210, 160);
  // Maximizing: the window moves to the corner and grows; the normal geometry stays.
  store.onMaximizedChanged("main", true);
  store.onMoved("main", 0, 0);
  store.onResized("main", 1920, 1080);
  // The size stays at the last normal 1400x900, and prev_x/prev_y keep the last normal position
  // 210,160, while x follows the maximized move to 0.
  auto s = store.entry("main").value();
  EXPECT_EQ(s.width, 1400u);
  EXPECT_EQ(s.height, 900u);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.prev_x, 210);
  EXPECT_EQ(s.prev_y, 160);
  EXPECT_TRUE(s.maximized);
  store.onFullscreenChanged("main", true);
  // A move while fullscreen must not overwrite the saved normal position.
  store.onMoved("main", -5, -5);
  EXPECT_EQ(store.entry("main")->prev_x, 210);
  store.onFullscreenChanged("main", false);
  store.onDecoratedChanged("main", false);
  store.onVisibleChanged("main", true);

  ASSERT_TRUE(store.save());
  const std::string text = readFile(dir.path() / kWindowStateFileName);
  // The saved file must equal the serialization of the single entry byte for byte.
  EXPECT_EQ(text, serializeWindowStates({{"main", *store.entry("main")}}));
  WindowStateStore again;
  again.load(dir.path());
  EXPECT_EQ(again.entry("main"), store.entry("main"));

  // Reopened maximized at prev_x/prev_y, then un-maximizing returns there.
  const auto plan = again.restorePlan("main", {{0, 0, 1920, 1080}});
  // Because the entry is maximized, the planned position is prev_x/prev_y (210,160), not x/y.
  EXPECT_EQ(plan.position, (std::pair<std::int32_t, std::int32_t>{210, 160}));
  EXPECT_TRUE(plan.maximize);

  // No temp files left behind.
  std::size_t files = 0;
  // Only the state file may remain, showing that no temporary file was left next to it.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(WindowStateStore, AFailedWriteIsReportedNotThrownAndLeavesNoTempFile) {
  TempFolder dir;
  // A non-empty folder where the file belongs: the final rename fails.
  std::filesystem::create_directories(dir.path() / kWindowStateFileName / "x");
  WindowStateStore store;
  store.load(dir.path());
  store.onMoved("main", 1, 1);
  EXPECT_FALSE(store.save());
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // Only the blocking folder may remain, so the temporary file from the failed save was removed.
  EXPECT_EQ(entries, 1u);

  WindowStateStore missingFolder;
  missingFolder.load(dir.path() / "missing-folder");
  missingFolder.onMoved("main", 1, 1);
  EXPECT_FALSE(missingFolder.save());
  // A store that was never loaded has no folder, so save must fail without throwing.
  EXPECT_FALSE(WindowStateStore().save()) << "nothing loaded, nowhere to write";
}

TEST(WindowStatePlugin, LoadsAtCreationAndSavesAtExit) {
  TempFolder dir;
  TestApp app;
  app.dir = dir.path();
  dir.write(kWindowStateFileName, kSavedSample);
  const Plugin plugin = makeWindowStatePlugin(app);
  EXPECT_EQ(plugin.name, "window-state");
  EXPECT_TRUE(plugin.commands.empty());
  auto store = windowStateStore();
  ASSERT_NE(store, nullptr);
  // Must equal the host flag value that window_state_test also uses as kHostFlags.
  EXPECT_EQ(store->flags(), 47u);
  EXPECT_EQ(store->entry("main")->width, 1000u);
  store->onResized("main", 1111, 777);
  ASSERT_TRUE(plugin.onExit);
  // onExit saves, so a fresh store reading the same folder sees the 1111x777 resize.
  plugin.onExit();
  WindowStateStore reread;
  reread.load(dir.path());
  EXPECT_EQ(reread.entry("main")->width, 1111u);
  EXPECT_EQ(reread.entry("main")->height, 777u);
}

}  // namespace
}  // namespace ambrel::plugins
