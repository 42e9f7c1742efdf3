#pragma once
// The core "window" and "webview" plugins: thin command tables over the main
// window. `window()` answers the window once it exists (nullptr before).

#include <functional>
#include <optional>
#include <string_view>

#include "framework/plugin.h"
#include "platform/window.h"

namespace ambrel {

using WindowAccess = std::function<platform::Window*()>;

inline constexpr const char* kWindowNotFound = "window not found";
inline constexpr const char* kInvalidResizeDirection = "invalid resize direction";

// "North", "SouthEast", ... as the page's resize handles send them.
std::optional<platform::ResizeEdge> parseResizeEdge(std::string_view text);

Plugin makeWindowPlugin(WindowAccess window);
Plugin makeWebviewPlugin(WindowAccess window);

}  // namespace ambrel
