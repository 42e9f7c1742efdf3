#pragma once
// One window's saved state and the ".window-state.json" format: one JSON object
// keyed by window label, fields in the order below.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ambrel::plugins {

inline constexpr const char* kWindowStateFileName = ".window-state.json";

// Flags of what is restored.
enum WindowStateFlag : std::uint32_t {
  kStateSize = 1,
  kStatePosition = 2,
  kStateMaximized = 4,
  kStateVisible = 8,
  kStateDecorations = 16,
  kStateFullscreen = 32,
};

struct WindowState final {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  // All numbers 0, not maximized, visible, decorated, not full screen.
  bool isDefault() const;
  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState>;

// Entries of a file's text; any invalid entry makes the whole text invalid (nullopt).
std::optional<WindowStates> parseWindowStates(const std::string& text);
// Fields in file order, two-space indentation.
std::string serializeWindowStates(const WindowStates& states);

struct MonitorRect final {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// What the window glue applies to a window being created, in this order:
// position, size, maximize, full screen, show.
struct RestorePlan final {
  std::optional<std::pair<std::int32_t, std::int32_t>> position;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  bool maximize = false;
  std::optional<bool> fullscreen;
  std::optional<bool> visible;

  bool empty() const { return !position && !size && !maximize && !fullscreen && !visible; }
  bool operator==(const RestorePlan&) const = default;
};

// Nothing for an all-default state. The position (prev_x/prev_y when maximized)
// only when the saved rectangle overlaps one of `monitors`. Decorations are
// never part of a plan.
RestorePlan planRestore(const WindowState& state, std::uint32_t flags, const std::vector<MonitorRect>& monitors);

}  // namespace ambrel::plugins
