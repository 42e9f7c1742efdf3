/*
 * Checks the capability table with one case per row. The default capability grants a fixed set of
 * plugin and command pairs, and only to the window named "main". Plugin and command names must
 * match exactly, including case. parse accepts only names of the form "plugin:NAME|COMMAND" and
 * splits them into plugin and command.
 */
#include "framework/capability.h"

#include <gtest/gtest.h>

namespace ambrel {
namespace {

TEST(Capability, GrantsTheDefaultTableToWindowMainOnly) {
  struct Case {
    const char* window;
    const char* plugin;
    const char* command;
    bool granted;
  };
  // Each row is window, plugin, command and the expected grant. Some commands of a granted plugin
  // are refused, such as process exit, shell execute and window set_size, so grants are decided
  // per command rather than per plugin.
  const Case cases[] = {
      {"main", "sql", "select", true},
      {"main", "sql", "load", true},
      {"main", "process", "restart", true},
      {"main", "process", "exit", false},
      {"main", "shell", "open", true},
      {"main", "shell", "execute", false},
      {"main", "app", "version", true},
      {"main", "app", "framework_version", true},
      {"main", "event", "listen", true},
      {"main", "fs", "write_file", true},
      {"main", "fs", "read_text_file_lines_next", true},
      {"main", "updater", "download_and_install", true},
      {"main", "window", "start_resize_dragging", true},
      {"main", "window", "destroy", true},
      {"main", "window", "set_size", false},
      {"main", "webview", "internal_toggle_devtools", true},
      {"main", "path", "resolve_directory", true},
      {"main", "resources", "close", true},
      {"main", "tray", "set_visible", true},
      {"main", "menu", "set_as_help_menu_for_nsapp", true},
      {"main", "image", "rgba", true},
      {"main", "dialog", "ask", false},
      {"main", "window-state", "save_window_state", false},
      {"main", "unknown", "version", false},
      {"main", "SQL", "select", false},
      {"main", "sql", "Select", false},
      {"other", "sql", "select", false},
      {"", "sql", "select", false},
  };
  const Capability& capability = Capability::defaultCapability();
  EXPECT_EQ(capability.identifier(), "default");
  for (const auto& c : cases) {
    // The message joins window, plugin and command, so a failing row names itself.
    EXPECT_EQ(capability.grants(c.window, c.plugin, c.command), c.granted)
        << c.window << " " << c.plugin << "|" << c.command;
  }
}

TEST(Capability, ParsesOnlyWellFormedPluginCommandNames) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::string, std::string>> parts;
  };
  // parse needs the exact lowercase "plugin:" prefix and exactly one "|" with text on both sides.
  // For example, "plugin:a|b|c" fails on its second bar and "Plugin:sql|select" fails on the
  // prefix.
  const Case cases[] = {
      {"plugin:sql|select", std::pair{"sql", "select"}},
      {"plugin:window-state|x", std::pair{"window-state", "x"}},
      {"plugin:sql", std::nullopt},
      {"plugin:|x", std::nullopt},
      {"plugin:sql|", std::nullopt},
      {"plugin:|", std::nullopt},
      {"plugin:", std::nullopt},
      {"plugin:a|b|c", std::nullopt},
      {"Plugin:sql|select", std::nullopt},
      {"sql|select", std::nullopt},
      {"read_local_file", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = Capability::parse(c.name);
    // ASSERT ends the test before c.parts is dereferenced when only one side holds a value.
    ASSERT_EQ(parsed.has_value(), c.parts.has_value()) << c.name;
    if (parsed) {
      EXPECT_EQ(parsed->plugin, c.parts->first) << c.name;
      EXPECT_EQ(parsed->command, c.parts->second) << c.name;
    }
  }
}

}  // namespace
}  // namespace ambrel
