#pragma once
// The framework's own plugins the page may call: "app", "event", "path" and
// "resources" (window and webview live with the platform layer).

#include <string>
#include <vector>

#include "framework/event_hub.h"
#include "framework/plugin.h"

namespace ambrel::plugins {

inline constexpr const char* kFrameworkVersion = "1.0.0";

// "app": version, name, identifier, bundle_type, framework_version, supports_multiple_windows.
Plugin makeAppPlugin(AppContext& app);
// "event": listen {event} -> id, unlisten {event, id}, emit/emit_to {event, payload}.
Plugin makeEventPlugin(AppContext& app, EventHub& hub);
// "path": basename, dirname, extname, join, normalize, resolve, is_absolute, resolve_directory.
Plugin makePathPlugin(AppContext& app);
// "resources": close {rid}.
Plugin makeResourcesPlugin(AppContext& app);

// The four above, in that order.
std::vector<Plugin> makeCorePlugins(AppContext& app, EventHub& hub);

}  // namespace ambrel::plugins
