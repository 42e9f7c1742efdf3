/*
 * Holds the build-time table of plugin commands granted by the single capability, "default" for
 * window "main". It answers two questions: may a window call a plugin command, and how does a
 * "plugin:NAME|CMD" name split. grants first checks the window, then looks up the plugin's entry
 * and searches its commands. parse splits a full command name into the plugin and command strings
 * that grants takes.
 */
#include "framework/capability.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace ambrel {
namespace {

// One plugin's entry; an empty list, as for "window-state", grants none of that plugin's commands.
struct Grant final {
  std::string_view plugin;
  std::initializer_list<std::string_view> commands;
};

// Sorted by plugin; commands sorted within each plugin.
const std::array<Grant, 17> kDefaultGrants{{
    {"app",
     {"bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version"}},
    {"dialog", {"message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs",
     {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
      "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename", "seek",
      "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"os", {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"sql", {"close", "execute", "load", "select"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "destroy",
      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
      "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "start_dragging",
      "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize"}},
    {"window-state", {}},
}};

}  // namespace

Capability::Capability(std::string identifier, std::string window)
    : identifier_(std::move(identifier)), window_(std::move(window)) {}

const Capability& Capability::defaultCapability() {
  // A function-local static, built on the first call and shared afterwards.
  static const Capability instance("default", "main");
  return instance;
}

bool Capability::grants(std::string_view window, std::string_view plugin, std::string_view command) const {
  // Only the capability's own window is granted anything, so a window named "settings" gets false
  // for every command.
  if (window != window_) return false;
  // The search is linear and does not rely on the sorted order.
  const auto grant = std::find_if(kDefaultGrants.begin(), kDefaultGrants.end(),
                                  [&](const Grant& g) { return g.plugin == plugin; });
  if (grant == kDefaultGrants.end()) return false;
  // Names must match exactly: the command "read" matches only "read", not "read_file".
  return std::find(grant->commands.begin(), grant->commands.end(), command) != grant->commands.end();
}

std::optional<PluginCommandName> Capability::parse(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = name.substr(kPrefix.size());
  const auto bar = rest.find('|');
  // The bar must split the rest into two non-empty halves: "sql|" and "|select" fail, while
  // "sql|select" gives plugin "sql".
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  const std::string_view command = rest.substr(bar + 1);
  // The first bar does the splitting, so the plugin part never holds one; a second bar, as in
  // "sql|a|b", rejects the name.
  if (command.find('|') != std::string_view::npos) return std::nullopt;
  return PluginCommandName{std::string(rest.substr(0, bar)), std::string(command)};
}

}  // namespace ambrel
