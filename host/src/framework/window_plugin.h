#pragma once
// The core "window" and "webview" plugins: thin command tables over the main
// window. `window()` answers the window once it exists (nullptr before).
// `close` is a request to close, as the window manager's close button makes;
// `destroy` is the page's answer to one, once it has finished
// (`closeAnswered`): the window closes without asking the page again.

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

Plugin makeWindowPlugin(WindowAccess window, std::function<void()> closeAnswered);
Plugin makeWebviewPlugin(WindowAccess window);

}  // namespace ambrel
