/*
 * Reads and writes the saved window states as JSON and turns one saved state into a restore plan.
 * parseWindowStates accepts text only if every top-level entry has all ten fields with the right
 * types and in-range values, so one bad entry discards the whole file. serializeWindowStates
 * writes fields in a fixed order through nlohmann's ordered_json. planRestore applies only the
 * parts allowed by the flag bits, and keeps a position only when the saved rectangle overlaps some
 * monitor.
 */
#include "plugins/window_state/window_state.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace ambrel::plugins {
namespace {

using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

// Non-integers such as 1.5 fail first. Unsigned JSON values are checked only against T's maximum,
// signed ones against both bounds. For example, 4294967296 fails for a uint32 width, and -1 fails
// because it is below 0.
template <typename T>
bool readInteger(const Json& entry, const char* key, T& out) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return false;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(v);
    return true;
  }
  const auto v = it->get<std::int64_t>();
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    return false;
  }
  out = static_cast<T>(v);
  return true;
}

bool readBool(const Json& entry, const char* key, bool& out) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// The && chain stops at the first missing or invalid field and leaves out unused keys, so extra
// keys do not matter.
std::optional<WindowState> parseEntry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  WindowState s;
  const bool ok = readInteger(entry, "width", s.width) && readInteger(entry, "height", s.height) &&
                  readInteger(entry, "x", s.x) && readInteger(entry, "y", s.y) &&
                  readInteger(entry, "prev_x", s.prev_x) && readInteger(entry, "prev_y", s.prev_y) &&
                  readBool(entry, "maximized", s.maximized) && readBool(entry, "visible", s.visible) &&
                  readBool(entry, "decorated", s.decorated) && readBool(entry, "fullscreen", s.fullscreen);
  if (!ok) return std::nullopt;
  return s;
}

// Half-open rectangles compared in 64 bits, so m.x + m.width cannot overflow int32. A window at x
// 1920 beside a monitor spanning 0..1920 fails because 1920 < 1920 is false.
bool overlaps(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, const MonitorRect& m) {
  return x < std::int64_t{m.x} + m.width && std::int64_t{m.x} < x + w && y < std::int64_t{m.y} + m.height &&
         std::int64_t{m.y} < y + h;
}

}  // namespace

bool WindowState::isDefault() const { return *this == WindowState{}; }

std::optional<WindowStates> parseWindowStates(const std::string& text) {
  // Exceptions are disabled; invalid text yields a discarded value, which is rejected below.
  const Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  WindowStates states;
  for (const auto& [label, entry] : root.items()) {
    auto state = parseEntry(entry);
    if (!state) return std::nullopt;
    states.emplace(label, *state);
  }
  return states;
}

std::string serializeWindowStates(const WindowStates& states) {
  OrderedJson root = OrderedJson::object();
  for (const auto& [label, s] : states) {
    OrderedJson entry;
    entry["width"] = s.width;
    entry["height"] = s.height;
    entry["x"] = s.x;
    entry["y"] = s.y;
    entry["prev_x"] = s.prev_x;
    entry["prev_y"] = s.prev_y;
    entry["maximized"] = s.maximized;
    entry["visible"] = s.visible;
    entry["decorated"] = s.decorated;
    entry["fullscreen"] = s.fullscreen;
    root[label] = std::move(entry);
  }
  // Indent of 2, non-ASCII text kept as is, and invalid UTF-8 in a label replaced instead of
  // throwing.
  return root.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

RestorePlan planRestore(const WindowState& state, std::uint32_t flags, const std::vector<MonitorRect>& monitors) {
  RestorePlan plan;
  // An all-default state yields an empty plan, so nothing is restored.
  if (state.isDefault()) return plan;
  if (flags & kStatePosition) {
    // A maximized window is tested and placed at its pre-maximize position, so un-maximizing
    // returns there.
    const std::int32_t x = state.maximized ? state.prev_x : state.x;
    const std::int32_t y = state.maximized ? state.prev_y : state.y;
    // A window with no saved size is tested as a single point.
    const std::int64_t w = std::max<std::int64_t>(state.width, 1);
    const std::int64_t h = std::max<std::int64_t>(state.height, 1);
    // The first overlapping monitor is enough; an empty monitor list leaves the position unset.
    for (const auto& monitor : monitors) {
      if (overlaps(x, y, w, h, monitor)) {
        plan.position = {x, y};
        break;
      }
    }
  }
  // A zero width or height drops the size entirely, rather than restoring a degenerate window.
  if ((flags & kStateSize) && state.width > 0 && state.height > 0) plan.size = {state.width, state.height};
  if (flags & kStateMaximized) plan.maximize = state.maximized;
  if (flags & kStateFullscreen) plan.fullscreen = state.fullscreen;
  if (flags & kStateVisible) plan.visible = state.visible;
  return plan;
}

}  // namespace ambrel::plugins
